// AutomationService.Paste through `invoke`: the keystroke it posts, what the application focused
// when the window server delivers it makes of it, its reply, and its rejection while the process is
// not trusted for accessibility.
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/desktop_service_test.h"

namespace kz::testing {
namespace {

// Turns each event in the simulated input stream into one line of text, in stream order, so that a
// failed comparison prints readable events instead of raw structs.
std::vector<std::string> DescribedStream() {
  std::vector<std::string> lines;
  for (const simulated_desktop::InputEvent& event : simulated_desktop::InputStream()) {
    lines.push_back(simulated_desktop::Describe(event));
  }
  return lines;
}

using PasteTest = DesktopServiceTest;

// Each case resets the desktop, holds that case's modifiers and calls Paste. It then expects an
// empty reply and exactly one key-down and one key-up of key code 9, with the same flags value and
// tap in every case, so no held modifier shows in the posted flags.
TEST_F(PasteTest, PostsCommandVDownThenUpWithCommandAloneWhateverIsHeld) {
  struct Case {
    const char* label;
    CGEventFlags held;
    std::string request;
  };
  // Only the last case sends non-empty request bytes, and it expects the same reply and the same
  // two events as the others.
  const Case cases[] = {
      {"nothing held", 0, ""},
      {"Shift held", kCGEventFlagMaskShift, ""},
      {"Option held", kCGEventFlagMaskAlternate, ""},
      {"Control held", kCGEventFlagMaskControl, ""},
      {"Caps Lock on", kCGEventFlagMaskAlphaShift, ""},
      {"every modifier held",
       kCGEventFlagMaskAlphaShift | kCGEventFlagMaskShift | kCGEventFlagMaskControl |
           kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand,
       ""},
      {"request with an unknown field", kCGEventFlagMaskShift, std::string("\x08\x01", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Resetting first means each comparison sees only this case's two events, and no modifier from
    // the previous case is still held.
    simulated_desktop::ResetDesktop();
    simulated_desktop::HoldModifierKeys(c.held);

    Answer answer = Call("AutomationService", "Paste", c.request);
    EXPECT_TRUE(answer.replied);
    EXPECT_EQ(answer.payload, "");
    // The stream is compared only after LetTheWindowServerCatchUp returns, so the comparison sees
    // what the window server has processed from the two posted events.
    LetTheWindowServerCatchUp();
    const std::vector<simulated_desktop::InputEvent> expected = {
        {kCGEventKeyDown, 9, 0x00100000, kCGHIDEventTap, 0},
        {kCGEventKeyUp, 9, 0x00100000, kCGHIDEventTap, 0},
    };
    EXPECT_EQ(simulated_desktop::InputStream(), expected);
  }
}

// What the desktop looked like when the reply arrived.
struct AtReply {
  size_t events_posted = 0;
  long live_objects = 0;
  // This starts at 99 rather than 0, so a reply callback that never ran cannot pass as a
  // zero-length reply.
  size_t reply_bytes = 99;
};
// This is a global because the reply callback is a plain function pointer that gets only id, data
// and length, with no slot for test state.
AtReply at_reply;

void RecordDesktopAtReply(uint64_t /*id*/, const char* /*data*/, size_t len) {
  at_reply = {simulated_desktop::InputStream().size(), standin::LiveObjectCount(), len};
}

// invoke is called directly, and at_reply is read as soon as it returns. The test therefore
// expects the reply to have arrived by then, after both events were posted and every object the
// call made was released, so the live count equals the count before.
TEST_F(PasteTest, RepliesOnlyAfterBothEventsArePostedAndReleased) {
  const long live_before = standin::LiveObjectCount();
  ::invoke(1, "AutomationService", "Paste", nullptr, 0, &RecordDesktopAtReply, &AnswerLog::Reject);
  EXPECT_EQ(at_reply.events_posted, 2u);
  EXPECT_EQ(at_reply.live_objects, live_before);
  EXPECT_EQ(at_reply.reply_bytes, 0u);
  // A count of 0 means the Reject callback passed to invoke was never called.
  EXPECT_EQ(AnswerLog::Count(), 0u);  // no rejection
}

// Two applications run and only the first is focused. Only its document should get the clipboard
// text, the clipboard should keep that text, and the clipboard should be read exactly once.
TEST_F(PasteTest, FocusedApplicationPastesTheClipboard) {
  const pid_t notes = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
  const pid_t mail = simulated_desktop::LaunchApplication({"com.example.mail", "Mail"});
  simulated_desktop::FocusApplication(notes);
  simulated_desktop::SetClipboardText("Hello, Ondrel");
  // A held Shift would turn the shortcut into another one, had it leaked into the events.
  simulated_desktop::HoldModifierKeys(kCGEventFlagMaskShift);

  Answer answer = Call("AutomationService", "Paste");
  EXPECT_TRUE(answer.replied);
  EXPECT_EQ(answer.payload, "");
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::DocumentText(notes), "Hello, Ondrel");
  EXPECT_EQ(simulated_desktop::DocumentText(mail), "");
  EXPECT_EQ(simulated_desktop::ClipboardText(), "Hello, Ondrel");
  EXPECT_EQ(simulated_desktop::ClipboardReads(), 1u) << "the paste fetched the clipboard once";
  EXPECT_EQ(DescribedStream(), (std::vector<std::string>{
                                   "keyDown 9 flags=0x00100000 -> 1001",
                                   "keyUp 9 flags=0x00100000 -> 1001",
                               }));
}

// FailNextEventCreations(1) makes only the first event creation fail, and 2 makes both fail.
// Either way the call is rejected with the same text, nothing reaches the stream, and the live
// object count returns to its starting value.
TEST_F(PasteTest, AKeystrokeThePlatformCannotMakeIsNotPostedAndTheCallIsRejected) {
  struct Case {
    const char* label;
    int failures;
  };
  const Case cases[] = {
      {"key down not created", 1},
      {"neither created", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    simulated_desktop::ResetDesktop();
    const long live_before = standin::LiveObjectCount();
    simulated_desktop::FailNextEventCreations(c.failures);
    Answer answer = Call("AutomationService", "Paste");
    EXPECT_FALSE(answer.replied);
    EXPECT_EQ(answer.payload,
              "Paste could not post the keystroke: the desktop takes no keyboard input.");
    LetTheWindowServerCatchUp();
    EXPECT_TRUE(DescribedStream().empty());
    EXPECT_EQ(standin::LiveObjectCount(), live_before);  // the event that was made is released
  }
}

// Four threads make 25 Paste calls each, 100 in all. Call ids are 1000*(t+1)+i, so thread 0 uses
// 1000..1024 and thread 3 uses 4000..4024, and no two calls share an id.
TEST_F(PasteTest, ConcurrentCallsPostOneKeystrokeEach) {
  const pid_t notes = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
  simulated_desktop::FocusApplication(notes);
  simulated_desktop::SetClipboardText("x");
  const long live_before = standin::LiveObjectCount();
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        InvokeOnce(1000 * (t + 1) + i, "AutomationService", "Paste", "");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  LetTheWindowServerCatchUp();

  // Each call posts two events, so the count is 2 × 4 × 25 = 200. Fewer would mean a lost
  // keystroke and more a doubled one; the document must also hold exactly 100 'x'.
  EXPECT_EQ(simulated_desktop::InputStream().size(), 2u * kThreads * kCallsPerThread);
  EXPECT_EQ(simulated_desktop::DocumentText(notes), std::string(kThreads * kCallsPerThread, 'x'));
  EXPECT_EQ(standin::LiveObjectCount(), live_before);
}

// Paste is tried in both the denied and the not-determined accessibility states. Each time it is
// rejected with the permission text, posts nothing and leaves the document empty; after the
// permission is granted, the same call pastes.
TEST_F(PasteTest, AProcessNotTrustedForAccessibilityIsRejectedAndPostsNothing) {
  const pid_t notes = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
  simulated_desktop::FocusApplication(notes);
  simulated_desktop::SetClipboardText("Hello, Ondrel");
  for (const standin::PermissionState state :
       {standin::PermissionState::kDenied, standin::PermissionState::kNotDetermined}) {
    standin::SetPermissionState(standin::Permission::kAccessibility, state);
    Answer answer = Call("AutomationService", "Paste");
    EXPECT_FALSE(answer.replied);
    EXPECT_EQ(answer.payload,
              "Paste needs the accessibility permission: Ondrel is not trusted to post keyboard "
              "events.");
    LetTheWindowServerCatchUp();
    EXPECT_TRUE(simulated_desktop::InputStream().empty())
        << "nothing posted, so nothing dropped either";
    EXPECT_EQ(simulated_desktop::DocumentText(notes), "");
  }

  // Once the user trusts Ondrel, the same call pastes.
  standin::SetPermissionState(standin::Permission::kAccessibility,
                              standin::PermissionState::kGranted);
  EXPECT_TRUE(Call("AutomationService", "Paste").replied);
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::DocumentText(notes), "Hello, Ondrel");
}

}  // namespace
}  // namespace kz::testing
