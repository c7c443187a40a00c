#include "services/automation_service_impl.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <utility>

namespace {

// The platform drops keyboard events from a process the user has not trusted for accessibility
// without telling the poster, so the call would report a paste that never happens.
constexpr char kNotTrusted[] =
    "Paste needs the accessibility permission: Ondrel is not trusted to post keyboard events.";

// Posts one V key event with Command as its only modifier. A new event carries the modifier keys
// the user holds at this moment; replacing them keeps a held Shift or Option out of the shortcut.
// An event the platform cannot create is skipped.
void PostCommandV(bool key_down) {
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, key_down);
  if (event == nullptr) return;
  CGEventSetFlags(event, kCGEventFlagMaskCommand);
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
  PostCommandV(true);
  PostCommandV(false);
  std::move(callback).Complete(google::protobuf::Empty());
}
