// The window mode end to end: the real launcher in the built bundle starts the engine with
// --window, offscreen; the bundled page, in Qt WebEngine, calls the real libkezmora_client on the
// simulated desktop through the ondrelHost bridge, driven by page scripts from a session.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/picture.h"
#include "e2e/window_session.h"

namespace {

using ondrel::testing::ChildRun;
using ondrel::testing::LinesStartingWith;
using ondrel::testing::Picture;
using ondrel::testing::RunWindowSession;
using ondrel::testing::TemporaryFolder;

// The page's first refresh, then its Request button for accessibility, which the host answers later
// from another thread once the simulated user has answered.
constexpr char kPermissionsScript[] = R"(
const idle = () => permissions.getAttribute("aria-busy") === "false";
await settled(permissions, idle);
// The statuses the page read as it loaded may predate the session's settings: read them again.
permissions.querySelector("[data-action=refresh]").click();
await settled(permissions, idle);
const before = statuses();
document.querySelector("[data-permission=accessibility] [data-action=request]").click();
await settled(permissions, () =>
  (idle() && statuses().accessibility === "Granted") || text("#permissions .error") !== "");
return { before, after: statuses(), error: text("#permissions .error") };
)";

// Nothing leaves the page: no window opens, a navigation elsewhere is refused.
constexpr char kEscapeScript[] = R"(
const opened = window.open("https://example.com/", "_blank");
location.href = "https://example.com/";
return { opened: opened === null ? "none" : "a window" };
)";

constexpr char kStartScript[] = R"(
const button = dictation.querySelector("[data-action=dictate]");
document.getElementById("transcript").value = "Meet at the station at nine.";
button.click();
await settled(dictation, () => text("#dictation .state") === "Listening…" ||
                               text("#dictation .state") === "Stopped.");
return { state: text("#dictation .state"), location: location.href };
)";

constexpr char kFinishScript[] = R"(
const button = dictation.querySelector("[data-action=dictate]");
button.click();
await settled(dictation, () => !button.disabled && text("#dictation .state") !== "Transcribing…");
return { state: text("#dictation .state"), button: button.textContent };
)";

TEST(WindowModeTest, PageDictatesThroughTheLibraryWithEveryCallAnsweredOnce) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder,
                                        {{"permissions.js", kPermissionsScript},
                                         {"escape.js", kEscapeScript},
                                         {"start.js", kStartScript},
                                         {"finish.js", kFinishScript}},
                                        R"(screens 1440x900 menubar=25 dock=70
start com.example.notes Notes
focus Notes
permission accessibility not-determined
permission accessibility prompt-grants
page permissions.js
show permissions
page escape.js
page start.js
show windows
page finish.js
show document Notes
show clipboard
show windows
window-screenshot window.png
bridge
)");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;

  const std::vector<std::string> pages = LinesStartingWith(run.out, "page: ");
  ASSERT_EQ(pages.size(), 4u) << run.out;
  // The microphone's status is the machine's (an audio input or none); accessibility is the
  // simulated desktop's setting, granted through the page's Request button.
  EXPECT_TRUE(
      pages[0].find(R"("before":{"microphone":"Granted","accessibility":"Not determined"})") !=
          std::string::npos ||
      pages[0].find(R"("before":{"microphone":"Denied","accessibility":"Not determined"})") !=
          std::string::npos)
      << pages[0];
  EXPECT_NE(pages[0].find(R"("accessibility":"Granted"},"error":"")"), std::string::npos)
      << pages[0];
  EXPECT_NE(run.out.find("accessibility granted, settings opened at Privacy_Accessibility\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(pages[1], R"(page: {"opened":"none"})");
  EXPECT_EQ(pages[2], R"(page: {"state":"Listening…","location":"ondrel://app/index.html"})");
  EXPECT_EQ(pages[3], R"(page: {"state":"Pasted into Notes.","button":"Start dictation"})");

  const std::vector<std::string> windows = LinesStartingWith(run.out, "window: ");
  ASSERT_EQ(windows.size(), 1u) << run.out;  // listening; none once the dictation is done
  EXPECT_NE(windows[0].find("\"Listening…\""), std::string::npos) << windows[0];
  EXPECT_NE(run.out.find("no windows on screen\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("document of process 1001: \"Meet at the station at nine.\"\n"),
            std::string::npos)
      << run.out;
  ondrel::testing::ExpectEveryBridgeCallAnsweredOnce(run.out);

  // The window's picture: the page drawn on its light background, with dark text in the header
  // ("Ondrel") and the red of nothing but text; no black frame from a failed grab.
  const std::string picture_path = folder.path() + "/window.png";
  ASSERT_NE(run.out.find("window screenshot: " + picture_path + " (800x640)\n"), std::string::npos)
      << run.out;
  Picture window(picture_path);
  ASSERT_TRUE(window.ok());
  ASSERT_EQ(window.width(), 800);
  ASSERT_EQ(window.height(), 640);
  int light = 0;
  for (int y = 0; y < window.height(); y += 8) {
    for (int x = 0; x < window.width(); x += 8) {
      const Picture::Pixel p = window.At(x, y);
      if (p.r > 230 && p.g > 230 && p.b > 230) ++light;
    }
  }
  EXPECT_GT(light, 100 * 80 * 8 / 10) << "the page's background should fill most of the window";
  int dark_in_header = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 400; ++x) {
      const Picture::Pixel p = window.At(x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) ++dark_in_header;
    }
  }
  EXPECT_GT(dark_in_header, 50) << "the header's title should be drawn";
}

TEST(WindowModeTest, DirectoryGivenAsTheScriptIsUnreadable) {
  TemporaryFolder folder;
  ondrel::testing::ChildOptions options;
  options.arguments = {ONDREL_LAUNCHER_PATH, "--window", folder.path()};
  options.environment = {"HOME=" + folder.path(), "QT_QPA_PLATFORM=offscreen"};
  const ChildRun run = ondrel::testing::RunChild(ONDREL_LAUNCHER_PATH, options, folder.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "ondrel: cannot read session script " + folder.path() + ": Is a directory\n");
}

}  // namespace
