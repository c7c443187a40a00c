// RecordingOverlayServiceImpl through the library's exported entry points, after AppMain: Show and
// Hide answer at once and queue their window work, which the test's main thread then runs by
// draining the main queue (or running its run loop while another thread calls). The indicator
// stays on screen while another application is active, and sits at the bottom centre of the
// chosen screen wherever that screen lies.
#include <AppKit/AppKit.h>
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontmost_app.pb.h"
#include "ondrel/kezmora_client.h"
#include "overlay_test_support.h"
#include "recording_overlay.pb.h"
#include "services/recording_overlay_panel.h"
#include "services/recording_overlay_view.h"
#include "simulated_desktop/desktop.h"
#include "standin/main_queue.h"
#include "standin/screens.h"
#include "standin/windows.h"
#include "support/answer_log.h"

namespace {

using kz::testing::Answer;
using kz::testing::InvokeOnce;
using overlay_testing::PoolTest;

// Expected captions for the "listening" and "processing" phases, compared byte for byte with the
// label's string value.
constexpr char kListening[] = "Listening\xE2\x80\xA6";
constexpr char kTranscribing[] = "Transcribing\xE2\x80\xA6";

// Serializes the phase into the request bytes that InvokeOnce hands to Show.
std::string PhaseRequest(const std::string& phase) {
  RecordingOverlayPhase request;
  request.set_phase(phase);
  return request.SerializeAsString();
}

// Fixture shared by the service and placement tests; each test starts with its own pool, an
// emptied answer log and AppMain having run.
class OverlayServiceTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    // Answers of earlier tests, whose call identifiers this test reuses, are not this test's.
    kz::testing::AnswerLog::Take();
    AppMain();
  }

  // Calls Show and checks the answer: an empty reply.
  void Show(const std::string& phase) {
    // The post-increment gives every call in a test a distinct identifier, starting again at 1 in
    // each new fixture instance, which is why SetUp discards older answers.
    Answer answer = InvokeOnce(next_id_++, "RecordingOverlayService", "Show", PhaseRequest(phase));
    EXPECT_TRUE(answer.replied) << answer.payload;
    // Show answers with an empty payload at once; its window work is only queued, so checks on the
    // panel must drain the queue first.
    EXPECT_EQ(answer.payload, "");
  }

  void Hide() {
    Answer answer = InvokeOnce(next_id_++, "RecordingOverlayService", "Hide", "");
    EXPECT_TRUE(answer.replied) << answer.payload;
    EXPECT_EQ(answer.payload, "");
  }

  uint64_t next_id_ = 1;
};

// The indicator's panel, when it has been created.
RecordingOverlayPanel* Panel() {
  // Searches all windows, not only on-screen ones, so a hidden panel is still found; the first
  // RecordingOverlayPanel wins.
  for (NSWindow* window : standin::AllWindows()) {
    if (auto* panel = dynamic_cast<RecordingOverlayPanel*>(window)) return panel;
  }
  return nullptr;
}

std::string Caption(NSWindow* window) {
  auto* view = dynamic_cast<RecordingOverlayView*>(window->contentView());
  // Returns a marker string instead of dereferencing, so a wrong content view fails the comparison
  // rather than crashing.
  if (view == nullptr) return "<no indicator view>";
  // The label is taken to be the content view's first subview.
  auto* label = static_cast<NSTextField*>(view->subviews()->firstObject());
  return std::string(label->stringValue()->view());
}

std::vector<std::string> PulseKeys(NSWindow* window) {
  // The dot is the first sublayer of the content view's layer, the same layer the render test
  // reads the pulse from.
  auto* dot = static_cast<CALayer*>(window->contentView()->layer()->sublayers()->firstObject());
  std::vector<std::string> keys;
  // A null key array yields an empty vector, which is what the "processing" phase is expected to
  // produce.
  if (NSArray* array = dot->animationKeys()) {
    for (NSUInteger i = 0; i < array->count(); ++i) {
      keys.emplace_back(static_cast<NSString*>(array->objectAtIndex(i))->view());
    }
  }
  return keys;
}

