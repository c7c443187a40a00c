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
#include <utility>
#include <vector>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/programs.h"

namespace x11desktop::testing {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The session `name` of the folder beside this file, with the page scripts it runs named by their
// whole paths: SCRIPTS the window demo's, HERE that folder's.
std::string Session(const std::string& name) {
  const std::string here = ONDREL_SOURCE_DIR "/tests/x11/shortcut_dictation";
  std::string text = FileText(here + "/" + name);
  for (const auto& [word, path] :
       {std::pair<std::string, std::string>{"SCRIPTS", ONDREL_SOURCE_DIR "/scripts/window-demo"},
        {"HERE", here}}) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
      text.replace(at, word.size(), path);
    }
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

// What a dictation session printed and left behind.
struct Dictated {
  std::string transcript;  // standard output
  std::string errors;      // standard error
  std::string history;     // history.json
  int status = -1;
};

// Runs the session `name` in Ondrel's window with `arguments`, the window demo's sentence in the
// fake microphone (`*sentence`) and "What the user copied." on the clipboard, offered by a client
// of the test's own.
void RunDictation(const std::string& name, const std::vector<std::string>& arguments,
                  std::string* sentence, Dictated* dictated) {
  char folder[] = "/tmp/x11-shortcut-dictation-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string work = folder;
  std::ofstream(work + "/session") << Session(name);
  *sentence = SpeakDemoSentence(work + "/sentence.wav");
  ASSERT_NE(*sentence, "") << "flite could not speak the sentence";
  auto users_clipboard = ClipboardOwner::Create();
  ASSERT_TRUE(users_clipboard.ok()) << users_clipboard.status().error();
  ASSERT_TRUE((*users_clipboard)->Offer("What the user copied.").ok());

  const std::string errors_path = work + "/standard-error.txt";
  const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errors, 0);
  std::vector<std::string> argv = {ONDREL_LAUNCHER_PATH, "--window"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {"--output-dir", work, work + "/session"});
  auto program =
      Program::Start(argv,
                     {"DISPLAY=" + std::string(getenv("DISPLAY")), "HOME=" + work,
                      "XDG_CONFIG_HOME=" + work + "/config", "XDG_DATA_HOME=" + work + "/data",
                      "QT_QPA_PLATFORM=xcb", "ONDREL_FAKE_MICROPHONE=" + work + "/sentence.wav"},
                     errors);
  close(errors);
  ASSERT_TRUE(program.ok()) << program.error();
  dictated->transcript = (*program)->ReadOutput(After(std::chrono::seconds(150)));
  dictated->status = (*program)->Wait(After(kPatience)).value_or(-1);
  dictated->errors = FileText(errors_path);
  dictated->history = FileText(work + "/data/ondrel/history.json");
  std::filesystem::remove_all(work);
}

// Mousepad holds `sentence` and, throughout, kept the focus.
void ExpectPastedIntoMousepad(const std::string& transcript, const std::string& sentence) {
  EXPECT_NE(transcript.find("page: {\"state\":\"pasted\",\"message\":\"Pasted into Mousepad.\"}\n"),
            std::string::npos)
      << transcript;
  EXPECT_TRUE(std::regex_search(transcript, std::regex("\\* [0-9]+ org\\.xfce\\.mousepad ")))
      << transcript;
  const std::regex pasted(
      "started Mousepad \\(org\\.xfce\\.mousepad\\) as process ([0-9]+)\n[\\s\\S]*"
      "document of process \\1: \"" +
      sentence + "\"\n");
  EXPECT_TRUE(std::regex_search(transcript, pasted)) << transcript;
}

class ShortcutDictationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortcutDictationTest, TheShortcutPastesIntoTheEditorAndGivesTheClipboardBack) {
  const std::string mode = GetParam();
  std::string sentence;
  Dictated run;
  RunDictation(mode + ".session", {"--shortcut-mode", mode}, &sentence, &run);
  EXPECT_EQ(run.status, 0) << run.transcript;
  EXPECT_EQ(run.errors, "") << "a successful run says nothing on standard error";
  EXPECT_NE(run.transcript.find("shortcut Ctrl+Alt+Space pressed\n"), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("page: {\"state\":\"listening\"}\n"), std::string::npos)
      << run.transcript;
  ExpectPastedIntoMousepad(run.transcript, sentence);
  // The user's clipboard is back.
  EXPECT_NE(run.transcript.find("clipboard holds \"What the user copied.\"\n"), std::string::npos)
      << run.transcript;
  // The transcript is in the history, pasted.
  EXPECT_NE(run.history.find("\"text\": \"" + sentence + "\""), std::string::npos) << run.history;
  EXPECT_NE(run.history.find("\"outcome\": \"pasted\""), std::string::npos) << run.history;
}

// Started and finished with the window's button, Ondrel's window in front meanwhile: the text goes
// to the application that was in front before Ondrel.
TEST(WindowButtonDictationTest, PastesIntoTheApplicationInFrontBeforeOndrel) {
  std::string sentence;
  Dictated run;
  RunDictation("button.session", {}, &sentence, &run);
  EXPECT_EQ(run.status, 0) << run.transcript;
  EXPECT_EQ(run.errors, "");
  EXPECT_NE(run.transcript.find("page: {\"clicked\":\"Start dictation\"}\n"), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("page: {\"clicked\":\"Finish dictation\"}\n"), std::string::npos)
      << run.transcript;
  ExpectPastedIntoMousepad(run.transcript, sentence);
  EXPECT_NE(run.transcript.find("clipboard holds \"What the user copied.\"\n"), std::string::npos)
      << run.transcript;
}

// An application that never fetches the text: the page says so, and the text stays on the
// clipboard and in the history.
TEST(UnfetchedDictationTest, TheTextStaysOnTheClipboardAndInTheHistory) {
  std::string sentence;
  Dictated run;
  RunDictation("unfetched.session", {}, &sentence, &run);
  EXPECT_EQ(run.status, 0) << run.transcript;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(std::regex_search(
      run.transcript,
      std::regex("page: \\{\"state\":\"unconfirmed\",\"message\":\"[A-Za-z]+ did not "
                 "take the text\\. It is on the clipboard and in the history\\.\"\\}\n")))
      << run.transcript;
  EXPECT_NE(run.transcript.find("clipboard holds \"" + sentence + "\"\n"), std::string::npos)
      << run.transcript;
  EXPECT_NE(run.history.find("\"text\": \"" + sentence + "\""), std::string::npos) << run.history;
  EXPECT_NE(run.history.find("\"outcome\": \"unconfirmed\""), std::string::npos) << run.history;
}

INSTANTIATE_TEST_SUITE_P(HoldAndToggle, ShortcutDictationTest, ::testing::Values("hold", "toggle"));

}  // namespace
}  // namespace x11desktop::testing
