// What a session needs of the X11 desktop to arrange and observe it: a connection of its own with
// the applications and the keyboard, the clipboard the session offers, and the programs it started,
// which end with the process.
//
// Threads: the session's thread only.
#ifndef ENGINE_X11_X11_SESSION_DESKTOP_H_
#define ENGINE_X11_X11_SESSION_DESKTOP_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "x11desktop/applications.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/connection.h"
#include "x11desktop/keyboard.h"
#include "x11desktop/programs.h"

namespace engine {

class X11SessionDesktop {
 public:
  // The process's session desktop, connected on first use; nullptr with `*error` when that fails.
  static X11SessionDesktop* Get(std::string* error);
  // Lets go of the keys the session held, then ends the programs it started.
  ~X11SessionDesktop();

  x11desktop::Connection& connection() { return *connection_; }
  x11desktop::Applications& applications() { return *applications_; }
  x11desktop::Keyboard& keyboard() { return *keyboard_; }

  // The application `name` designates (process id, application id or name).
  x11desktop::Result<x11desktop::Application> FindApplication(std::string_view name);

  // Starts a program and waits until its window is active and it has settled.
  x11desktop::Result<x11desktop::Application> Start(const std::vector<std::string>& argv);
  // Ends the started program running as `pid`; false when the session did not start it.
  bool Quit(pid_t pid);

  // Owns the CLIPBOARD with `text`; the session offers it again after reading a document.
  x11desktop::Status OfferClipboard(const std::string& text);
  // What the application's document holds: its window is activated, all of it selected and copied,
  // and the copy read. The clipboard the session offered is offered again afterwards.
  x11desktop::Result<std::string> DocumentText(const x11desktop::Application& application);

 private:
  X11SessionDesktop() = default;
  x11desktop::Status Connect();
  x11desktop::Status OwnClipboard();

  std::unique_ptr<x11desktop::Connection> connection_;
  std::unique_ptr<x11desktop::Applications> applications_;
  std::unique_ptr<x11desktop::Keyboard> keyboard_;
  x11desktop::ClipboardOwner* clipboard_ = nullptr;  // the process's (desktop_clipboard.h)
  std::optional<std::string> offered_;               // what the session put on the clipboard last
  std::vector<std::unique_ptr<x11desktop::Program>> programs_;
};

}  // namespace engine

#endif  // ENGINE_X11_X11_SESSION_DESKTOP_H_