// Runs in a new process, because the panel is created once per process and an earlier test would
// already have made it.
TEST_F(OverlayServiceTest, ShowAnswersBeforeItsTaskPutsThePanelOnScreen) {
  // In a process that has no panel yet, to see the first Show create it.
  overlay_testing::ExpectInNewProcess([&] {
    overlay_testing::ArrangeLaptopScreen();
    Show("listening");
    EXPECT_EQ(Panel(), nullptr) << "nothing runs before the main thread drains the queue";
    EXPECT_TRUE(standin::OnScreenWindows().empty());
    // One Show queues exactly one main-queue task.
    EXPECT_EQ(standin::PendingMainQueueTasks(), 1u);

    EXPECT_EQ(standin::DrainMainQueue(), 1u);
    RecordingOverlayPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(standin::OnScreenWindows(), std::vector<NSWindow*>{panel});
    EXPECT_EQ(Caption(panel), kListening);
    EXPECT_EQ(PulseKeys(panel), (std::vector<std::string>{"pulse-opacity", "pulse-radius"}));

    Show("processing");
    EXPECT_EQ(Caption(panel), kListening);
    standin::DrainMainQueue();
    EXPECT_EQ(Caption(panel), kTranscribing);
    // Switching to "processing" removes both pulse animations from the dot.
    EXPECT_EQ(PulseKeys(panel), std::vector<std::string>{});

    Hide();
    // Hide has already answered, yet the panel stays visible until its queued task runs.
    EXPECT_TRUE(panel->isVisible()) << "Hide's task has not run yet";
    standin::DrainMainQueue();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(standin::OnScreenWindows().empty());
  });
}

TEST_F(OverlayServiceTest, PanelIsAClickThroughFloatingClearPanel) {
  overlay_testing::ArrangeLaptopScreen();
  Show("listening");
  standin::DrainMainQueue();
  RecordingOverlayPanel* panel = Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->creation().style_mask, 0x80u);
  EXPECT_EQ(panel->creation().backing, 2u);
  EXPECT_FALSE(panel->creation().defer);
  EXPECT_EQ(panel->styleMask(), NSWindowStyleMaskNonactivatingPanel);
  EXPECT_EQ(panel->level(), 3);
  EXPECT_EQ(panel->collectionBehavior(), 0x51u);
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_FALSE(panel->hasShadow());
  EXPECT_TRUE(panel->ignoresMouseEvents());
  // Starting every channel at 1 means an unset alpha would fail the clear-background check.
  CGFloat r = 1, g = 1, b = 1, a = 1;
  panel->backgroundColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ(a, 0) << "clear background";
  ASSERT_NE(dynamic_cast<RecordingOverlayView*>(panel->contentView()), nullptr);
  EXPECT_EQ(panel->contentView()->frame(), CGRectMake(0, 0, 148, 36));
}

TEST_F(OverlayServiceTest, HideBeforeAnyShowChangesNothing) {
  // In a process that has no panel yet.
  overlay_testing::ExpectInNewProcess([&] {
    overlay_testing::ArrangeLaptopScreen();
    Hide();
    // Hide still queues a task when there is no panel; running it creates no window.
    EXPECT_EQ(standin::DrainMainQueue(), 1u);
    EXPECT_TRUE(standin::AllWindows().empty());
    EXPECT_TRUE(standin::OnScreenWindows().empty());
  });
}

