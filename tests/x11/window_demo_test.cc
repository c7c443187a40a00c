// Ondrel's window on the real X11 desktop as scripts/run-window runs it: the page in Qt WebEngine
// dictates into a real mousepad, the indicator floats over the editor while it listens, and the
// transcript the page put on the clipboard is pasted into the editor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  const std::string errors_path = work + "/standard-error.txt";
  const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errors, 0);
  auto program =
      Program::Start({ONDREL_SOURCE_DIR "/scripts/run-window"},
                     {"ONDREL_RUN_WINDOW_BUILT=1", "ONDREL_LAUNCHER=" ONDREL_LAUNCHER_PATH,
                      "ONDREL_OUTPUT_DIR=" + work, "QT_QPA_PLATFORM=xcb"},
                     errors);
  close(errors);
  ASSERT_TRUE(program.ok()) << program.error();
  const std::string transcript = (*program)->ReadOutput(After(std::chrono::seconds(150)));
  EXPECT_EQ((*program)->Wait(After(kPatience)).value_or(-1), 0) << transcript;

  // A successful run says nothing on standard error: the engine's and the editor's diagnostics are
  // in the log beside the pictures.
  const auto file_text = [](const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(file_text(errors_path), "");
  EXPECT_NE(file_text(work + "/ondrel.log").find("qt.webenginecontext"), std::string::npos);

  EXPECT_NE(transcript.find("shortcut Ctrl+Alt+Space pressed\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"listening\"}\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"pasted\",\"message\":\"Pasted into Mousepad.\"}\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("clipboard holds \"Copied before the dictation.\"\n"),
            std::string::npos)
      << transcript;
  // The sentence the fake microphone spoke, recognised word for word, is in the editor.
  std::string sentence = file_text(ONDREL_SOURCE_DIR "/scripts/window-demo/sentence.txt");
  sentence.erase(sentence.find_last_not_of('\n') + 1);
  EXPECT_NE(transcript.find("\"heard\":\"" + sentence + "\"}"), std::string::npos) << transcript;
  const std::regex pasted(
      "started Mousepad \\(org\\.xfce\\.mousepad\\) as process ([0-9]+)\n[\\s\\S]*"
      "document of process \\1: \"" +
      sentence + "\"\n");
  EXPECT_TRUE(std::regex_search(transcript, pasted)) << transcript;
  // Every call the page made was answered once.
  const std::regex answered("bridge: ([0-9]+) calls, \\1 answered, 0 waiting, 0 extra answers\n");
  EXPECT_TRUE(std::regex_search(transcript, answered)) << transcript;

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
