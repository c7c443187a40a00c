/*
 * Implements the simulated desktop on the one shared DesktopModel, with every access under its
 * mutex. Test-facing functions launch, focus and quit applications, set the clipboard and read
 * back the logs. Internal ones serve the platform: activation requests and trusted keyboard events
 * are queued as window-server work and carried out one piece per main-queue turn. An activation
 * takes two turns (forward, then complete) while an event takes one. When the host application
 * starts or stops being active, it is told on the main queue, always after the lock is released.
 */
#include "simulated_desktop/desktop.h"

#include <AppKit/NSRunningApplication.h>
#include <HIServices/AXUIElement.h>
#include <HIToolbox/Events.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <utility>

#include "appkit/window_server.h"
#include "simulated/desktop_model.h"
#include "simulated/desktop_state.h"
#include "simulation/platform_state.h"

namespace simulated_desktop {
namespace {

// The modifier keys that change what a key means to an application; Caps Lock does not.
constexpr CGEventFlags kShortcutModifiers = kCGEventFlagMaskShift | kCGEventFlagMaskControl |
                                            kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand;

using Desktop = internal::DesktopModel;

Desktop& TheDesktop() { return standin::internal::TheSimulatedPlatform().desktop; }

// Lock held.
RunningApplication* Find(Desktop& desktop, pid_t pid) {
  // Linear search in launch order; the pointer is good only until applications is next changed, so
  // callers use it under the same lock.
  auto it =
      std::find_if(desktop.applications.begin(), desktop.applications.end(),
                   [pid](const RunningApplication& app) { return app.process_identifier == pid; });
  return it == desktop.applications.end() ? nullptr : &*it;
}

// Lock held. What an application does with a key that reaches it: Command-V pastes the clipboard.
void Deliver(Desktop& desktop, RunningApplication& app, const InputEvent& event) {
  // Command must be the only one of Shift, Control, Option and Command held; Caps Lock lies
  // outside the mask. Example: Command plus Caps Lock masks to Command and pastes, while
  // Command-Shift-V does not.
  if (event.type == kCGEventKeyDown && event.key_code == kVK_ANSI_V &&
      (event.flags & kShortcutModifiers) == kCGEventFlagMaskCommand) {
    // Each paste appends the whole clipboard to the document and counts one read.
    app.document += desktop.clipboard;
    ++desktop.clipboard_reads;
  }
}

internal::ApplicationFacts FactsOf(const RunningApplication& app) {
  return {app.process_identifier, app.bundle_identifier, app.name};
}

// The host application learns that it became active, or stopped being active, on a turn of its
// main run loop, and shows or hides its windows there.
void TellHost(bool active) {
  // The window server's host callbacks run on the main thread and never under the desktop lock,
  // since every caller invokes this after releasing it.
  dispatch_async(dispatch_get_main_queue(), [active] {
    if (active) {
      appkit::WindowServer::Get().HostActivated();
    } else {
      appkit::WindowServer::Get().HostDeactivated();
    }
  });
}

// Lock held. Makes `pid` frontmost; returns whether the host application stopped being active.
[[nodiscard]] bool BringToFront(Desktop& desktop, pid_t pid) {
  // Returns true only on the active-to-inactive change, so the host is told once even when several
  // applications come to the front in turn.
  desktop.frontmost = pid;
  const bool host_resigns = desktop.host_active;
  desktop.host_active = false;
  return host_resigns;
}

void RunWindowServerTurn();

// Queues one turn of the window server on the main run loop. No lock held.
void ScheduleWindowServerTurn() {
  dispatch_async(dispatch_get_main_queue(), [] { RunWindowServerTurn(); });
}

// One turn: the oldest piece of work. Turns outnumber work only after ResetDesktop, whose turns
// still queued then find nothing to do.
void RunWindowServerTurn() {
  Desktop& desktop = TheDesktop();
  bool another_turn = false;
  bool host_resigns = false;
  {
    std::lock_guard lock(desktop.mutex);
    if (desktop.window_server_work.empty()) return;
    const internal::WindowServerWork work = desktop.window_server_work.front();
    desktop.window_server_work.pop_front();
    using Kind = internal::WindowServerWork::Kind;
    switch (work.kind) {
      case Kind::kForwardActivation: {
        // The completion goes to the back, so work queued meanwhile (events or other requests)
        // runs before it; exactly one more turn is scheduled for it.
        internal::WindowServerWork next = work;
        next.kind = Kind::kCompleteActivation;
        desktop.window_server_work.push_back(next);
        another_turn = true;
        break;
      }
      case Kind::kCompleteActivation: {
        const pid_t pid = work.process_identifier;
        const RunningApplication* app = Find(desktop, pid);
        // Another application is in the way only if some other pid is frontmost. Example: with
        // 1001 frontmost, a request for 1002 with options 0 is declined, but it is honoured with
        // NSApplicationActivateIgnoringOtherApps. Re-activating the frontmost application, or
        // activating with no focus, needs no option.
        const bool other_is_active = desktop.frontmost && desktop.frontmost != pid;
        // An application that quit since the request, or that refuses activation, is declined, and
        // the attempt is still logged.
        const bool honoured =
            app != nullptr && !app->refuses_activation &&
            (!other_is_active || (work.options & NSApplicationActivateIgnoringOtherApps) != 0);
        if (honoured) host_resigns = BringToFront(desktop, pid);
        desktop.activations.push_back({pid, work.options, honoured});
        break;
      }
      case Kind::kDeliverEvent: {
        // input_stream only grows between resets, and Reset clears it together with the work, so
        // the index still names the queued event.
        InputEvent& event = desktop.input_stream[work.event_index];
        // With no focus, the event still counts as delivered, to pid 0, which Describe shows as
        // none.
        event.delivered_to = desktop.frontmost.value_or(0);
        event.delivery = Delivery::kDelivered;
        // frontmost always names a listed application: it is set only after Find succeeds, and it
        // is cleared when that application quits.
        if (desktop.frontmost) Deliver(desktop, *Find(desktop, *desktop.frontmost), event);
        break;
      }
    }
  }
  // Both run after the lock_guard's scope ends, so no main-queue work is posted while the desktop
  // is locked.
  if (another_turn) ScheduleWindowServerTurn();
  if (host_resigns) TellHost(false);
}

}  // namespace

pid_t LaunchApplication(ApplicationSpec application) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  RunningApplication app;
  // Identifiers count up from kFirstProcessIdentifier and are not reused before ResetDesktop, so a
  // quit application's pid stays unknown.
  app.process_identifier = desktop.next_process_identifier++;
  app.bundle_identifier = std::move(application.bundle_identifier);
  app.name = std::move(application.name);
  desktop.applications.push_back(std::move(app));
  return desktop.applications.back().process_identifier;
}