TEST_F(OverlayServiceTest, ShowTwiceKeepsOnePanelAndOrdersItFrontAgain) {
  overlay_testing::ArrangeLaptopScreen();
  Show("listening");
  Show("processing");
  // Two Shows queue two tasks but share one panel; the caption is the last phase's.
  EXPECT_EQ(standin::DrainMainQueue(), 2u);
  EXPECT_EQ(standin::AllWindows().size(), 1u);
  RecordingOverlayPanel* panel = Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Caption(panel), kTranscribing);

  // Another window ordered front above it at the same level; Show brings the panel back in front.
  auto* other = NSAutorelease(new NSWindow());
  // A floating-level window ordered front regardless goes in front of the panel, giving Show
  // something to reorder against.
  other->initWithContentRect(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskBorderless,
                             NSBackingStoreBuffered, NO, nullptr);
  other->setLevel(NSFloatingWindowLevel);
  other->orderFrontRegardless();
  EXPECT_EQ(standin::OnScreenWindows().front(), other);
  Show("listening");
  standin::DrainMainQueue();
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{panel, other}));
  EXPECT_EQ(standin::AllWindows().size(), 2u);
  // Taken off screen so it does not remain in front for later tests in this process.
  other->orderOut(nullptr);
}

TEST_F(OverlayServiceTest, ShowHideShowBringsBackTheSamePanelWhereItWas) {
  overlay_testing::ArrangeLaptopScreen();
  Show("listening");
  standin::DrainMainQueue();
  RecordingOverlayPanel* panel = Panel();
  ASSERT_NE(panel, nullptr);
  NSView* view = panel->contentView();
  // Captured before Hide, to prove the second Show reuses the frame rather than placing the panel
  // again.
  const CGRect frame = panel->frame();

  Hide();
  standin::DrainMainQueue();
  // The screens change while it is hidden; the indicator keeps its place.
  standin::ArrangeScreens({standin::ScreenWithBars(CGRectMake(0, 0, 2560, 1440), 24, 0)});
  Show("processing");
  standin::DrainMainQueue();
  EXPECT_EQ(Panel(), panel);
  EXPECT_EQ(panel->contentView(), view);
  EXPECT_EQ(panel->frame(), frame);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(Caption(panel), kTranscribing);
}

TEST_F(OverlayServiceTest, ShowingNeverTakesTheKeyboardFromTheFrontmostApplication) {
  overlay_testing::ArrangeLaptopScreen();
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::FocusApplication(editor);
  Show("listening");
  Show("processing");
  standin::DrainMainQueue();
  ASSERT_NE(Panel(), nullptr);
  EXPECT_TRUE(Panel()->isVisible());
  // Showing makes no window key or main, so the editor keeps the keyboard.
  EXPECT_EQ(standin::KeyWindow(), nullptr);
  EXPECT_EQ(standin::MainWindow(), nullptr);
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), editor);
}

TEST_F(OverlayServiceTest, TheTaskKeepsItsOwnCopyOfThePhase) {
  overlay_testing::ArrangeLaptopScreen();
  auto request = std::make_unique<std::string>(PhaseRequest("processing"));
  Answer answer = InvokeOnce(1, "RecordingOverlayService", "Show", *request);
  EXPECT_TRUE(answer.replied);
  // The request's bytes and the decoded message are gone before the task runs.
  request->assign(request->size(), 'x');
  request.reset();
  standin::DrainMainQueue();
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Caption(Panel()), kTranscribing);
}

TEST_F(OverlayServiceTest, APhaseWithANulByteIsNotProcessing) {
  overlay_testing::ArrangeLaptopScreen();
  // The length 12 keeps the NUL and the trailing "x", so the phase is not equal to "processing"
  // and falls back to listening, with both pulse animations.
  Show(std::string("processing\0x", 12));
  standin::DrainMainQueue();
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Caption(Panel()), kListening);
  EXPECT_EQ(PulseKeys(Panel()).size(), 2u);
}

