// Ondrel's window on the real X11 desktop as scripts/run-window runs it: the page in Qt WebEngine
// dictates into a real mousepad, the indicator floats over the editor while it listens, and the
// transcript the page put on the clipboard is pasted into the editor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include "test_desktop.h"
#include "x11desktop/programs.h"
#include "x11desktop/screen_capture.h"

namespace x11desktop::testing {
namespace {

TEST(WindowDemoTest, PageDictatesIntoARealEditorWithTheIndicatorOverIt) {
  char folder[] = "/tmp/x11-window-demo-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string work = folder;
  auto program =
      Program::Start({ONDREL_SOURCE_DIR "/scripts/run-window"},
                     {"ONDREL_RUN_WINDOW_BUILT=1", "ONDREL_LAUNCHER=" ONDREL_LAUNCHER_PATH,
                      "ONDREL_OUTPUT_DIR=" + work, "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(program.ok()) << program.error();
  const std::string transcript = (*program)->ReadOutput(After(std::chrono::seconds(150)));
  EXPECT_EQ((*program)->Wait(After(kPatience)).value_or(-1), 0) << transcript;

  EXPECT_NE(transcript.find("page: {\"state\":\"Listening…\"}\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"Pasted into Mousepad.\"}\n"), std::string::npos)
      << transcript;
  const std::regex pasted(
      "started Mousepad \\(org\\.xfce\\.mousepad\\) as process ([0-9]+)\n[\\s\\S]*"
      "document of process \\1: \"Meet at the station at nine\\.\"\n");
  EXPECT_TRUE(std::regex_search(transcript, pasted)) << transcript;
  EXPECT_NE(transcript.find("bridge: 9 calls, 9 answered, 0 waiting, 0 extra answers\n"),
            std::string::npos)
      << transcript;

  // While listening, the indicator's red dot at the bottom centre of the work area, and beside the
  // capsule the editor's white page rather than the bare screen.
  IndicatorPixels pixels(work + "/window-listening.png");
  ASSERT_TRUE(pixels.ok());
  EXPECT_GT(Red(pixels.At(19, 18)), 200);
  EXPECT_LT(Green(pixels.At(19, 18)), 120);
  EXPECT_GT(Green(pixels.At(-20, 18)), 200) << "the editor lies under the indicator";
  EXPECT_GT(Green(pixels.At(168, 18)), 200) << "the editor lies under the indicator";
  EXPECT_TRUE(std::filesystem::exists(work + "/window-pasted.png"));
  EXPECT_TRUE(std::filesystem::exists(work + "/window.png"));
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace x11desktop::testing
