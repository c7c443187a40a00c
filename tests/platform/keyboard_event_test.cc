// Keyboard events: what a new event carries, how posting reaches the input stream and, a turn of
// the main run loop later, the application focused then; that a process not trusted for
// accessibility posts nothing; and that an event lives until it is released.
#include <ApplicationServices/ApplicationServices.h>
#include <HIToolbox/Events.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "standin/desktop.h"
#include "standin/main_queue.h"
#include "standin/objects.h"
#include "standin/platform_test.h"
#include "standin/privacy.h"

namespace {

// Creates, optionally re-flags, posts and releases one event.
void PostKey(CGKeyCode key, bool down, std::optional<CGEventFlags> flags = std::nullopt) {
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, key, down);
  ASSERT_NE(event, nullptr);
  if (flags) CGEventSetFlags(event, *flags);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

std::vector<std::string> DescribedStream() {
  std::vector<std::string> lines;
  for (const standin::InputEvent& event : standin::InputStream()) {
    lines.push_back(standin::Describe(event));
  }
  return lines;
}

void Trust(bool trusted) {
  standin::SetPermissionState(
      standin::Permission::kAccessibility,
      trusted ? standin::PermissionState::kGranted : standin::PermissionState::kDenied);
}

// A process the user trusted for accessibility, whose events the window server delivers.
class KeyboardEventTest : public standin::PlatformTest {
 protected:
  void SetUp() override { Trust(true); }
};

TEST_F(KeyboardEventTest, TrustFollowsTheAccessibilityPermission) {
  struct Case {
    standin::PermissionState state;
    bool trusted;
  };
  const Case cases[] = {{standin::PermissionState::kGranted, true},
                        {standin::PermissionState::kDenied, false},
                        {standin::PermissionState::kNotDetermined, false}};
  for (const Case& c : cases) {
    standin::SetPermissionState(standin::Permission::kAccessibility, c.state);
    EXPECT_EQ(AXIsProcessTrusted(), c.trusted);
  }
}

TEST_F(KeyboardEventTest, EventsOfAnUntrustedProcessAreDroppedSilently) {
  const pid_t editor = standin::LaunchApplication({"com.example.editor", "Editor"});
  standin::FocusApplication(editor);
  standin::SetClipboardText("clip");
  Trust(false);
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  EXPECT_EQ(standin::PendingDesktopWork(), 0u) << "nothing for the window server to deliver";
  standin::DrainMainQueue();
  // Trusted again, the dropped event does not come back.
  Trust(true);
  standin::DrainMainQueue();
  EXPECT_EQ(standin::DocumentText(editor), "");
  EXPECT_EQ(
      DescribedStream(),
      std::vector<std::string>{
          "keyDown 9 flags=0x00100000 dropped: the process is not trusted for accessibility"});
}

TEST_F(KeyboardEventTest, AnEventReachesTheApplicationFocusedWhenItIsDelivered) {
  const pid_t editor = standin::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = standin::LaunchApplication({"com.example.other", "Other"});
  standin::FocusApplication(editor);
  standin::SetClipboardText("clip");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  EXPECT_EQ(DescribedStream(),
            std::vector<std::string>{"keyDown 9 flags=0x00100000 -> not delivered yet"});
  EXPECT_EQ(standin::PendingDesktopWork(), 1u);
  // The user switches applications before the window server gets to the event.
  standin::FocusApplication(other);
  EXPECT_EQ(standin::DrainMainQueue(), 1u);
  EXPECT_EQ(standin::PendingDesktopWork(), 0u);
  EXPECT_EQ(standin::DocumentText(editor), "");
  EXPECT_EQ(standin::DocumentText(other), "clip");
  EXPECT_EQ(DescribedStream(), std::vector<std::string>{"keyDown 9 flags=0x00100000 -> 1002"});
}

TEST_F(KeyboardEventTest, NewEventCarriesTheHeldModifiersUntilItsFlagsAreSet) {
  standin::HoldModifierKeys(kCGEventFlagMaskShift | kCGEventFlagMaskAlternate);
  PostKey(kVK_ANSI_V, true);
  PostKey(kVK_ANSI_V, false, kCGEventFlagMaskCommand);
  standin::HoldModifierKeys(0);
  PostKey(kVK_ANSI_V, true);
  standin::DrainMainQueue();

  EXPECT_EQ(DescribedStream(), (std::vector<std::string>{
                                   "keyDown 9 flags=0x000a0000 -> none",
                                   "keyUp 9 flags=0x00100000 -> none",
                                   "keyDown 9 flags=0x00000000 -> none",
                               }));
}

TEST_F(KeyboardEventTest, PostedEventReachesTheFrontmostApplication) {
  const pid_t editor = standin::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = standin::LaunchApplication({"com.example.other", "Other"});
  standin::FocusApplication(other);
  PostKey(kVK_ANSI_V, true);
  standin::DrainMainQueue();
  standin::FocusApplication(editor);
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, false);
  CGEventPost(kCGSessionEventTap, event);
  CFRelease(event);
  standin::DrainMainQueue();

