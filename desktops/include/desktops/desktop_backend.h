// The desktop the platform calls act on, behind one interface that every desktop fills: the
// simulated desktop (simulated_desktop/desktop.h), installed by default, and real ones such as
// X11's, one of which an embedder may install once, at start, before any platform call. The
// platform asks the installed backend for what it must get from a desktop:
//
//   CGEventPost                                      PostKeyboardEvent
//   NSWorkspace frontmostApplication                 FrontmostApplication
//   NSRunningApplication runningApplicationsWith...  ApplicationsWithBundleIdentifier
//   NSRunningApplication activateWithOptions:        Activate
//   the window server ordering a window on or off    WindowOrderedFront / WindowOrderedOut
//
// The backend arranges the screens NSScreen reports itself (standin/screens.h) when it is made.
// Everything else (windows, views, layers, the main queue, privacy settings) stays the platform's.
//
// Threads: InstallDesktopBackend on the main thread before any other thread uses the platform;
// InstalledDesktopBackend from any thread. The backend's functions are called on the threads the
// comments below name.
#ifndef DESKTOPS_DESKTOP_BACKEND_H_
#define DESKTOPS_DESKTOP_BACKEND_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWindow.h"
#include "CoreGraphics/CGEvent.h"

namespace desktops {

// An application of the backend's desktop as NSRunningApplication reports it.
struct BackendApplication {
  pid_t process_identifier = 0;
  std::optional<std::string> bundle_identifier;
  std::optional<std::string> name;
};

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;

  // Posts one keyboard event into the desktop's input stream at `tap`. Any thread.
  virtual void PostKeyboardEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                                 CGEventTapLocation tap) = 0;

  // The application with keyboard focus; nullopt when there is none. Any thread.
  virtual std::optional<BackendApplication> FrontmostApplication() = 0;
  // The running applications carrying exactly `bundle_identifier`, in the order they started. Any
  // thread.
  virtual std::vector<BackendApplication> ApplicationsWithBundleIdentifier(
      std::string_view bundle_identifier) = 0;
  // Asks the application to come to the front; whether it did. Any thread.
  virtual bool Activate(pid_t process_identifier, unsigned long options) = 0;

  // A window of this process was put on screen in front, or raised again; it is to be shown with
  // its current content. Main thread.
  virtual void WindowOrderedFront(NSWindow* window) = 0;
  // A window of this process left the screen. Main thread.
  virtual void WindowOrderedOut(NSWindow* window) = 0;
};

// Makes `backend` the desktop of the platform calls for the rest of the process, in place of the
// simulated desktop; it is never destroyed. Installing a second backend ends the process.
void InstallDesktopBackend(DesktopBackend* backend);

// The desktop the platform calls act on: the backend installed, or the simulated desktop's.
DesktopBackend& InstalledDesktopBackend();

// The simulated desktop's backend; it lives as long as the process.
DesktopBackend& SimulatedDesktopBackend();

// What the process does once its desktop is gone for good (a real desktop's display server ended):
// runs with a sentence saying what was lost. It may end the process.
using DesktopLostHandler = void (*)(const std::string& reason);

// Sets what a lost desktop does; without a handler the sentence goes to standard error. Main
// thread, before the desktop is installed.
void SetDesktopLostHandler(DesktopLostHandler handler);

// For a backend whose desktop went away for good: the first report runs the handler, once, on the
// reporting thread; later reports do nothing. From then on the platform posts no keyboard event
// (CGEventCreateKeyboardEvent returns none). Any thread.
void ReportDesktopLost(const std::string& reason);

// Whether the desktop was reported lost. Any thread.
bool DesktopLost();

}  // namespace desktops

#endif  // DESKTOPS_DESKTOP_BACKEND_H_
