// The applications on an EWMH desktop: which one is active, which ones run, and bringing one back
// to the front, through the window manager's root-window properties and client messages (read and
// sent with xcb_ewmh and xcb_icccm).
//
// An application is the set of managed windows that share a process id and an application id. Its
// id is the window's _GTK_APPLICATION_ID, else the id of the desktop entry its WM_CLASS matches,
// else the WM_CLASS class; its name is that desktop entry's Name=, else the WM_CLASS class.
//
// Threads: one thread at a time per Applications (it waits for events on its connection).
#ifndef X11DESKTOP_APPLICATIONS_H_
#define X11DESKTOP_APPLICATIONS_H_

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/desktop_entries.h"
#include "x11desktop/status.h"

namespace x11desktop {

struct Application {
  std::string app_id;
  std::string name;
  pid_t pid = 0;                      // 0 when no window of it names its process
  std::vector<xcb_window_t> windows;  // its managed windows, the topmost first
};

// How Activate confirms that a window came to the front.
struct ActivateOptions {
  // The whole wait for the window to become active.
  std::chrono::milliseconds timeout{3000};
  // How long the window must stay active once it is: an application that is still starting may take
  // the focus back, and is then asked again.
  std::chrono::milliseconds settle{150};
};

class Applications {
 public:
  // Watches the root window's properties on `connection`, which must outlive the object and which
  // no other object may use to select events on the root window.
  static Result<std::unique_ptr<Applications>> Create(Connection& connection,
                                                      DesktopEntryIndex entries);

  // The active window, trusted only when the window manager lists it among its clients; XCB_NONE
  // when no window is active.
  Result<xcb_window_t> ActiveWindow();
  // The application of the active window, its windows starting with the active one; nothing when no
  // window is active.
  Result<std::optional<Application>> Active();
  // Every application with a managed window, in the order their first windows were mapped.
  Result<std::vector<Application>> Running();
  // The application one window belongs to (only that window in `windows`).
  Result<Application> Describe(xcb_window_t window);

  // Asks the window manager to activate `window` (switching to its desktop first when it is on
  // another one) and waits until it is active and stays so. Fails when the window is gone or does
  // not come to the front in time.
  Status Activate(xcb_window_t window, const ActivateOptions& options = {});
  // Activates the topmost window of `application`.
  Status Activate(const Application& application, const ActivateOptions& options = {});

  // Waits until a window manager announces itself on the root (_NET_SUPPORTING_WM_CHECK).
  Status WaitForWindowManager(Deadline deadline);
  // Waits until one of the managed windows carries _NET_WM_PID `pid`; returns that window.
  Result<xcb_window_t> WaitForWindowOf(pid_t pid, Deadline deadline);
  // Waits until `window` is the active window.
  Status WaitForActive(xcb_window_t window, Deadline deadline);
  // Sends the window's application a _NET_WM_PING and waits for the answer: once it comes, the
  // application has handled every event the server sent it before the ping. Fails when the window
  // does not take part in the protocol or does not answer in time.
  Status Ping(xcb_window_t window, Deadline deadline);

  // The managed windows, bottom to top when the window manager tells the stacking order.
  Result<std::vector<xcb_window_t>> ClientWindows();
  // Moves a window to another desktop, through the window manager.
  Status MoveToDesktop(xcb_window_t window, uint32_t desktop);
  // Switches to another desktop and waits until the window manager did.
  Status SwitchToDesktop(uint32_t desktop, Deadline deadline);
  Result<uint32_t> CurrentDesktop();
  // The desktop a window is on (0xffffffff: all of them); nothing when the window manager has not
  // said.
  Result<std::optional<uint32_t>> DesktopOf(xcb_window_t window);
  // The protocols a window's client takes part in (WM_PROTOCOLS: WM_TAKE_FOCUS, _NET_WM_PING...).
  Result<std::vector<xcb_atom_t>> Protocols(xcb_window_t window);

  // Waits for root property changes until `done` holds (checked at once and after each change);
  // false at the deadline.
  bool WaitForRootChange(Deadline deadline, const std::function<bool()>& done);

  Connection& connection() { return connection_; }

 private:
  Applications(Connection& connection, DesktopEntryIndex entries)
      : connection_(connection), entries_(std::move(entries)) {}
  Status RequestActivation(xcb_window_t window);

  Connection& connection_;
  DesktopEntryIndex entries_;
  xcb_atom_t gtk_application_id_ = XCB_ATOM_NONE;
  uint32_t last_ping_ = 0;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_APPLICATIONS_H_