  const std::vector<standin::InputEvent> expected = {
      {kCGEventKeyDown, kVK_ANSI_V, 0, kCGHIDEventTap, other},
      {kCGEventKeyUp, kVK_ANSI_V, 0, kCGSessionEventTap, editor},
  };
  EXPECT_EQ(standin::InputStream(), expected);
}

TEST_F(KeyboardEventTest, ApplicationPastesOnCommandVKeyDownOnly) {
  struct Case {
    const char* label;
    CGKeyCode key;
    bool down;
    CGEventFlags flags;
    bool pastes;
  };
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
    standin::ResetDesktop();
    const pid_t editor = standin::LaunchApplication({"com.example.editor", "Editor"});
    standin::FocusApplication(editor);
    standin::SetClipboardText("clip");
    PostKey(c.key, c.down, c.flags);
    standin::DrainMainQueue();
    EXPECT_EQ(standin::DocumentText(editor), c.pastes ? "clip" : "");
  }
}

TEST_F(KeyboardEventTest, PasteGoesOnlyToTheFocusedApplicationAndAppends) {
  const pid_t editor = standin::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = standin::LaunchApplication({"com.example.other", "Other"});
  standin::FocusApplication(editor);
  standin::SetClipboardText("ab");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  standin::DrainMainQueue();
  standin::SetClipboardText("cd");
  PostKey(kVK_ANSI_V, true, kCGEventFlagMaskCommand);
  standin::DrainMainQueue();
  EXPECT_EQ(standin::DocumentText(editor), "abcd");
  EXPECT_EQ(standin::DocumentText(other), "");
}

TEST_F(KeyboardEventTest, EventStaysAliveUntilReleased) {
  const long before = standin::LiveObjectCount();
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true);
  CGEventPost(kCGHIDEventTap, event);
  EXPECT_EQ(standin::LiveObjectCount(), before + 1);
  CFRelease(event);
  EXPECT_EQ(standin::LiveObjectCount(), before);
}

TEST_F(KeyboardEventTest, ArrangedCreationFailuresReturnNullAndNullEventsAreIgnored) {
  standin::FailNextEventCreations(2);
  EXPECT_EQ(CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true), nullptr);
  EXPECT_EQ(CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, false), nullptr);
  CGEventSetFlags(nullptr, kCGEventFlagMaskCommand);
  CGEventPost(kCGHIDEventTap, nullptr);
  EXPECT_TRUE(standin::InputStream().empty());

  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_V, true);
  EXPECT_NE(event, nullptr);
  CFRelease(event);
}

TEST_F(KeyboardEventTest, ResetEmptiesTheInputStreamAndReleasesHeldKeys) {
  standin::HoldModifierKeys(kCGEventFlagMaskShift);
  PostKey(kVK_ANSI_V, true);
  standin::ResetDesktop();
  EXPECT_TRUE(standin::InputStream().empty());
  EXPECT_EQ(standin::PendingDesktopWork(), 0u);
  EXPECT_EQ(standin::HeldModifierKeys(), 0u);
  standin::DrainMainQueue();  // the turn queued for the forgotten event finds nothing to do
  EXPECT_TRUE(standin::InputStream().empty());
}

}  // namespace
