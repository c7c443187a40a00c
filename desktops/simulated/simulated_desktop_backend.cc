// The simulated desktop as a desktop backend, like any real one: the platform calls reach it
// through the same interface, and it is the one installed until an embedder installs another.
#include "desktops/desktop_backend.h"
#include "simulated/desktop_state.h"

namespace desktops {
namespace {

// Stateless: the desktop's state is the simulated desktop's own (desktop.cc), which tests arrange
// and observe through simulated_desktop/desktop.h.
class SimulatedBackend final : public DesktopBackend {
 public:
  void PostKeyboardEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                         CGEventTapLocation tap) override {
    simulated_desktop::internal::PostToInputStream(type, key_code, flags, tap);
  }

  std::optional<BackendApplication> FrontmostApplication() override {
    return simulated_desktop::internal::FrontmostApplicationFacts();
  }

  std::vector<BackendApplication> ApplicationsWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    return simulated_desktop::internal::ApplicationsWithBundleIdentifier(bundle_identifier);
  }

  bool Activate(pid_t process_identifier, unsigned long options) override {
    return simulated_desktop::internal::RequestActivation(process_identifier, options);
  }

  // The simulated window server is the screen itself: its windows are on it already.
  void WindowOrderedFront(NSWindow* /*window*/) override {}
  void WindowOrderedOut(NSWindow* /*window*/) override {}
};

}  // namespace

DesktopBackend& SimulatedDesktopBackend() {
  static SimulatedBackend* const backend = new SimulatedBackend();
  return *backend;
}

}  // namespace desktops
