#include "x11/x11_session_desktop.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "diagnostics_log.h"
#include "x11/desktop_clipboard.h"
#include "x11desktop/desktop_entries.h"

namespace engine {
namespace {

using x11desktop::After;
using x11desktop::Application;
using x11desktop::Result;
using x11desktop::Status;

// How long any one wait for the desktop may take: generous, since nothing waits longer than needed.
constexpr auto kPatience = std::chrono::seconds(20);
// How long an application may take to answer a ping or to copy its text.
constexpr auto kAnswer = std::chrono::seconds(5);

}  // namespace

X11SessionDesktop* X11SessionDesktop::Get(std::string* error) {
  // Destroyed as the process exits, which ends the programs the session started.
  static std::unique_ptr<X11SessionDesktop> desktop;
  if (desktop == nullptr) {
    std::unique_ptr<X11SessionDesktop> made(new X11SessionDesktop());
    if (Status status = made->Connect(); !status.ok()) {
      *error = "the X11 desktop: " + status.error();
      return nullptr;
    }
    desktop = std::move(made);
  }
  return desktop.get();
}

X11SessionDesktop::~X11SessionDesktop() {
  // A key the session held would stay down on the server after the process ends.
  if (keyboard_ != nullptr) (void)keyboard_->ReleaseModifiers();
  programs_.clear();
}

Status X11SessionDesktop::Connect() {
  auto connection = x11desktop::Connection::Open();
  if (!connection.ok()) return connection.status();
  connection_ = std::move(*connection);
  auto applications = x11desktop::Applications::Create(
      *connection_, x11desktop::DesktopEntryIndex::LoadInstalled());
  if (!applications.ok()) return applications.status();
  applications_ = std::move(*applications);
  auto keyboard = x11desktop::Keyboard::Create(*connection_);
  if (!keyboard.ok()) return keyboard.status();
  keyboard_ = std::move(*keyboard);
  return {};
}

Result<Application> X11SessionDesktop::FindApplication(std::string_view name) {
  auto running = applications_->Running();
  if (!running.ok()) return running.status();
  for (Application& application : *running) {
    if (std::to_string(application.pid) == name || application.app_id == name ||
        application.name == name) {
      return std::move(application);
    }
  }
  return Result<Application>::Error("no running application '" + std::string(name) + "'");
}

Result<Application> X11SessionDesktop::Start(const std::vector<std::string>& argv) {
  // What the program says on standard error is diagnostics, for the run's log.
  auto started = x11desktop::StartWithWindow(*applications_, argv, After(kPatience), {},
                                             DiagnosticsLogDescriptor());
  if (!started.ok()) return started.status();
  const xcb_window_t window = started->window;
  programs_.push_back(std::move(started->program));
  if (Status active = applications_->WaitForActive(window, After(kPatience)); !active.ok()) {
    return active;
  }
  // Active is not ready yet: the program may still be setting up its widgets and take the focus
  // back. A GTK program answers a ping once it has handled what came before; others do not.
  (void)applications_->Ping(window, After(std::chrono::seconds(2)));
  if (Status settled = applications_->Activate(window, {.timeout = kPatience}); !settled.ok()) {
    return settled;
  }
  return applications_->Describe(window);
}

bool X11SessionDesktop::Quit(pid_t pid) {
  auto it = std::find_if(programs_.begin(), programs_.end(),
                         [&](const auto& program) { return program->pid() == pid; });
  if (it == programs_.end()) return false;
  (*it)->Terminate(After(kPatience));
  programs_.erase(it);
  applications_->WaitForRootChange(After(kPatience), [&] {
    auto running = applications_->Running();
    return running.ok() && std::none_of(running->begin(), running->end(),
                                        [&](const Application& app) { return app.pid == pid; });
  });
  return true;
}

Status X11SessionDesktop::OwnClipboard() {
  if (clipboard_ == nullptr) {
    std::string error;
    clipboard_ = DesktopClipboard(&error);
    if (clipboard_ == nullptr) return Status::Error(error);
  }
  return clipboard_->Offer(offered_.value_or(""));
}

Status X11SessionDesktop::OfferClipboard(const std::string& text) {
  offered_ = text;
  return OwnClipboard();
}

Result<std::string> X11SessionDesktop::DocumentText(const Application& application) {
  if (application.windows.empty()) {
    return Result<std::string>::Error("application " + application.app_id + " has no window");
  }
  const xcb_window_t window = application.windows.front();
  if (Status active = applications_->Activate(window, {.timeout = kPatience}); !active.ok()) {
    return active;
  }
  // A paste of the text offered (by the session or the page) may be on its way: the application
  // asks for the text, and once it answers a ping it has inserted what it got.
  if (std::string ignored; clipboard_ == nullptr) clipboard_ = DesktopClipboard(&ignored);
  if (clipboard_ != nullptr && clipboard_->owned()) {
    (void)clipboard_->WaitForTextRequest(After(std::chrono::seconds(2)));
  }
  (void)applications_->Ping(window, After(kAnswer));
  if (clipboard_ == nullptr || !clipboard_->owned()) {
    if (Status owned = OwnClipboard(); !owned.ok()) return owned;
  }
  const x11desktop::Keysym control[] = {x11desktop::kKeysymControlL};
  if (Status all = keyboard_->SendChord(control, x11desktop::kKeysymA); !all.ok()) return all;
  (void)applications_->Ping(window, After(kAnswer));
  if (Status copy = keyboard_->SendChord(control, x11desktop::kKeysymC); !copy.ok()) return copy;
  std::string text;
  // An empty document has nothing to select, and the application copies nothing.
  if (clipboard_->WaitUntilLost(After(kAnswer))) {
    auto copied = x11desktop::ReadClipboard();
    if (!copied.ok()) return copied.status();
    text = std::move(*copied);
  }
  if (offered_) {
    if (Status again = OwnClipboard(); !again.ok()) return again;
  }
  return text;
}

}  // namespace engine