TEST_F(OverlayServiceTest, CallsFromAnotherThreadTakeEffectOnTheMainThreadInOrder) {
  overlay_testing::ArrangeLaptopScreen();
  // Five calls from a second thread; each answers without waiting for the main thread, which is
  // only running its run loop.
  std::thread caller([&] {
    uint64_t id = 100;
    auto call = [&](const char* method, const std::string& payload) {
      Answer answer = InvokeOnce(id++, "RecordingOverlayService", method, payload);
      EXPECT_TRUE(answer.replied);
    };
    call("Show", PhaseRequest("listening"));
    call("Hide", "");
    call("Show", PhaseRequest("processing"));
    call("Hide", "");
    call("Show", PhaseRequest("processing"));
    // Queued by the same thread after the last call, so it runs after every task those calls
    // queued and the final state is the last Show's.
    dispatch_async(dispatch_get_main_queue(), [] { standin::StopMainRunLoop(); });
  });
  EXPECT_TRUE(standin::RunMainRunLoop(std::chrono::seconds(10)));
  caller.join();
  RecordingOverlayPanel* panel = Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(Caption(panel), kTranscribing);
  EXPECT_EQ(standin::AllWindows().size(), 1u);
}

TEST_F(OverlayServiceTest, TheIndicatorStaysOnScreenWhileAnotherApplicationIsActive) {
  overlay_testing::ArrangeLaptopScreen();
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  struct Case {
    const char* label;
    std::function<void()> activate_editor;
  };
  // Starts well above next_id_ so restore calls do not reuse the identifiers of this test's Show
  // and Hide calls.
  uint64_t id = 500;
  const Case cases[] = {
      {"the user clicks another application", [&] { simulated_desktop::FocusApplication(editor); }},
      {"Ondrel restores the application it remembered",
       [&] {
         AppSnapshot snapshot;
         snapshot.set_bundle_id("com.example.editor");
         snapshot.set_process_id(editor);
         EXPECT_TRUE(InvokeOnce(id++, "FrontmostAppService", "RestoreFrontmostApp",
                                snapshot.SerializeAsString())
                         .replied);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The user works in Ondrel's window and starts dictating.
    simulated_desktop::ActivateHostApplication();
    Show("listening");
    standin::DrainMainQueue();
    ASSERT_NE(Panel(), nullptr);
    // The panel must not hide itself when the host application stops being active.
    EXPECT_FALSE(Panel()->hidesOnDeactivate());

    c.activate_editor();
    standin::DrainMainQueue();
    EXPECT_EQ(simulated_desktop::FrontmostApplication(), editor);
    EXPECT_FALSE(simulated_desktop::IsHostApplicationActive());
    EXPECT_TRUE(Panel()->isVisible()) << "the indicator shows while the user works elsewhere";
    EXPECT_EQ(standin::OnScreenWindows(), std::vector<NSWindow*>{Panel()});
    // Hidden at the end of each case so the next case's Show puts it back on screen.
    Hide();
    standin::DrainMainQueue();
  }
}

// Placement, decided when the panel is created. Each case in a new process: the panel is created
// once per process.
struct Placement {
  const char* label;
  std::vector<standin::ScreenSpec> screens;
  // Index into `screens` of the screen made main; nullopt leaves no main screen.
  std::optional<size_t> main_screen;
  CGRect frame;                         // where the panel is, in desktop coordinates
  std::optional<size_t> screen_passed;  // index into `screens`; nullopt: none
};

// Lets gtest print a failing parameter by its label.
void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.label; }

class OverlayPlacementTest : public OverlayServiceTest,
                             public ::testing::WithParamInterface<Placement> {};

TEST_P(OverlayPlacementTest, PanelSitsAtTheBottomCentreOfTheChosenScreen) {
  // A new process per case, because placement is decided only when the panel is created.
  overlay_testing::ExpectInNewProcess([&] {
    const Placement& p = GetParam();
    standin::ArrangeScreens(p.screens, p.main_screen);
    Show("listening");
    standin::DrainMainQueue();
    RecordingOverlayPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), p.frame);
    NSScreen* expected = nullptr;
    // Resolved by index among the screens ArrangeScreens set up, in the order given.
    if (p.screen_passed)
      expected = static_cast<NSScreen*>(NSScreen::screens()->objectAtIndex(*p.screen_passed));
    EXPECT_EQ(panel->creation().screen, expected);
    if (expected != nullptr) {
      EXPECT_EQ(panel->screen(), expected) << "the panel lies on the screen it was made for";
      // Given relative to the screen it was made on.
      const CGPoint origin = expected->frame().origin;
      // For MainScreenIsASecondOneOnTheLeft the frame is (-1354, -190) and the screen origin
      // (-2560, -270), so the content rect is expected at (1206, 80).
      EXPECT_EQ(panel->creation().content_rect,
                CGRectMake(p.frame.origin.x - origin.x, p.frame.origin.y - origin.y, 148, 36));
    } else {
      // With no screen passed, the content rect is expected in desktop coordinates, equal to the
      // frame.
      EXPECT_EQ(panel->creation().content_rect, p.frame);
    }
  });
}

