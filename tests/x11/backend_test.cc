// The platform's X11 backend in this process: the library's services, called through its entry
// points after AppMain, act on the real desktop. Restore answers once the window is active; the
// indicator is a real window at the bottom centre that pulses while listening and leaves the focus
// where it was; NSScreen reports the primary monitor; a posted Command-V becomes Control-V.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "desktops/desktops.h"
#include "frontmost_app.pb.h"
#include "ondrel/kezmora_client.h"
#include "recording_overlay.pb.h"
#include "standin/main_queue.h"
#include "support/answer_log.h"
#include "test_desktop.h"
#include "x11backend/keystroke.h"
#include "x11desktop/monitor.h"

namespace x11desktop::testing {
namespace {

using kz::testing::Answer;
using kz::testing::InvokeOnce;

// The backend is the process's desktop once installed, for every test of this binary.
class BackendTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    static const bool installed = [] {
      std::string error;
      const bool done = desktops::InstallDesktop("x11", &error);
      EXPECT_TRUE(done) << error;
      AppMain();
      return done;
    }();
    ASSERT_TRUE(installed);
    pool_ = objc_autoreleasePoolPush();
  }
  void TearDown() override {
    Hide();
    objc_autoreleasePoolPop(pool_);
    DesktopTest::TearDown();
  }

  Answer Call(const char* service, const char* method, const std::string& request) {
    return InvokeOnce(next_id_++, service, method, request);
  }
  // Show or Hide, and the window work they queued done.
  void Show(const std::string& phase) {
    RecordingOverlayPhase request;
    request.set_phase(phase);
    EXPECT_TRUE(Call("RecordingOverlayService", "Show", request.SerializeAsString()).replied);
    standin::DrainMainQueue();
  }
  void Hide() {
    EXPECT_TRUE(Call("RecordingOverlayService", "Hide", "").replied);
    standin::DrainMainQueue();
  }
  RestoreResult Restore(const std::string& bundle_id) {
    AppSnapshot snapshot;
    snapshot.set_bundle_id(bundle_id);
    Answer answer =
        Call("FrontmostAppService", "RestoreFrontmostApp", snapshot.SerializeAsString());
    RestoreResult result;
    EXPECT_TRUE(answer.replied && result.ParseFromString(answer.payload)) << answer.payload;
    return result;
  }

  // Pixels per point, from the display's resolution (Xvfb's is about 100 dpi).
  double Scale() { return DisplayDpi(connection()) / 96.0; }
  // Where the indicator's 148 x 36 points are: 20 points above the bottom of the work area.
  Rect IndicatorArea() {
    auto monitor = PrimaryMonitor(connection());
    EXPECT_TRUE(monitor.ok()) << monitor.error();
    const double scale = Scale();
    return BottomCentre(monitor->work_area, static_cast<int>(std::lround(148 * scale)),
                        static_cast<int>(std::lround(36 * scale)),
                        static_cast<int>(std::lround(20 * scale)));
  }
  // The dot's centre is 19 points from the capsule's left end, at half its height.
  bool HasRedDot(const Image& image) {
    const uint32_t dot = image.At(static_cast<int>(19 * Scale()), image.height / 2);
    return Red(dot) > 200 && Green(dot) < 120 && Blue(dot) < 120;
  }

 private:
  static inline uint64_t next_id_ = 1;  // answers are logged by id for the whole process
  void* pool_ = nullptr;
};

TEST_F(BackendTest, RestoreAnswersOnceTheWindowIsActive) {
  Started editor = Start(Mousepad());
  Started other = Start(ZenityEntry());
  ASSERT_NE(editor.window, XCB_NONE);
  ASSERT_NE(other.window, XCB_NONE);
  ASSERT_EQ(*applications().ActiveWindow(), other.window);

  const RestoreResult restored = Restore("org.xfce.mousepad");
  EXPECT_TRUE(restored.success()) << restored.error();
  // No wait: the answer came after the window manager made the editor active.
  EXPECT_EQ(*applications().ActiveWindow(), editor.window);

  const RestoreResult absent = Restore("com.example.absent");
  EXPECT_FALSE(absent.success());
  EXPECT_EQ(absent.error(), "No running application with bundle ID: com.example.absent");
}

TEST_F(BackendTest, TheIndicatorPulsesOnTheRealScreenAndLeavesTheFocus) {
  Started editor = Start(Mousepad());
  ASSERT_NE(editor.window, XCB_NONE);

  Show("listening");
  // Shown by the time its task is done: the backend returns once the server has it on screen.
  auto first = CaptureScreen(connection(), IndicatorArea());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(HasRedDot(*first));
  EXPECT_EQ(*applications().ActiveWindow(), editor.window);

  // The glow pulses: the main queue's frame clock repaints it while the main run loop runs.
  Image later;
  const Deadline deadline = After(kPatience);
  do {
    standin::RunMainRunLoop(std::chrono::milliseconds(20));
    later = *CaptureScreen(connection(), IndicatorArea());
  } while (later.pixels == first->pixels && Clock::now() < deadline);
  EXPECT_NE(later.pixels, first->pixels) << "the glow never changed";
  EXPECT_EQ(*applications().ActiveWindow(), editor.window);

  Hide();
  auto gone = CaptureScreen(connection(), IndicatorArea());
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(HasRedDot(*gone));
}

TEST_F(BackendTest, NSScreenReportsThePrimaryMonitorInPoints) {
  NSScreen* screen = NSScreen::mainScreen();
  ASSERT_NE(screen, nullptr);
  const double scale = Scale();
  EXPECT_DOUBLE_EQ(screen->frame().origin.x, 0);
  EXPECT_DOUBLE_EQ(screen->frame().origin.y, 0);
  EXPECT_DOUBLE_EQ(screen->frame().size.width, 1280 / scale);
  EXPECT_DOUBLE_EQ(screen->frame().size.height, 800 / scale);
  // openbox reserves nothing for panels here.
  EXPECT_DOUBLE_EQ(screen->visibleFrame().size.height, 800 / scale);
}

TEST(KeystrokeTest, CommandVBecomesControlVAndOnlyTheKeyDownIsSent) {
  using x11backend::Chord;
  using x11backend::ChordForEvent;
  EXPECT_EQ(ChordForEvent(kCGEventKeyDown, 9, kCGEventFlagMaskCommand),
            (Chord{{kKeysymControlL}, kKeysymV}));
  EXPECT_EQ(ChordForEvent(kCGEventKeyDown, 9, kCGEventFlagMaskCommand | kCGEventFlagMaskShift),
            (Chord{{kKeysymControlL, kKeysymShiftL}, kKeysymV}));
  EXPECT_EQ(ChordForEvent(kCGEventKeyDown, 9, 0), (Chord{{}, kKeysymV}));
  EXPECT_EQ(ChordForEvent(kCGEventKeyUp, 9, kCGEventFlagMaskCommand), std::nullopt);
  EXPECT_EQ(ChordForEvent(kCGEventKeyDown, 0, kCGEventFlagMaskCommand), std::nullopt);
}

}  // namespace
}  // namespace x11desktop::testing