bool QuitApplication(pid_t pid) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  const auto removed = std::erase_if(desktop.applications, [pid](const RunningApplication& app) {
    return app.process_identifier == pid;
  });
  // Quitting the frontmost application leaves no focus; host_active is left as it is.
  if (desktop.frontmost == pid) desktop.frontmost.reset();
  return removed != 0;
}

bool FocusApplication(pid_t pid) {
  Desktop& desktop = TheDesktop();
  bool host_resigns = false;
  {
    std::lock_guard lock(desktop.mutex);
    // For an unknown pid nothing changes and the host is not told.
    if (Find(desktop, pid) == nullptr) return false;
    host_resigns = BringToFront(desktop, pid);
  }
  if (host_resigns) TellHost(false);
  return true;
}

void ClearFocus() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  desktop.frontmost.reset();
}

void ActivateHostApplication() {
  Desktop& desktop = TheDesktop();
  bool becomes_active = false;
  {
    std::lock_guard lock(desktop.mutex);
    desktop.frontmost.reset();
    // The host is told only on the inactive-to-active change, so repeated calls queue no repeated
    // HostActivated.
    becomes_active = !desktop.host_active;
    desktop.host_active = true;
  }
  if (becomes_active) TellHost(true);
}

bool IsHostApplicationActive() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.host_active;
}

std::optional<pid_t> FrontmostApplication() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.frontmost;
}

std::vector<RunningApplication> RunningApplications() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.applications;
}

bool SetRefusesActivation(pid_t pid, bool refuses) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  RunningApplication* app = Find(desktop, pid);
  if (app == nullptr) return false;
  app->refuses_activation = refuses;
  return true;
}

void SetClipboardText(std::string text) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  desktop.clipboard = std::move(text);
}

std::string ClipboardText() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.clipboard;
}

uint64_t ClipboardReads() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.clipboard_reads;
}

void HoldModifierKeys(CGEventFlags flags) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  desktop.held_modifiers = flags;
}

CGEventFlags HeldModifierKeys() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.held_modifiers;
}

