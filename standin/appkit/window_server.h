// The window server: the windows of this process, the on-screen order, and the key and main
// windows. One instance, owned by the simulated platform (simulation/platform_state.h). Main
// thread only.
#ifndef STANDIN_APPKIT_WINDOW_SERVER_H_
#define STANDIN_APPKIT_WINDOW_SERVER_H_

#include <AppKit/NSWindow.h>
#include <objc/strong_ref.h>

#include <vector>

namespace appkit {

class WindowServer {
 public:
  // The simulated platform's window server.
  static WindowServer& Get();

  // A new window's number; the window is listed until Forget.
  NSInteger Register(NSWindow* window);
  void Forget(NSWindow* window);

  // Puts `window` in front of its level (holding a reference while it is on screen), then offers
  // it key and main status.
  void OrderFront(NSWindow* window);
  void OrderOut(NSWindow* window);
  // Re-sorts an on-screen window whose level changed.
  void LevelChanged(NSWindow* window);

  // The host application stopped being active: its on-screen windows that hide on deactivation
  // leave the screen until HostActivated puts them back, in their order.
  void HostDeactivated();
  void HostActivated();

  // Orders every window out (giving up the references held for being on screen), forgets the
  // windows hidden on deactivation and leaves no key or main window. Windows that others keep alive
  // stay listed.
  void Reset();

  bool IsOnScreen(const NSWindow* window) const;
  // Front to back.
  std::vector<NSWindow*> on_screen() const;
  const std::vector<NSWindow*>& all() const { return all_; }
  NSWindow* key() const { return key_; }
  NSWindow* main() const { return main_; }

 private:
  void Insert(NSWindow* window);

  NSInteger next_number_ = 1;
  std::vector<NSWindow*> all_;                        // creation order, not held
  std::vector<objc::StrongRef<NSWindow>> on_screen_;  // front to back
  // Hidden by the host's deactivation, front to back; ordering one front or out forgets it.
  std::vector<objc::StrongRef<NSWindow>> hidden_on_deactivation_;
  NSWindow* key_ = nullptr;
  NSWindow* main_ = nullptr;
};

}  // namespace appkit

#endif  // STANDIN_APPKIT_WINDOW_SERVER_H_
