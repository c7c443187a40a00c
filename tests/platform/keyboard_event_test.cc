// Keyboard events: what a new event carries, how posting reaches the input stream and, a turn of
// the main run loop later, the application focused then; that a process not trusted for
// accessibility posts nothing; and that an event lives until it is released.
#include <ApplicationServices/ApplicationServices.h>
#include <HIToolbox/Events.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "simulated_desktop/desktop.h"
#include "standin/main_queue.h"
#include "standin/objects.h"
#include "standin/platform_test.h"
#include "standin/privacy.h"

namespace {

// Creates, optionally re-flags, posts and releases one event.
void PostKey(CGKeyCode key, bool down, std::optional<CGEventFlags> flags = std::nullopt) {
  // The new event has a null source and starts with whatever modifier keys the simulated desktop
  // holds (see NewEventCarriesTheHeldModifiersUntilItsFlagsAreSet). ASSERT_NE inside a void helper
  // returns from PostKey only, so after a failed creation the calling test keeps running with
  // nothing posted.
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, key, down);
  ASSERT_NE(event, nullptr);
  // Setting flags replaces the held modifiers instead of adding to them: with Shift and Option
  // held, a Command re-flagged event carries 0x00100000 alone.
  if (flags) CGEventSetFlags(event, *flags);
  // Posting only records the event and queues its delivery for a later turn of the main queue; the
  // recipient is chosen at that turn, not here.
  CGEventPost(kCGHIDEventTap, event);
  // Posting keeps no reference of its own, so this release is what brings the live-object count
  // back (EventStaysAliveUntilReleased checks exactly this).
  CFRelease(event);
}

// Turns each recorded input event into one text line, so expectations compare strings and a
// failure prints readable differences.
std::vector<std::string> DescribedStream() {
  std::vector<std::string> lines;
  for (const simulated_desktop::InputEvent& event : simulated_desktop::InputStream()) {
    lines.push_back(simulated_desktop::Describe(event));
  }
  return lines;
}

// Untrusted is written as denied; the first test shows that not determined is equally untrusted.
void Trust(bool trusted) {
  standin::SetPermissionState(
      standin::Permission::kAccessibility,
      trusted ? standin::PermissionState::kGranted : standin::PermissionState::kDenied);
}

// A process the user trusted for accessibility, whose events the window server delivers.
class KeyboardEventTest : public standin::PlatformTest {
 protected:
  // Every test starts trusted; a test that needs an untrusted process calls Trust(false) after its
  // setup.
  void SetUp() override { Trust(true); }
};

TEST_F(KeyboardEventTest, TrustFollowsTheAccessibilityPermission) {
  struct Case {
    standin::PermissionState state;
    bool trusted;
  };
  // Only granted makes AXIsProcessTrusted true; denied and not determined both give false.
  const Case cases[] = {{standin::PermissionState::kGranted, true},
                        {standin::PermissionState::kDenied, false},
                        {standin::PermissionState::kNotDetermined, false}};
  for (const Case& c : cases) {
    standin::SetPermissionState(standin::Permission::kAccessibility, c.state);
    EXPECT_EQ(AXIsProcessTrusted(), c.trusted);
  }
}

TEST_F(KeyboardEventTest, EventsOfAnUntrustedProcessAreDroppedSilently) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::FocusApplication(editor);
  simulated_desktop::SetClipboardText("clip");
  // Trust is withdrawn after focus and clipboard are set, so only the post itself meets the
  // untrusted state.
  Trust(false);
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  // The drop happens at post time: no delivery is queued, unlike the trusted case, which leaves
  // one pending item.
  EXPECT_EQ(simulated_desktop::PendingDesktopWork(), 0u)
      << "nothing for the window server to deliver";
  standin::DrainMainQueue();
  // Trusted again, the dropped event does not come back.
  Trust(true);
  standin::DrainMainQueue();
  // A trusted Command-V here would have pasted "clip"; the document stays empty.
  EXPECT_EQ(simulated_desktop::DocumentText(editor), "");
  // The stream still records the dropped event, with the reason in place of a recipient.
  EXPECT_EQ(
      DescribedStream(),
      std::vector<std::string>{
          "keyDown 9 flags=0x00100000 dropped: the process is not trusted for accessibility"});
}

