// Dictating by hand on the real X11 desktop: the shortcut, pressed through XTEST while mousepad has
// the focus, starts the page's dictation without Ondrel's window ever coming forward; the sentence
// flite speaks into the engine's fake microphone is recognised, pasted into mousepad, the paste
// confirmed by mousepad fetching it, and what the user had on the clipboard before is there again
// afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/programs.h"

namespace x11desktop::testing {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The session `name` of the folder beside this file, with the window demo's page scripts it runs
// named by their whole paths.
std::string Session(const std::string& name) {
  std::string text = FileText(ONDREL_SOURCE_DIR "/tests/x11/shortcut_dictation/" + name);
  const std::string scripts = ONDREL_SOURCE_DIR "/scripts/window-demo";
  for (size_t at = text.find("SCRIPTS"); at != std::string::npos; at = text.find("SCRIPTS", at)) {
    text.replace(at, 7, scripts);
  }
  return text;
}

// The window demo's sentence, as flite speaks it into `wav`; empty when flite failed.
std::string SpeakDemoSentence(const std::string& wav) {
  const std::string sentence_file = ONDREL_SOURCE_DIR "/scripts/window-demo/sentence.txt";
  const char* argv[] = {"flite", "-voice",    "slt",  "-f", sentence_file.c_str(),
                        "-o",    wav.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "flite", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "";
  }
  std::string sentence = FileText(sentence_file);
  sentence.erase(sentence.find_last_not_of('\n') + 1);
  return sentence;
}

class ShortcutDictationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortcutDictationTest, TheShortcutPastesIntoTheEditorAndGivesTheClipboardBack) {
  char folder[] = "/tmp/x11-shortcut-dictation-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string work = folder;
  const std::string mode = GetParam();
  {
    std::ofstream script(work + "/session");
    script << Session(mode + ".session");
  }
  const std::string sentence = SpeakDemoSentence(work + "/sentence.wav");
  ASSERT_NE(sentence, "") << "flite could not speak the sentence";
  // What the user copied before dictating, offered by a client of the test's own.
  auto users_clipboard = ClipboardOwner::Create();
  ASSERT_TRUE(users_clipboard.ok()) << users_clipboard.status().error();
  ASSERT_TRUE((*users_clipboard)->Offer("What the user copied.").ok());

  const std::string errors_path = work + "/standard-error.txt";
  const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errors, 0);
  auto program =
      Program::Start({ONDREL_LAUNCHER_PATH, "--window", "--shortcut-mode", mode, "--output-dir",
                      work, work + "/session"},
                     {"DISPLAY=" + std::string(getenv("DISPLAY")), "HOME=" + work,
                      "XDG_CONFIG_HOME=" + work + "/config", "XDG_DATA_HOME=" + work + "/data",
                      "QT_QPA_PLATFORM=xcb", "ONDREL_FAKE_MICROPHONE=" + work + "/sentence.wav"},
                     errors);
  close(errors);
  ASSERT_TRUE(program.ok()) << program.error();
  const std::string transcript = (*program)->ReadOutput(After(std::chrono::seconds(150)));
  EXPECT_EQ((*program)->Wait(After(kPatience)).value_or(-1), 0) << transcript;
  EXPECT_EQ(FileText(errors_path), "") << "a successful run says nothing on standard error";

  EXPECT_NE(transcript.find("shortcut Ctrl+Alt+Space pressed\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"listening\"}\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"pasted\",\"message\":\"Pasted into Mousepad.\"}\n"),
            std::string::npos)
      << transcript;
  // The user's clipboard is back, and mousepad kept the focus throughout.
  EXPECT_NE(transcript.find("clipboard holds \"What the user copied.\"\n"), std::string::npos)
      << transcript;
  EXPECT_TRUE(std::regex_search(transcript, std::regex("\\* [0-9]+ org\\.xfce\\.mousepad ")))
      << transcript;
  const std::regex pasted(
      "started Mousepad \\(org\\.xfce\\.mousepad\\) as process ([0-9]+)\n[\\s\\S]*"
      "document of process \\1: \"" +
      sentence + "\"\n");
  EXPECT_TRUE(std::regex_search(transcript, pasted)) << transcript;
  // The transcript is in the history, pasted.
  const std::string history = FileText(work + "/data/ondrel/history.json");
  EXPECT_NE(history.find("\"text\": \"" + sentence + "\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"outcome\": \"pasted\""), std::string::npos) << history;
  std::filesystem::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(HoldAndToggle, ShortcutDictationTest, ::testing::Values("hold", "toggle"));

}  // namespace
}  // namespace x11desktop::testing
