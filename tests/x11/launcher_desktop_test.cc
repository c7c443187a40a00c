// The built launcher on the real X11 desktop (--desktop x11): the library's services, unchanged,
// snapshot a real editor, show the indicator as a real window without taking the focus, restore the
// editor after another application came to the front, and paste into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "own_x_server.h"
#include "test_desktop.h"
#include "x11desktop/programs.h"

namespace x11desktop::testing {
namespace {

struct LauncherRun {
  int status = -1;
  std::string transcript;
};

class LauncherDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/x11-launcher-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    work_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // Runs the launcher on `script` with `arguments` before it; the programs the session starts
  // live in a home folder of their own and end with the launcher.
  LauncherRun Launch(const std::string& script, std::vector<std::string> arguments,
                     std::vector<std::string> environment = {}) {
    const std::string path = work_ + "/session.txt";
    std::ofstream(path) << script;
    std::vector<std::string> argv = {ONDREL_LAUNCHER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path);
    environment.insert(environment.end(),
                       {"HOME=" + work_, "XDG_CONFIG_HOME=" + work_ + "/.config",
                        "XDG_CACHE_HOME=" + work_ + "/.cache", "GSETTINGS_BACKEND=memory",
                        "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    auto program = Program::Start(argv, environment);
    if (!program.ok()) {
      ADD_FAILURE() << program.error();
      return {};
    }
    LauncherRun run;
    run.transcript = (*program)->ReadOutput(After(std::chrono::seconds(90)));
    run.status = (*program)->Wait(After(kPatience)).value_or(-1);
    return run;
  }

  std::string work_;
};

// The first number after `prefix` in the transcript; empty when there is none.
std::string NumberAfter(const std::string& transcript, const std::string& prefix) {
  const size_t at = transcript.find(prefix);
  if (at == std::string::npos) return "";
  size_t end = at + prefix.size();
  while (end < transcript.size() && std::isdigit(static_cast<unsigned char>(transcript[end])))
    ++end;
  return transcript.substr(at + prefix.size(), end - at - prefix.size());
}

TEST_F(LauncherDesktopTest, ServicesWorkOnARealEditorWithTheIndicatorShown) {
  const LauncherRun run = Launch(
      "start mousepad --disable-server\n"
      "FrontmostAppService.SnapshotFrontmostApp\n"
      "RecordingOverlayService.Show {\"phase\": \"listening\"}\n"
      "screenshot listening.png\n"
      "FrontmostAppService.SnapshotFrontmostApp\n"
      "start zenity --entry --text=Other\n"
      "FrontmostAppService.RestoreFrontmostApp {\"bundle_id\": \"org.xfce.mousepad\"}\n"
      "FrontmostAppService.RestoreFrontmostApp {\"bundle_id\": \"com.example.absent\"}\n"
      "clipboard Meet at the station at nine. Caf\xc3\xa9\n"
      // The user holds Shift: the paste still goes out with Control alone.
      "hold shift\n"
      "AutomationService.Paste\n"
      "hold none\n"
      "show document\n"
      "RecordingOverlayService.Hide\n",
      {"--desktop", "x11", "--output-dir", work_});
  EXPECT_EQ(run.status, 0) << run.transcript;
  const std::string pid =
      NumberAfter(run.transcript, "started Mousepad (org.xfce.mousepad) as process ");
  ASSERT_FALSE(pid.empty()) << run.transcript;

  const std::string snapshot =
      "FrontmostAppService.SnapshotFrontmostApp -> "
      "{\"bundle_id\":\"org.xfce.mousepad\",\"app_name\":\"Mousepad\",\"process_id\":" +
      pid + "}\n";
  // Once before the indicator is shown and once while it is: it never takes the focus.
  const size_t first = run.transcript.find(snapshot);
  ASSERT_NE(first, std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find(snapshot, first + 1), std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find("{\"bundle_id\": \"org.xfce.mousepad\"} -> {\"success\":true}"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("{\"bundle_id\": \"com.example.absent\"} -> "
                                "{\"error\":\"No running application with bundle ID: "
                                "com.example.absent\"}"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(
      run.transcript.find("AutomationService.Paste -> {}\nholding none\ndocument of process " +
                          pid + ": \"Meet at the station at nine. Caf\xc3\xa9\"\n"),
      std::string::npos)
      << run.transcript;

  // The indicator on the real screen: 148 x 36 points at the bottom centre of the work area, 20
  // points above its bottom, its red dot 19 points from the left end, the capsule dark around it.
  IndicatorPixels pixels(work_ + "/listening.png");
  ASSERT_TRUE(pixels.ok());
  EXPECT_GT(Red(pixels.At(19, 18)), 200);
  EXPECT_LT(Green(pixels.At(19, 18)), 120);
  EXPECT_LT(Red(pixels.At(60, 6)), 60) << "the capsule is dark";
}

TEST_F(LauncherDesktopTest, TheEnvironmentChoosesTheDesktopAndSimulatedDirectivesSaySo) {
  const LauncherRun run = Launch("screens 1440x900\nshow input\nrefuse 1\nfocus none\nshow apps\n",
                                 {}, {"ONDREL_DESKTOP=x11"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.transcript,
            "line 1: screens needs the simulated desktop\n"
            "line 2: show input needs the simulated desktop\n"
            "line 3: refuse needs the simulated desktop\n"
            "line 4: focus none needs the simulated desktop\n"
            "no running applications\n");
}

TEST_F(LauncherDesktopTest, AnXServerThatEndsEndsTheSessionWithOneLineAndStatus69) {
  OwnXServer server;
  ASSERT_TRUE(server.ok());
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const std::string errors_path = work_ + "/stderr.txt";
  const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errors, 0);
  // The session reads standard input, which stays open: it waits for its next line while the
  // indicator pulses.
  auto launcher = Program::Start(
      {ONDREL_LAUNCHER_PATH, "--desktop", "x11", "--output-dir", work_, "-"},
      {"DISPLAY=" + server.display(), "HOME=" + work_, "XDG_CONFIG_HOME=" + work_ + "/.config"},
      errors, input[0]);
  close(input[0]);
  close(errors);
  ASSERT_TRUE(launcher.ok()) << launcher.error();
  const std::string show = "RecordingOverlayService.Show {\"phase\": \"listening\"}";
  const std::string line = show + "\n";
  ASSERT_EQ(write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Answered once the indicator is on the screen.
  EXPECT_EQ((*launcher)->ReadLine(After(kPatience)), show + " -> {}");

  server.Kill();
  EXPECT_EQ((*launcher)->Wait(After(kPatience)), std::optional<int>(69));
  close(input[1]);
  std::ifstream written(errors_path);
  const std::string text((std::istreambuf_iterator<char>(written)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ondrel: the connection to the X server (display " + server.display() +
                      ") was lost; Ondrel ends.\n");
}

TEST_F(LauncherDesktopTest, AnUnknownDesktopIsAUsageError) {
  EXPECT_EQ(Launch("help\n", {"--desktop", "wayland"}).status, 64);
}

}  // namespace
}  // namespace x11desktop::testing
