#include "x11backend/x11_desktop_backend.h"

#include <poll.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktops/desktop_backend.h"
#include "lost_connection.h"
#include "screens.h"
#include "standin/privacy.h"
#include "window_presenter.h"
#include "x11backend/keystroke.h"
#include "x11desktop/applications.h"
#include "x11desktop/connection.h"
#include "x11desktop/desktop_entries.h"
#include "x11desktop/keyboard.h"

namespace x11backend {
namespace {

using x11desktop::Application;

// How long an activation may take before it counts as refused, and how long a window manager has
// to show up.
constexpr auto kActivationTimeout = std::chrono::seconds(2);
constexpr auto kWindowManagerTimeout = std::chrono::seconds(5);

desktops::BackendApplication FromX11(const Application& application) {
  desktops::BackendApplication made;
  made.process_identifier = application.pid;
  if (!application.app_id.empty()) made.bundle_identifier = application.app_id;
  if (!application.name.empty()) made.name = application.name;
  return made;
}

// Threads: the desktop calls come from any thread; one connection serves them under `mutex_`. The
// window calls come from the main thread and go to the presenter, which has connections of its own.
// A thread of its own watches the connection for the server's end, without reading from it. Once
// the desktop is lost, every call answers at once as a desktop without applications would.
class X11DesktopBackend final : public desktops::DesktopBackend {
 public:
  X11DesktopBackend(std::string display, std::unique_ptr<x11desktop::Connection> connection,
                    std::unique_ptr<x11desktop::Applications> applications,
                    std::unique_ptr<x11desktop::Keyboard> keyboard)
      : display_(std::move(display)),
        connection_(std::move(connection)),
        applications_(std::move(applications)),
        keyboard_(std::move(keyboard)),
        presenter_(display_) {
    // The backend lives as long as the process, and so does the watch.
    std::thread([this, fd = connection_->fd()] { WatchForTheServersEnd(fd); }).detach();
  }

  // X11 has one input stream: every tap posts into it.
  void PostKeyboardEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                         CGEventTapLocation /*tap*/) override {
    if (desktops::DesktopLost()) return;
    const std::optional<Chord> chord = ChordForEvent(type, key_code, flags);
    if (!chord) {
      if (type == kCGEventKeyDown) {
        std::cerr << "x11 desktop: key " << key_code << " has no X11 key here; not sent\n";
      }
      return;
    }
    std::lock_guard lock(mutex_);
    Report("cannot send the keystroke", keyboard_->SendChord(chord->modifiers, chord->key));
  }

  std::optional<desktops::BackendApplication> FrontmostApplication() override {
    if (desktops::DesktopLost()) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto active = applications_->Active();
    if (!active.ok()) {
      Report("cannot read the active window", active.status());
      return std::nullopt;
    }
    if (!active->has_value()) return std::nullopt;
    return FromX11(**active);
  }

  std::vector<desktops::BackendApplication> ApplicationsWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    std::vector<desktops::BackendApplication> found;
    if (desktops::DesktopLost()) return found;
    std::lock_guard lock(mutex_);
    auto running = applications_->Running();
    if (!running.ok()) {
      Report("cannot list the applications", running.status());
      return found;
    }
    for (const Application& application : *running) {
      if (application.app_id == bundle_identifier) found.push_back(FromX11(application));
    }
    return found;
  }

  bool Activate(pid_t process_identifier, unsigned long /*options*/) override {
    // Any application may be brought forward on X11: the option to come forward while another
    // application is active is what every request does here.
    if (desktops::DesktopLost()) return false;
    std::lock_guard lock(mutex_);
    auto running = applications_->Running();
    if (!running.ok()) {
      Report("cannot list the applications", running.status());
      return false;
    }
    for (const Application& application : *running) {
      if (application.pid != process_identifier) continue;
      // Returns once the window manager has made the window active, so that keys sent next reach
      // it; the window is not watched afterwards.
      x11desktop::Status status = applications_->Activate(
          application, {.timeout = kActivationTimeout, .settle = std::chrono::milliseconds(0)});
      Report("cannot activate " + application.app_id, status);
      return status.ok();
    }
    return false;
  }

  void WindowOrderedFront(NSWindow* window) override { presenter_.OrderedFront(window); }
  void WindowOrderedOut(NSWindow* window) override { presenter_.OrderedOut(window); }

 private:
  // A failure goes to standard error, unless it is the end of the X server, which is reported once
  // as the desktop's loss. Called under mutex_.
  void Report(const std::string& what, const x11desktop::Status& status) {
    if (status.ok() || ReportIfLost(*connection_, display_)) return;
    std::cerr << "x11 desktop: " << what << ": " << status.error() << "\n";
  }

  // Waits, without reading, until the server closes the connection (`fd`).
  void WatchForTheServersEnd(int fd) {
    // With no events asked for, poll wakes only when the connection hangs up or fails.
    pollfd watched{fd, 0, 0};
    while (poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }
    if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      desktops::ReportDesktopLost(LostConnectionText(display_));
    }
  }

  const std::string display_;  // empty: $DISPLAY
  std::mutex mutex_;
  const std::unique_ptr<x11desktop::Connection> connection_;      // guarded by mutex_
  const std::unique_ptr<x11desktop::Applications> applications_;  // guarded by mutex_
  const std::unique_ptr<x11desktop::Keyboard> keyboard_;          // guarded by mutex_
  WindowPresenter presenter_;
};

}  // namespace

bool InstallX11DesktopBackend(const char* display, std::string* error) {
  auto connection = x11desktop::Connection::Open(display);
  if (!connection.ok()) {
    *error = connection.error();
    return false;
  }
  auto applications = x11desktop::Applications::Create(
      **connection, x11desktop::DesktopEntryIndex::LoadInstalled());
  if (!applications.ok()) {
    *error = applications.error();
    return false;
  }
  if (x11desktop::Status wm =
          (*applications)->WaitForWindowManager(x11desktop::After(kWindowManagerTimeout));
      !wm.ok()) {
    *error = wm.error();
    return false;
  }
  auto keyboard = x11desktop::Keyboard::Create(**connection);
  if (!keyboard.ok()) {
    *error = keyboard.error();
    return false;
  }
  if (x11desktop::Status screens = ArrangePlatformScreens(**connection); !screens.ok()) {
    *error = screens.error();
    return false;
  }
  // Synthetic keys need no per-process trust on X11.
  standin::SetPermissionState(standin::Permission::kAccessibility,
                              standin::PermissionState::kGranted);
  desktops::InstallDesktopBackend(
      new X11DesktopBackend(display == nullptr ? "" : display, std::move(*connection),
                            std::move(*applications), std::move(*keyboard)));
  return true;
}

}  // namespace x11backend