TEST_F(KeyboardEventTest, AnEventReachesTheApplicationFocusedWhenItIsDelivered) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = simulated_desktop::LaunchApplication({"com.example.other", "Other"});
  simulated_desktop::FocusApplication(editor);
  simulated_desktop::SetClipboardText("clip");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  // Before the main queue turns, the event sits in the stream undelivered and counts as one item
  // of pending desktop work.
  EXPECT_EQ(DescribedStream(),
            std::vector<std::string>{"keyDown 9 flags=0x00100000 -> not delivered yet"});
  EXPECT_EQ(simulated_desktop::PendingDesktopWork(), 1u);
  // The user switches applications before the window server gets to the event.
  simulated_desktop::FocusApplication(other);
  // One turn delivers the event to the application focused now, so the paste lands in the other
  // application and not in the editor that was focused when it was posted.
  EXPECT_EQ(standin::DrainMainQueue(), 1u);
  EXPECT_EQ(simulated_desktop::PendingDesktopWork(), 0u);
  EXPECT_EQ(simulated_desktop::DocumentText(editor), "");
  EXPECT_EQ(simulated_desktop::DocumentText(other), "clip");
  EXPECT_EQ(DescribedStream(), std::vector<std::string>{"keyDown 9 flags=0x00100000 -> 1002"});
}

TEST_F(KeyboardEventTest, NewEventCarriesTheHeldModifiersUntilItsFlagsAreSet) {
  // Shift (0x00020000) and Option (0x00080000) together give the 0x000a0000 that the first
  // key-down carries.
  simulated_desktop::HoldModifierKeys(kCGEventFlagMaskShift | kCGEventFlagMaskAlternate);
  PostKey(kVK_ANSI_V, true);
  PostKey(kVK_ANSI_V, false, kCGEventFlagMaskCommand);
  simulated_desktop::HoldModifierKeys(0);
  // With no modifier held, a fresh event carries flags 0.
  PostKey(kVK_ANSI_V, true);
  standin::DrainMainQueue();

  // "-> none" because no application was launched or focused, so delivery found no recipient.
  EXPECT_EQ(DescribedStream(), (std::vector<std::string>{
                                   "keyDown 9 flags=0x000a0000 -> none",
                                   "keyUp 9 flags=0x00100000 -> none",
                                   "keyDown 9 flags=0x00000000 -> none",
                               }));
}

TEST_F(KeyboardEventTest, PostedEventReachesTheFrontmostApplication) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = simulated_desktop::LaunchApplication({"com.example.other", "Other"});
  simulated_desktop::FocusApplication(other);
  PostKey(kVK_ANSI_V, true);
  standin::DrainMainQueue();
  simulated_desktop::FocusApplication(editor);
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, false);
  // The session tap is recorded as given, separate from the HID tap used for the key-down.
  CGEventPost(kCGSessionEventTap, event);
  CFRelease(event);
  standin::DrainMainQueue();

  // The recipient of each event is the application focused at its delivery: the other one for the
  // first, the editor for the second.
  const std::vector<simulated_desktop::InputEvent> expected = {
      {kCGEventKeyDown, kVK_ANSI_V, 0, kCGHIDEventTap, other},
      {kCGEventKeyUp, kVK_ANSI_V, 0, kCGSessionEventTap, editor},
  };
  EXPECT_EQ(simulated_desktop::InputStream(), expected);
}

