#include "x11/x11_directives.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "directive_words.h"
#include "directives.h"
#include "main_thread.h"
#include "session.h"
#include "window_directives.h"
#include "x11/x11_session_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/screen_capture.h"
#include "x11desktop/shortcut_text.h"

namespace engine {
namespace {

bool NeedsSimulated(const std::string& what, std::string* error) {
  *error = what + " needs the simulated desktop";
  return false;
}

// The session's X11 desktop, or false with the reason.
X11SessionDesktop* Desktop(std::string* error) { return X11SessionDesktop::Get(error); }

bool Failed(const x11desktop::Status& status, std::string* error) {
  if (status.ok()) return true;
  *error = status.error();
  return false;
}

bool Start(Session& session, std::string_view arguments, std::string* error) {
  const std::vector<std::string> argv = Words(arguments);
  if (argv.empty()) {
    *error = "usage: start <program> [arguments...]";
    return false;
  }
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  auto started = desktop->Start(argv);
  if (!started.ok()) return Failed(started.status(), error);
  session.out() << "started " << started->name << " (" << started->app_id << ") as process "
                << started->pid << "\n";
  return true;
}

bool Quit(Session& session, std::string_view arguments, std::string* error) {
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  auto application = desktop->FindApplication(arguments);
  if (!application.ok()) return Failed(application.status(), error);
  if (!desktop->Quit(application->pid)) {
    *error = "quit ends only the programs the session started";
    return false;
  }
  session.out() << "quit process " << application->pid << "\n";
  return true;
}

bool Focus(Session& session, std::string_view arguments, std::string* error) {
  if (arguments == "none") return NeedsSimulated("focus none", error);
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  auto application = desktop->FindApplication(arguments);
  if (!application.ok()) return Failed(application.status(), error);
  if (!Failed(desktop->applications().Activate(*application), error)) return false;
  session.out() << "process " << application->pid << " is frontmost\n";
  return true;
}

bool Clipboard(Session& session, std::string_view arguments, std::string* error) {
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  if (!Failed(desktop->OfferClipboard(std::string(arguments)), error)) return false;
  session.out() << "clipboard holds \"" << arguments << "\"\n";
  return true;
}

bool Hold(Session& session, std::string_view arguments, std::string* error) {
  std::vector<x11desktop::Keysym> keys;
  for (const std::string& key : Words(arguments)) {
    if (key == "shift") {
      keys.push_back(x11desktop::kKeysymShiftL);
    } else if (key == "control") {
      keys.push_back(x11desktop::kKeysymControlL);
    } else if (key == "option") {
      keys.push_back(x11desktop::kKeysymAltL);
    } else if (key == "command") {
      keys.push_back(x11desktop::kKeysymSuperL);
    } else if (key != "none") {
      *error = "unknown modifier key '" + key + "' (shift, control, option, command, none)";
      return false;
    }
  }
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  if (!Failed(desktop->keyboard().ReleaseModifiers(), error)) return false;
  for (x11desktop::Keysym key : keys) {
    if (!Failed(desktop->keyboard().Hold(key), error)) return false;
  }
  session.out() << "holding " << (arguments.empty() ? "none" : arguments) << "\n";
  return true;
}

bool ShowApps(Session& session, X11SessionDesktop& desktop, std::string* error) {
  auto active = desktop.applications().Active();
  if (!active.ok()) return Failed(active.status(), error);
  auto running = desktop.applications().Running();
  if (!running.ok()) return Failed(running.status(), error);
  if (running->empty()) session.out() << "no running applications\n";
  for (const x11desktop::Application& app : *running) {
    const bool frontmost =
        active->has_value() && (*active)->pid == app.pid && (*active)->app_id == app.app_id;
    session.out() << (frontmost ? "* " : "  ") << app.pid << " " << app.app_id << " " << app.name
                  << "\n";
  }
  return true;
}

bool ShowDocument(Session& session, X11SessionDesktop& desktop, const std::string& name,
                  std::string* error) {
  x11desktop::Application application;
  if (name.empty()) {
    auto active = desktop.applications().Active();
    if (!active.ok()) return Failed(active.status(), error);
    if (!active->has_value()) {
      *error = "no application has keyboard focus";
      return false;
    }
    application = **active;
  } else {
    auto found = desktop.FindApplication(name);
    if (!found.ok()) return Failed(found.status(), error);
    application = *found;
  }
  auto text = desktop.DocumentText(application);
  if (!text.ok()) return Failed(text.status(), error);
  session.out() << "document of process " << application.pid << ": \"" << *text << "\"\n";
  return true;
}

DirectiveFunction& SimulatedShow() {
  static auto* show = new DirectiveFunction();
  return *show;
}

bool Show(Session& session, std::string_view arguments, std::string* error) {
  const std::vector<std::string> words = Words(arguments);
  const std::string what = words.empty() ? "" : words[0];
  if (what == "input") return NeedsSimulated("show input", error);
  if (what != "apps" && what != "document" && what != "clipboard") {
    return SimulatedShow()(session, arguments, error);
  }
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  if (what == "apps") return ShowApps(session, *desktop, error);
  if (what == "document")
    return ShowDocument(session, *desktop, std::string(AfterFirstWord(arguments)), error);
  auto text = x11desktop::ReadClipboard();
  if (!text.ok()) return Failed(text.status(), error);
  session.out() << "clipboard holds \"" << *text << "\"\n";
  return true;
}

bool CaptureScreen(Session& session, std::string_view arguments, std::string* error) {
  const std::vector<std::string> words = Words(arguments);
  if (words.size() > 1) return NeedsSimulated("screenshot " + words[1], error);
  if (words.empty()) {
    *error = "usage: screenshot <file.png>";
    return false;
  }
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  // The window work queued before this line (an indicator shown, say) is on screen first.
  WaitForMainThread();
  const std::string path = ScreenshotPath(words[0]);
  if (!Failed(x11desktop::CaptureScreenToPng(desktop->connection(), path), error)) return false;
  session.out() << "screenshot: " << path << "\n";
  return true;
}

DirectiveFunction OnlySimulated(std::string word) {
  return [word](Session&, std::string_view, std::string* error) {
    return NeedsSimulated(word, error);
  };
}

}  // namespace

bool SendShortcutKeys(const std::string& shortcut, bool down, std::string* error) {
  auto keys = x11desktop::ParseShortcut(shortcut);
  if (!keys.ok()) return Failed(keys.status(), error);
  X11SessionDesktop* desktop = Desktop(error);
  if (desktop == nullptr) return false;
  std::vector<x11desktop::Keysym> held;
  if (keys->control) held.push_back(x11desktop::kKeysymControlL);
  if (keys->alt) held.push_back(x11desktop::kKeysymAltL);
  if (keys->shift) held.push_back(x11desktop::kKeysymShiftL);
  if (keys->super) held.push_back(x11desktop::kKeysymSuperL);
  x11desktop::Keyboard& keyboard = desktop->keyboard();
  if (down) {
    for (x11desktop::Keysym modifier : held) {
      if (!Failed(keyboard.Hold(modifier), error)) return false;
    }
    return Failed(keyboard.Hold(keys->keysym), error);
  }
  if (!Failed(keyboard.Release(keys->keysym), error)) return false;
  for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) {
    if (!Failed(keyboard.Release(*modifier), error)) return false;
  }
  return true;
}

void AddX11Directives() {
  AddDirective("start", "start <program> [arguments...]  start a program and wait for its window",
               Start);
  AddDirective("quit", "quit <app>  end a program the session started", Quit);
  AddDirective("focus", "focus <app>  activate an application's window", Focus);
  AddDirective("refuse", "refuse <app>  (the simulated desktop only)", OnlySimulated("refuse"));
  AddDirective("clipboard", "clipboard <text>  own the CLIPBOARD selection with the text",
               Clipboard);
  AddDirective("hold", "hold <shift|control|option|command|none>...  press modifier keys", Hold);
  AddDirective("screens", "screens ...  (the simulated desktop only)", OnlySimulated("screens"));
  SimulatedShow() =
      AddDirective("show", "show <apps|document [app]|clipboard|permissions|windows>", Show);
  AddDirective("screenshot", "screenshot <file.png>  capture the screen to a PNG file",
               CaptureScreen);
}

}  // namespace engine
