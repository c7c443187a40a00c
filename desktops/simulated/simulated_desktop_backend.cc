// The simulated desktop as a desktop backend, like any real one: the platform calls reach it
// through the same interface, and it is the one installed until an embedder installs another.
#include "desktop/desktop_state.h"
#include "standin/desktop_backend.h"

namespace standin {
namespace {

// Stateless: the desktop's state is the simulated desktop's own (desktop.cc), which tests arrange
// and observe through standin/desktop.h.
class SimulatedBackend final : public DesktopBackend {
 public:
  void PostKeyboardEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                         CGEventTapLocation tap) override {
    internal::PostToInputStream(type, key_code, flags, tap);
  }

  std::optional<BackendApplication> FrontmostApplication() override {
    return internal::FrontmostApplicationFacts();
  }

  std::vector<BackendApplication> ApplicationsWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    return internal::ApplicationsWithBundleIdentifier(bundle_identifier);
  }

  bool Activate(pid_t process_identifier, unsigned long options) override {
    return internal::RequestActivation(process_identifier, options);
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

}  // namespace standin
