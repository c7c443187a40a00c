#include "services/automation_service_impl.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <utility>

namespace {

// The platform drops keyboard events from a process the user has not trusted for accessibility
// without telling the poster, so the call would report a paste that never happens.
constexpr char kNotTrusted[] =
    "Paste needs the accessibility permission: Ondrel is not trusted to post keyboard events.";

// The platform makes no keyboard event when the desktop takes no input (its display went away):
// nothing would reach the application, so the call says so rather than report a paste.
constexpr char kNoKeystroke[] =
    "Paste could not post the keystroke: the desktop takes no keyboard input.";

// A V key event with Command as its only modifier, or none when the platform cannot make one. A
// new event carries the modifier keys the user holds at this moment; replacing them keeps a held
// Shift or Option out of the shortcut.
CGEventRef MakeCommandV(bool key_down) {
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, key_down);
  if (event != nullptr) CGEventSetFlags(event, kCGEventFlagMaskCommand);
  return event;
}

void PostAndRelease(CGEventRef event) {
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

}  // namespace

void AutomationServiceImpl::Paste(const google::protobuf::Empty* /*request*/,
                                  kz::rpc::Callback<google::protobuf::Empty> callback) {
  if (!AXIsProcessTrusted()) {
    std::move(callback).Reject(kNotTrusted);
    return;
  }
  // Both events exist before either is posted: a key down without its key up would leave V held.
  CGEventRef down = MakeCommandV(true);
  CGEventRef up = MakeCommandV(false);
  if (down == nullptr || up == nullptr) {
    if (down != nullptr) CFRelease(down);
    if (up != nullptr) CFRelease(up);
    std::move(callback).Reject(kNoKeystroke);
    return;
  }
  PostAndRelease(down);
  PostAndRelease(up);
  std::move(callback).Complete(google::protobuf::Empty());
}
