// Test- and engine-facing API of the simulated desktop: the running applications, which of them is
// frontmost (and so has keyboard focus), whether this process (the host application) is the active
// one, the clipboard, the modifier keys the user physically holds, the system input stream and the
// activation requests applications receive.
//
// The platform calls act on this desktop: CGEventCreateKeyboardEvent reads the held modifier keys,
// CGEventPost puts an event into the input stream, NSWorkspace and NSRunningApplication read the
// applications and send them activation requests.
//
// The window server works later, as it does on the platform: an activation request reaches its
// application on one turn of the main run loop and the application comes to the front on the turn
// after; a posted keyboard event is delivered on a later turn, to whichever application has
// keyboard focus then. A turn is one main-queue task: the main thread's DrainMainQueue or
// RunMainRunLoop (standin/main_queue.h) lets the window server catch up. Events posted while the
// process is not trusted for accessibility (the accessibility permission, standin/privacy.h) are
// dropped at once and reach no application.
//
// The host application, this process, is active when the user works in one of its windows: a window
// of its own that became key, or ActivateHostApplication. It stops being active when an application
// of the desktop comes to the front; its windows that hide on deactivation (every panel by
// default) then leave the screen on the next turn of the main run loop and come back when it is
// active again.
//
// Every application keeps a text document of its own. When a key-down of kVK_ANSI_V whose modifier
// flags are Command alone (Shift, Control and Option not set) reaches it, it appends the
// clipboard's text to that document, as a text editor pastes.
//
// Threads: every function here may be called from any thread; the desktop is one process-wide state
// behind one lock.
#ifndef SIMULATED_DESKTOP_DESKTOP_H_
#define SIMULATED_DESKTOP_DESKTOP_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGEvent.h"

namespace simulated_desktop {

// What to start: both the bundle identifier and the display name may be absent.
struct ApplicationSpec {
  std::optional<std::string> bundle_identifier;
  std::optional<std::string> name;
};

// A running application as the desktop sees it.
struct RunningApplication {
  pid_t process_identifier = 0;
  std::optional<std::string> bundle_identifier;
  std::optional<std::string> name;
  bool refuses_activation = false;
  std::string document;
};

// Starts an application and returns its process identifier (1001, 1002, ... in launch order, never
// reused until ResetDesktop). It does not come to the front by itself.
pid_t LaunchApplication(ApplicationSpec application);

// Ends the application; when it was frontmost, no application is frontmost afterwards. False when
// no application runs under `pid`.
bool QuitApplication(pid_t pid);

// Brings the application to the front at once, which gives it keyboard focus, as the user clicking
// it would; the host application stops being active. False when no application runs under `pid`.
bool FocusApplication(pid_t pid);

// Leaves the desktop without a frontmost application.
void ClearFocus();

// Makes the host application (this process) the active one, as the user clicking into one of its
// windows would: no application of the desktop is frontmost any more.
void ActivateHostApplication();
bool IsHostApplicationActive();

// The frontmost application, which is also the one with keyboard focus; nullopt when there is none.
std::optional<pid_t> FrontmostApplication();

// The running applications in launch order.
std::vector<RunningApplication> RunningApplications();

// An application set to refuse ignores activation requests (they are still recorded). False when no
// application runs under `pid`.
bool SetRefusesActivation(pid_t pid, bool refuses);

// The clipboard's text; empty when the clipboard holds nothing.
void SetClipboardText(std::string text);
std::string ClipboardText();
// How many times an application has pasted the clipboard's text since the desktop was reset: what
// a real desktop shows as an application fetching the clipboard's owner's text.
uint64_t ClipboardReads();

// The modifier keys the user holds down right now, as event flags (kCGEventFlagMaskShift and so
// on); 0 releases every key. New keyboard events carry these flags.
void HoldModifierKeys(CGEventFlags flags);
CGEventFlags HeldModifierKeys();

// The next `count` calls of CGEventCreateKeyboardEvent fail and return null.
void FailNextEventCreations(int count);

// What became of a posted event.
enum class Delivery {
  kDelivered,  // reached `delivered_to`
  kPending,    // waits for the window server's next turn
  kDropped,    // posted by a process not trusted for accessibility: reaches nobody
};

// One event as it was posted.
struct InputEvent {
  CGEventType type = 0;
  CGKeyCode key_code = 0;
  CGEventFlags flags = 0;
  CGEventTapLocation tap = kCGHIDEventTap;
  pid_t delivered_to = 0;  // 0: no application had keyboard focus when it was delivered
  Delivery delivery = Delivery::kDelivered;
  bool operator==(const InputEvent&) const = default;
};

// Every event posted since the start (or the last ResetDesktop), in posting order.
std::vector<InputEvent> InputStream();

// One line for an event, such as "keyDown 9 flags=0x00100000 -> 1001" (or "-> none",
// "-> not delivered yet", "dropped: the process is not trusted for accessibility").
std::string Describe(const InputEvent& event);

// Window-server work not done yet: activation requests on their way and events not delivered.
size_t PendingDesktopWork();

// The application's document; empty when no application runs under `pid`.
std::string DocumentText(pid_t pid);

// One activateWithOptions: call, once the window server has settled it.
struct ActivationRequest {
  pid_t process_identifier = 0;
  unsigned long options = 0;
  // Whether the application came to the front: false when it refused or had quit, or when it was
  // asked without NSApplicationActivateIgnoringOtherApps while another application was frontmost.
  bool honoured = false;
  bool operator==(const ActivationRequest&) const = default;
};

// Every settled activation request since the start (or the last ResetDesktop), in the order they
// were settled; a request to an application that had already quit is settled at once.
std::vector<ActivationRequest> ActivationRequests();

// Back to the empty desktop: no applications, the host application not active, empty clipboard,
// no keys held, empty input stream and activation log, no window-server work pending, no pending
// creation failures, process identifiers from 1001 again.
void ResetDesktop();

}  // namespace simulated_desktop

#endif  // SIMULATED_DESKTOP_DESKTOP_H_