const CGRect kLaptop = CGRectMake(0, 0, 1440, 900);
// Laptop with a 24-point menu bar and a 70-point Dock: centre 720 - 74 = 646, and 70 + 20 = 90,
// giving OneScreen's (646, 90).
const standin::ScreenSpec kLaptopScreen = standin::ScreenWithBars(kLaptop, 24, 70);
// A second display beside, above or below the laptop's, with its own menu bar and Dock.
standin::ScreenSpec Monitor(CGFloat x, CGFloat y) {
  // A 2560 by 1440 monitor with a 25-point menu bar and a 60-point Dock, at (x, y) in desktop
  // coordinates.
  return standin::ScreenWithBars(CGRectMake(x, y, 2560, 1440), 25, 60);
}
// Bottom centre of a 2560-point monitor at (x, y): 20 above its 60-point Dock.
CGRect OnMonitor(CGFloat x, CGFloat y) { return CGRectMake(x + 1280 - 74, y + 60 + 20, 148, 36); }

// NoDock puts y at 0 + 20; DockOnTheLeft keeps x at 646 although the visible frame starts at 80;
// NoMainScreenTakesTheFirst gives (-1034, 170); NoScreenAtAll is expected at (646, 20).
const Placement kPlacements[] = {
    {"OneScreen", {kLaptopScreen}, 0, CGRectMake(646, 90, 148, 36), 0},
    {"NoDock", {standin::ScreenWithBars(kLaptop, 24, 0)}, 0, CGRectMake(646, 20, 148, 36), 0},
    // x from the full frame, y from the visible one.
    {"DockOnTheLeft",
     {{kLaptop, CGRectMake(80, 0, 1360, 876)}},
     0,
     CGRectMake(646, 20, 148, 36),
     0},
    {"MainScreenIsASecondOneOnTheLeft",
     {kLaptopScreen, Monitor(-2560, -270)},
     1,
     OnMonitor(-2560, -270),
     1},
    {"MainScreenIsASecondOneOnTheRight",
     {kLaptopScreen, Monitor(1440, -200)},
     1,
     OnMonitor(1440, -200),
     1},
    {"MainScreenIsASecondOneAbove",
     {kLaptopScreen, Monitor(-560, 900)},
     1,
     OnMonitor(-560, 900),
     1},
    {"MainScreenIsASecondOneBelow",
     {kLaptopScreen, Monitor(300, -1440)},
     1,
     OnMonitor(300, -1440),
     1},
    {"NoMainScreenTakesTheFirst",
     {standin::ScreenWithBars(CGRectMake(-1920, 100, 1920, 1080), 24, 50), kLaptopScreen},
     std::nullopt,
     CGRectMake(-1920 + 960 - 74, 100 + 50 + 20, 148, 36),
     0},
    {"NoScreenAtAll", {}, std::nullopt, CGRectMake(646, 20, 148, 36), std::nullopt},
};

// The label becomes the test name suffix, so each label must be unique and a valid test name.
std::string PlacementName(const ::testing::TestParamInfo<Placement>& param) {
  return param.param.label;
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayPlacementTest, ::testing::ValuesIn(kPlacements),
                         PlacementName);

}  // namespace
