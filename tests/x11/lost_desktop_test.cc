// The platform's X11 backend in this process when its X server ends: the loss is reported once,
// and the library's calls that need the desktop answer at once, a paste with a rejection instead
// of a success for a keystroke that can reach nobody.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "desktops/desktop_backend.h"
#include "desktops/desktops.h"
#include "frontmost_app.pb.h"
#include "ondrel/kezmora_client.h"
#include "own_x_server.h"
#include "recording_overlay.pb.h"
#include "standin/main_queue.h"
#include "support/answer_log.h"
#include "test_desktop.h"

namespace x11desktop::testing {
namespace {

using kz::testing::Answer;
using kz::testing::InvokeOnce;

std::mutex mutex;
std::condition_variable reported;
int reports = 0;     // guarded by mutex
std::string reason;  // guarded by mutex

void RecordLoss(const std::string& text) {
  std::lock_guard lock(mutex);
  ++reports;
  reason = text;
  reported.notify_all();
}

// The backend is installed once a process, so this binary has this one test.
TEST(LostDesktopTest, CallsAfterTheXServerEndedAnswerAtOnceAndAPasteIsRejected) {
  OwnXServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
  desktops::SetDesktopLostHandler(&RecordLoss);
  std::string error;
  ASSERT_TRUE(desktops::InstallDesktop("x11", &error)) << error;
  AppMain();
  void* pool = objc_autoreleasePoolPush();

  // The indicator pulses: its clock and the watch on its connection queue work for the main queue.
  RecordingOverlayPhase listening;
  listening.set_phase("listening");
  EXPECT_TRUE(
      InvokeOnce(1, "RecordingOverlayService", "Show", listening.SerializeAsString()).replied);
  standin::DrainMainQueue();
  EXPECT_TRUE(InvokeOnce(2, "AutomationService", "Paste", "").replied);

  server.Kill();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, kPatience, [] { return reports > 0; }));
    EXPECT_EQ(reason, "the connection to the X server (display " + server.display() + ") was lost");
  }
  // The indicator's clock and watch find the broken connection too.
  standin::DrainMainQueue();

  const Answer paste = InvokeOnce(3, "AutomationService", "Paste", "");
  EXPECT_FALSE(paste.replied);
  EXPECT_EQ(paste.payload,
            "Paste could not post the keystroke: the desktop takes no keyboard input.");
  const Answer snapshot = InvokeOnce(4, "FrontmostAppService", "SnapshotFrontmostApp", "");
  AppSnapshot nobody;
  ASSERT_TRUE(snapshot.replied && nobody.ParseFromString(snapshot.payload));
  EXPECT_EQ(nobody.process_id(), 0);
  EXPECT_TRUE(InvokeOnce(5, "RecordingOverlayService", "Hide", "").replied);
  standin::DrainMainQueue();

  std::lock_guard lock(mutex);
  EXPECT_EQ(reports, 1);
  objc_autoreleasePoolPop(pool);
}

}  // namespace
}  // namespace x11desktop::testing
