// The simulated desktop as the platform calls see it: the events and workspace areas read and
// change the desktop only through these functions. The test-facing side is
// simulated_desktop/desktop.h.
//
// Threads: every function may be called from any thread.
#ifndef DESKTOPS_SIMULATED_DESKTOP_STATE_H_
#define DESKTOPS_SIMULATED_DESKTOP_STATE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGEvent.h"
#include "desktops/desktop_backend.h"

namespace simulated_desktop::internal {

// What a running-application object is made from.
using ApplicationFacts = desktops::BackendApplication;

std::optional<ApplicationFacts> FrontmostApplicationFacts();

// The running applications carrying exactly `bundle_identifier`, in launch order.
std::vector<ApplicationFacts> ApplicationsWithBundleIdentifier(std::string_view bundle_identifier);

// Sends the application an activation request, which the window server settles on later turns of
// the main run loop. False, with the request settled as not honoured, when no application runs
// under `process_identifier`.
bool RequestActivation(pid_t process_identifier, unsigned long options);

// True when this creation is one of the failures arranged by FailNextEventCreations (and uses it
// up).
bool TakeEventCreationFailure();

// Appends the event to the input stream; the window server delivers it on a later turn to the
// application with keyboard focus then. Dropped at once when the process is not trusted.
void PostToInputStream(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                       CGEventTapLocation tap);

}  // namespace simulated_desktop::internal

#endif  // DESKTOPS_SIMULATED_DESKTOP_STATE_H_