void FailNextEventCreations(int count) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  // Negative counts become zero; each later check in TakeEventCreationFailure uses up one.
  desktop.creation_failures = std::max(count, 0);
}

std::vector<InputEvent> InputStream() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.input_stream;
}

std::string Describe(const InputEvent& event) {
  const char* type = event.type == kCGEventKeyDown ? "keyDown"
                     : event.type == kCGEventKeyUp ? "keyUp"
                                                   : "event";
  char line[128];
  // Example: a delivered key up of key code 9 with no flags, sent to pid 1001, reads "keyUp 9
  // flags=0x00000000 -> 1001".
  std::snprintf(line, sizeof line, "%s %u flags=0x%08" PRIx64, type, unsigned{event.key_code},
                event.flags);
  std::string described = line;
  switch (event.delivery) {
    case Delivery::kPending:
      return described + " -> not delivered yet";
    case Delivery::kDropped:
      return described + " dropped: the process is not trusted for accessibility";
    case Delivery::kDelivered:
      break;
  }
  return described + " -> " +
         (event.delivered_to == 0 ? "none" : std::to_string(event.delivered_to));
}

size_t PendingDesktopWork() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.window_server_work.size();
}

std::string DocumentText(pid_t pid) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  const RunningApplication* app = Find(desktop, pid);
  // An unknown or quit pid gives an empty string, the same as an application with nothing pasted.
  return app == nullptr ? std::string() : app->document;
}

std::vector<ActivationRequest> ActivationRequests() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  return desktop.activations;
}

void ResetDesktop() { TheDesktop().Reset(); }

namespace internal {

// Work already posted to the main queue cannot be recalled; clearing window_server_work makes
// those turns return at once. Pids start again from 1001.
void DesktopModel::Reset() {
  std::lock_guard lock(mutex);
  applications.clear();
  frontmost.reset();
  host_active = false;
  clipboard.clear();
  clipboard_reads = 0;
  held_modifiers = 0;
  creation_failures = 0;
  input_stream.clear();
  activations.clear();
  window_server_work.clear();
  next_process_identifier = kFirstProcessIdentifier;
}

std::optional<ApplicationFacts> FrontmostApplicationFacts() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  if (!desktop.frontmost) return std::nullopt;
  return FactsOf(*Find(desktop, *desktop.frontmost));
}

std::vector<ApplicationFacts> ApplicationsWithBundleIdentifier(std::string_view bundle_identifier) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  std::vector<ApplicationFacts> matching;
  for (const RunningApplication& app : desktop.applications) {
    if (app.bundle_identifier == bundle_identifier) matching.push_back(FactsOf(app));
  }
  return matching;
}

bool RequestActivation(pid_t process_identifier, unsigned long options) {
  Desktop& desktop = TheDesktop();
  {
    std::lock_guard lock(desktop.mutex);
    // An unknown pid is declined and logged at once, with no turn. A known pid returns true even
    // though the application may still decline when the request completes.
    if (Find(desktop, process_identifier) == nullptr) {
      desktop.activations.push_back({process_identifier, options, false});
      return false;
    }
    desktop.window_server_work.push_back(
        {WindowServerWork::Kind::kForwardActivation, process_identifier, options, 0});
  }
  ScheduleWindowServerTurn();
  return true;
}

bool TakeEventCreationFailure() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  if (desktop.creation_failures == 0) return false;
  --desktop.creation_failures;
  return true;
}

void PostToInputStream(CGEventType type, CGKeyCode key_code, CGEventFlags flags,
                       CGEventTapLocation tap) {
  // Asked before locking, so the accessibility check never runs under the desktop lock.
  const bool trusted = AXIsProcessTrusted();
  Desktop& desktop = TheDesktop();
  {
    std::lock_guard lock(desktop.mutex);
    if (!trusted) {
      // Untrusted events are logged as dropped and never queued, so they take no window-server
      // turn.
      desktop.input_stream.push_back({type, key_code, flags, tap, 0, Delivery::kDropped});
      return;
    }
    // The index is taken before the push, so it is the new event's position.
    desktop.window_server_work.push_back(
        {WindowServerWork::Kind::kDeliverEvent, 0, 0, desktop.input_stream.size()});
    desktop.input_stream.push_back({type, key_code, flags, tap, 0, Delivery::kPending});
  }
  ScheduleWindowServerTurn();
}

}  // namespace internal
}  // namespace simulated_desktop