TEST_F(KeyboardEventTest, ApplicationPastesOnCommandVKeyDownOnly) {
  struct Case {
    const char* label;
    CGKeyCode key;
    bool down;
    CGEventFlags flags;
    bool pastes;
  };
  // Only V key-down with Command, optionally with Caps Lock, pastes; an added Shift, Option or
  // Control, a key-up, or another key code leaves the document empty.
  const Case cases[] = {
      {"Command-V down", kVK_ANSI_V, true, kCGEventFlagMaskCommand, true},
      {"Command-V with Caps Lock", kVK_ANSI_V, true,
       kCGEventFlagMaskCommand | kCGEventFlagMaskAlphaShift, true},
      {"Command-V up", kVK_ANSI_V, false, kCGEventFlagMaskCommand, false},
      {"plain V", kVK_ANSI_V, true, 0, false},
      {"Command-Shift-V", kVK_ANSI_V, true, kCGEventFlagMaskCommand | kCGEventFlagMaskShift, false},
      {"Command-Option-V", kVK_ANSI_V, true, kCGEventFlagMaskCommand | kCGEventFlagMaskAlternate,
       false},
      {"Command-Control-V", kVK_ANSI_V, true, kCGEventFlagMaskCommand | kCGEventFlagMaskControl,
       false},
      {"Command with another key", 8, true, kCGEventFlagMaskCommand, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty desktop, so one case's paste cannot show up in the next
    // case's document.
    simulated_desktop::ResetDesktop();
    const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
    simulated_desktop::FocusApplication(editor);
    simulated_desktop::SetClipboardText("clip");
    PostKey(c.key, c.down, c.flags);
    standin::DrainMainQueue();
    EXPECT_EQ(simulated_desktop::DocumentText(editor), c.pastes ? "clip" : "");
  }
}

TEST_F(KeyboardEventTest, PasteGoesOnlyToTheFocusedApplicationAndAppends) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = simulated_desktop::LaunchApplication({"com.example.other", "Other"});
  simulated_desktop::FocusApplication(editor);
  simulated_desktop::SetClipboardText("ab");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  standin::DrainMainQueue();
  simulated_desktop::SetClipboardText("cd");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  standin::DrainMainQueue();
  // The second paste appends to the first: "ab" then "cd" gives "abcd".
  EXPECT_EQ(simulated_desktop::DocumentText(editor), "abcd");
  EXPECT_EQ(simulated_desktop::DocumentText(other), "");
}

TEST_F(KeyboardEventTest, EventStaysAliveUntilReleased) {
  const long before = standin::LiveObjectCount();
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true);
  CGEventPost(kCGHIDEventTap, event);
  // After the post the event is still alive, one object above the starting count.
  EXPECT_EQ(standin::LiveObjectCount(), before + 1);
  CFRelease(event);
  // Back to the starting count after the release, so the post held no reference of its own.
  EXPECT_EQ(standin::LiveObjectCount(), before);
}

TEST_F(KeyboardEventTest, ArrangedCreationFailuresReturnNullAndNullEventsAreIgnored) {
  // Exactly the next two creations fail; the third succeeds.
  simulated_desktop::FailNextEventCreations(2);
  EXPECT_EQ(CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true), nullptr);
  EXPECT_EQ(CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, false), nullptr);
  // A null event is ignored by both set-flags and post: nothing reaches the stream.
  CGEventSetFlags(nullptr, kCGEventFlagMaskCommand);
  CGEventPost(kCGHIDEventTap, nullptr);
  EXPECT_TRUE(simulated_desktop::InputStream().empty());

  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true);
  EXPECT_NE(event, nullptr);
  CFRelease(event);
}

TEST_F(KeyboardEventTest, ResetEmptiesTheInputStreamAndReleasesHeldKeys) {
  simulated_desktop::HoldModifierKeys(kCGEventFlagMaskShift);
  PostKey(kVK_ANSI_V, true);
  // Reset comes after the post but before the main queue turns, while the delivery is still
  // queued.
  simulated_desktop::ResetDesktop();
  EXPECT_TRUE(simulated_desktop::InputStream().empty());
  EXPECT_EQ(simulated_desktop::PendingDesktopWork(), 0u);
  EXPECT_EQ(simulated_desktop::HeldModifierKeys(), 0u);
  standin::DrainMainQueue();  // the turn queued for the forgotten event finds nothing to do
  EXPECT_TRUE(simulated_desktop::InputStream().empty());
}

}  // namespace
