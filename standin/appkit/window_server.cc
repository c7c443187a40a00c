#include "window_server.h"

#include <algorithm>
#include <utility>

#include "desktops/desktop_backend.h"
#include "main_thread_check.h"
#include "simulated_desktop/desktop.h"
#include "simulation/platform_state.h"
#include "standin/windows.h"

namespace appkit {

WindowServer& WindowServer::Get() {
  return standin::internal::TheSimulatedPlatform().window_server;
}

void WindowServer::Reset() {
  std::vector<objc::StrongRef<NSWindow>> leaving;
  leaving.swap(on_screen_);
  std::vector<objc::StrongRef<NSWindow>> hidden;
  hidden.swap(hidden_on_deactivation_);
  key_ = nullptr;
  main_ = nullptr;
  // Released last: a window that goes away calls Forget.
  leaving.clear();
  hidden.clear();
  if (all_.empty()) next_number_ = 1;
}

std::vector<NSWindow*> WindowServer::on_screen() const {
  return std::vector<NSWindow*>(on_screen_.begin(), on_screen_.end());
}

NSInteger WindowServer::Register(NSWindow* window) {
  all_.push_back(window);
  return next_number_++;
}

void WindowServer::Forget(NSWindow* window) {
  std::erase(all_, window);
  if (key_ == window) key_ = nullptr;
  if (main_ == window) main_ = nullptr;
}

void WindowServer::Insert(NSWindow* window) {
  // In front of every window of the same or a lower level, behind the higher ones.
  auto it = std::find_if(on_screen_.begin(), on_screen_.end(),
                         [&](const NSWindow* other) { return other->level() <= window->level(); });
  on_screen_.insert(it, objc::StrongRef<NSWindow>(window));
}

void WindowServer::OrderFront(NSWindow* window) {
  // A window already on screen keeps its reference while it moves to the front.
  objc::StrongRef<NSWindow> kept(window);
  std::erase(hidden_on_deactivation_, window);
  auto it = std::find(on_screen_.begin(), on_screen_.end(), window);
  if (it != on_screen_.end()) on_screen_.erase(it);
  Insert(window);
  if (window->canBecomeKeyWindow() && key_ != window) {
    key_ = window;
    // Keyboard input now goes to this process, which becomes the active application.
    simulated_desktop::ActivateHostApplication();
  }
  if (window->canBecomeMainWindow()) main_ = window;
  // On a real desktop the window goes on its screen too.
  desktops::InstalledDesktopBackend().WindowOrderedFront(window);
}

void WindowServer::OrderOut(NSWindow* window) {
  objc::StrongRef<NSWindow> kept(window);
  std::erase(hidden_on_deactivation_, window);
  auto it = std::find(on_screen_.begin(), on_screen_.end(), window);
  if (it == on_screen_.end()) return;
  // The window server's reference goes last: it may be the one keeping the window alive.
  objc::StrongRef<NSWindow> leaving = std::move(*it);
  on_screen_.erase(it);
  desktops::InstalledDesktopBackend().WindowOrderedOut(window);
  if (key_ == window) key_ = nullptr;
  if (main_ == window) main_ = nullptr;
}

void WindowServer::LevelChanged(NSWindow* window) {
  auto it = std::find(on_screen_.begin(), on_screen_.end(), window);
  if (it == on_screen_.end()) return;
  objc::StrongRef<NSWindow> kept = std::move(*it);
  on_screen_.erase(it);
  Insert(window);
}

void WindowServer::HostDeactivated() {
  RequireMainThread("the host application's deactivation");
  for (NSWindow* window : on_screen()) {
    if (!window->hidesOnDeactivate()) continue;
    objc::StrongRef<NSWindow> kept(window);
    OrderOut(window);
    hidden_on_deactivation_.push_back(std::move(kept));
  }
}

void WindowServer::HostActivated() {
  RequireMainThread("the host application's activation");
  std::vector<objc::StrongRef<NSWindow>> returning;
  returning.swap(hidden_on_deactivation_);
  // Back to front, so the frontmost of them ends in front again.
  for (auto it = returning.rbegin(); it != returning.rend(); ++it) Insert(*it);
}

bool WindowServer::IsOnScreen(const NSWindow* window) const {
  return std::find(on_screen_.begin(), on_screen_.end(), window) != on_screen_.end();
}

}  // namespace appkit

namespace standin {

std::vector<NSWindow*> OnScreenWindows() {
  appkit::RequireMainThread("standin::OnScreenWindows");
  return appkit::WindowServer::Get().on_screen();
}

std::vector<NSWindow*> AllWindows() {
  appkit::RequireMainThread("standin::AllWindows");
  return appkit::WindowServer::Get().all();
}

NSWindow* KeyWindow() {
  appkit::RequireMainThread("standin::KeyWindow");
  return appkit::WindowServer::Get().key();
}

NSWindow* MainWindow() {
  appkit::RequireMainThread("standin::MainWindow");
  return appkit::WindowServer::Get().main();
}

}  // namespace standin
