// The application end to end: the real launcher in the built bundle loads the engine stand-in,
// which loads libkezmora_client, runs a session against it and draws the screen to PNG files.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/picture.h"
#include "launcher/launcher_test_support.h"

namespace {

using ondrel::testing::ChildOptions;
using ondrel::testing::ChildRun;
using ondrel::testing::Picture;
using ondrel::testing::RunChild;
using ondrel::testing::TemporaryFolder;

// One run of the launcher with `arguments` (after argv[0]) in `folder`.
ChildRun RunLauncher(const TemporaryFolder& folder, std::vector<std::string> arguments,
                     const std::string& standard_input = "") {
  // The launcher path is argv[0], followed by `arguments`; the working directory and HOME both
  // point into the test's folder, so relative paths in scripts (screenshots, session.txt) resolve
  // there. The environment given names only HOME.
  ChildOptions options;
  options.arguments = {ONDREL_LAUNCHER_PATH};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.working_directory = folder.path();
  options.standard_input = standard_input;
  options.environment = {"HOME=" + folder.path()};
  return RunChild(ONDREL_LAUNCHER_PATH, options, folder.path());
}

// One run of the launcher with `arguments`, started through `prefix` (a command that then runs the
// launcher, e.g. one that changes its user or limits).
ChildRun RunLauncherThrough(const TemporaryFolder& folder, std::vector<std::string> prefix,
                            const std::vector<std::string>& arguments) {
  // Unlike RunLauncher, no standard input is set here. The prefix's words come first and the
  // launcher path follows, so the prefix command is what starts the launcher with `arguments`.
  ChildOptions options;
  options.arguments = prefix;
  options.arguments.push_back(ONDREL_LAUNCHER_PATH);
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.working_directory = folder.path();
  options.environment = {"HOME=" + folder.path()};
  // The program started is the prefix's first word, or the launcher itself when the prefix is
  // empty, as Unprivileged gives for a user other than root.
  return RunChild(options.arguments[0], options, folder.path());
}

// A prefix that runs the launcher as a user without privileges: for root, a user id of this test's
// own that no other process has (file permissions and thread limits hold for it); otherwise the
// test's user as it is. The folder becomes readable for that user.
std::vector<std::string> Unprivileged(const TemporaryFolder& folder) {
  // A user other than root already has folder permissions and thread limits applied to it, so no
  // prefix is needed.
  if (geteuid() != 0) return {};
  // Lets the other user enter the folder and read the scripts written into it.
  chmod(folder.path().c_str(), 0755);
  // The id is 2000000000 plus the process id modulo 100000, so it lies in 2000000000 to
  // 2000099999; for example, pid 123456 gives 2000023456.
  const std::string id = std::to_string(2000000000 + getpid() % 100000);
  // setpriv sets both the real and effective user and group to that id and drops every
  // supplementary group before starting the launcher.
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// The file is always named session.txt in the folder, so a second call in the same test replaces
// the first script.
std::string WriteScript(const TemporaryFolder& folder, const std::string& text) {
  const std::string path = folder.path() + "/session.txt";
  std::ofstream(path) << text;
  return path;
}

// Splits on '\n'. A final newline adds no empty entry, and a '\r' before a newline stays part of
// the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Strong red with weak green and blue. For example, (230, 40, 40) passes, while (230, 100, 40)
// fails on green.
bool IsRed(Picture::Pixel p) { return p.r > 220 && p.g < 90 && p.b < 90; }

constexpr char kSession[] = R"(# Every service once, and the ways a line can fail.
screens 1280x800 menubar=24 dock=60; 1920x1080+1280+0
start com.example.editor Editor
start - Untitled Tool
focus Editor
FrontmostAppService.SnapshotFrontmostApp
RecordingOverlayService.Show {"phase": "listening"}
show windows
screenshot shown.png region 566,80,148,36
clipboard hello
permission accessibility granted
AutomationService.Paste {}
show document
focus Untitled Tool
FrontmostAppService.RestoreFrontmostApp {"bundle_id": "com.example.editor", "process_id": 1001}
FrontmostAppService.RestoreFrontmostApp {"bundle_id": "com.example.missing"}
RecordingOverlayService.Show {"phase": "processing"}
show windows
RecordingOverlayService.Hide
show windows
send AutomationService.Copy
send AutomationService.Paste
permission accessibility denied
AutomationService.Paste {}
SystemPermissionsService.GetPermissionsStatus
AutomationService.Copy
RecordingOverlayService.Show {"phase": 7
frobnicate now
ask-permissions
show permissions
)";

TEST(SessionTest, ScriptCoversEveryServiceAndReportsEveryFailure) {
  TemporaryFolder folder;
  // The script's path is the launcher's only argument.
  const ChildRun run = RunLauncher(folder, {WriteScript(folder, kSession)});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 1) << "rejected and failed lines make the session fail";
  EXPECT_EQ(run.err, "");

  // The screens line gives one report per screen. For the first screen, the visible height is 800
  // − 24 menu bar − 60 Dock = 716, and it starts at y 60, just above the Dock. The second screen
  // has neither, so its visible area is the whole screen. Process ids are handed out in start
  // order: 1001, then 1002.
  const std::vector<std::string> expected = {
      "screen (0, 0, 1280, 800), visible (0, 60, 1280, 716)",
      "screen (1280, 0, 1920, 1080), visible (1280, 0, 1920, 1080)",
      "started Editor (com.example.editor) as process 1001",
      "started Untitled Tool (-) as process 1002",
      "process 1001 is frontmost",
      "FrontmostAppService.SnapshotFrontmostApp -> "
      "{\"bundle_id\":\"com.example.editor\",\"app_name\":\"Editor\",\"process_id\":1001}",
      "RecordingOverlayService.Show {\"phase\": \"listening\"} -> {}",
      "window: RecordingOverlayPanel frame (566, 80, 148, 36) level 3, click-through, not key, not "
      "main, \"Listening…\", animating pulse-opacity pulse-radius",
      "screenshot: " + folder.path() + "/shown.png",
      "clipboard holds \"hello\"",
      "accessibility granted",
      "AutomationService.Paste {} -> {}",
      "document of process 1001: \"hello\"",
      "process 1002 is frontmost",
      "FrontmostAppService.RestoreFrontmostApp {\"bundle_id\": \"com.example.editor\", "
      "\"process_id\": 1001} -> {\"success\":true}",
      "FrontmostAppService.RestoreFrontmostApp {\"bundle_id\": \"com.example.missing\"} -> "
      "{\"error\":\"No running application with bundle ID: com.example.missing\"}",
      "RecordingOverlayService.Show {\"phase\": \"processing\"} -> {}",
      "window: RecordingOverlayPanel frame (566, 80, 148, 36) level 3, click-through, not key, not "
      "main, \"Transcribing…\"",
      "RecordingOverlayService.Hide -> {}",
      "no windows on screen",
      "send AutomationService.Copy -> rejected: Method not found.",
      "send AutomationService.Paste -> replied (0 bytes)",
      "accessibility denied",
      "AutomationService.Paste {} -> rejected: Paste needs the accessibility permission: Ondrel is "
      "not trusted to post keyboard events.",
      "SystemPermissionsService.GetPermissionsStatus -> rejected: Service not found.",
      "line 26: no method AutomationService.Copy in the schemas (use 'send' for a call the schemas "
      "do not describe)",
  };
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), expected.size() + 7) << run.out;
  // Only the expected prefix is compared here; the index in the message locates a mismatch.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

  // The JSON parser's own words differ between protobuf versions; the line and type are ours.
  EXPECT_EQ(lines[expected.size()].rfind("line 27: bad JSON for RecordingOverlayPhase: ", 0), 0u)
      << lines[expected.size()];
  // Checked exactly because the launcher writes the whole message itself.
  EXPECT_EQ(lines[expected.size() + 1],
            "line 28: unknown directive 'frobnicate' (a call is <Service>.<Method>; 'help' lists "
            "the directives)");
  // The library's own client reaches the host, answered at once and, for the prompt, later from
  // another thread.
  const std::vector<std::string> permissions(lines.begin() + expected.size() + 2, lines.end());
  EXPECT_EQ(
      permissions,
      (std::vector<std::string>{
          "SystemPermissionsServiceClient::GetPermissionsStatus -> "
          "{\"permissions\":[{\"type\":\"PERMISSION_TYPE_MICROPHONE\",\"status\":\"PERMISSION_"
          "STATUS_NOT_DETERMINED\"},{\"type\":\"PERMISSION_TYPE_ACCESSIBILITY\",\"status\":"
          "\"PERMISSION_STATUS_DENIED\"}]}",
          "SystemPermissionsServiceClient::RequestPermission(PERMISSION_TYPE_MICROPHONE) -> {}",
          "SystemPermissionsServiceClient::OpenSystemSettings(PERMISSION_TYPE_ACCESSIBILITY) "
          "-> {}",
          "SystemPermissionsServiceClient::GetPermissionsStatus -> "
          "{\"permissions\":[{\"type\":\"PERMISSION_TYPE_MICROPHONE\",\"status\":\"PERMISSION_"
          "STATUS_GRANTED\"},{\"type\":\"PERMISSION_TYPE_ACCESSIBILITY\",\"status\":"
          "\"PERMISSION_STATUS_DENIED\"}]}",
          "microphone granted, accessibility denied, settings opened at Privacy_Accessibility",
      }));

  // The picture of the panel alone (148 x 36 points at 2 pixels a point): a dark capsule with the
  // desktop showing through its rounded corners, the red dot and a light caption.
  Picture panel(folder.path() + "/shown.png");
  // Size and pixel checks below would read a surface that failed to load, so a bad PNG stops the
  // test here.
  ASSERT_TRUE(panel.ok());
  // 148 points × 2 = 296 pixels wide; 36 points × 2 = 72 pixels high.
  ASSERT_EQ(panel.width(), 296);
  ASSERT_EQ(panel.height(), 72);
  // (1, 1) lies outside the capsule's rounded corner. (280, 36) lies inside the dark body near its
  // right end, at half of the 72-pixel height.
  const Picture::Pixel corner = panel.At(1, 1);
  const Picture::Pixel capsule = panel.At(280, 36);
  // The corner's channel sum has to exceed the capsule's by more than 150.
  EXPECT_GT(corner.r + corner.g + corner.b, capsule.r + capsule.g + capsule.b + 150)
      << "corner outside the capsule shows the lighter desktop";
  EXPECT_LT(capsule.r, 70);
  EXPECT_LT(capsule.g, 70);
  EXPECT_LT(capsule.b, 70);
  // Pixel (38, 36) is 19 points from the left edge, at mid-height.
  EXPECT_TRUE(IsRed(panel.At(38, 36))) << "dot centre";
  // Pixels 64–268 across and 16–56 down are points 32–134 and 8–28. One pixel with every channel
  // above 200 counts as a caption.
  EXPECT_TRUE(panel.HasLightPixel(64, 16, 268, 56)) << "caption";
}

TEST(SessionTest, DemoRunsWhenThereIsNoInputAndShowsTheIndicator) {
  TemporaryFolder folder;
  // No arguments and no standard input choose the demo session.
  const ChildRun run = RunLauncher(folder, {});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_NE(run.out.find("AutomationService.Paste -> {}"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("document of process 1001: \"Meet at the station at nine.\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"success\":true}"), std::string::npos) << run.out;
  // Each failure report begins "line N:", so any occurrence of "line " means some demo line
  // failed.
  EXPECT_EQ(run.out.find("line "), std::string::npos) << "no line failed:\n" << run.out;

  // Both screenshots show the panel (region 570,0,300,160 at 2 pixels a point): the red dot at
  // desktop (665, 108) and the caption beside it.
  for (const char* name : {"listening.png", "transcribing.png"}) {
    // Tags each failure with the screenshot being checked.
    SCOPED_TRACE(name);
    EXPECT_NE(run.out.find(std::string("screenshot: ") + folder.path() + "/" + name),
              std::string::npos);
    Picture picture(folder.path() + "/" + name);
    ASSERT_TRUE(picture.ok());
    // Region 300 × 160 points at 2 pixels a point gives 600 × 320 pixels.
    ASSERT_EQ(picture.width(), 600);
    ASSERT_EQ(picture.height(), 320);
    // x = (665 − 570) × 2 = 190. y = (160 − 108) × 2 = 104, because desktop y grows upward while
    // the picture's rows count from the region's top at desktop y 160.
    EXPECT_TRUE(IsRed(picture.At(190, 104)));
    // The caption band lies to the right of the dot: pixels 216–420 across and 84–124 down.
    EXPECT_TRUE(picture.HasLightPixel(216, 84, 420, 124));
  }
}

TEST(SessionTest, SessionFromStandardInput) {
  TemporaryFolder folder;
  // The script is written to a file as usual, and its path is what standard_input receives below.
  const std::string input = WriteScript(folder,
                                        "start com.example.a A\nfocus A\n"
                                        "FrontmostAppService.SnapshotFrontmostApp\n");
  // "-" makes the launcher take its session from standard input instead of a file.
  const ChildRun run = RunLauncher(folder, {"-"}, input);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 0);
  // The output is exactly the three reports. No "ondrel> " prompt appears, unlike on the
  // pseudo-terminal in TerminalGetsThePromptBeforeEachLine.
  EXPECT_EQ(run.out,
            "started A (com.example.a) as process 1001\n"
            "process 1001 is frontmost\n"
            "FrontmostAppService.SnapshotFrontmostApp -> "
            "{\"bundle_id\":\"com.example.a\",\"app_name\":\"A\",\"process_id\":1001}\n");
}

TEST(SessionTest, UnreadableScriptAndBadArguments) {
  TemporaryFolder folder;
  // A path that does not exist as the script gives status 1 and a message on standard error.
  const ChildRun missing = RunLauncher(folder, {folder.path() + "/no-such-script"});
  ASSERT_TRUE(missing.exited);
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("cannot read session script"), std::string::npos) << missing.err;
}

// Both modes read one command line: -h, --help and --version answer on standard output and succeed
// (before anything loads, also beside other arguments); anything not understood is a sentence
// naming it, with the way to the help, and status 64.
TEST(SessionTest, CommandLine) {
  TemporaryFolder folder;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts;  // empty: nothing on standard output
    std::string err;         // empty: nothing on standard error
  };
  // Every help output must start with this text.
  const std::string usage = "Usage: ondrel_launcher [--desktop x11|simulated]";
  // Appended to each error, so every error is two lines: the sentence, then the pointer to --help.
  const std::string try_help = "\nTry 'ondrel_launcher --help'.\n";
  // The help cases show that -h or --help wins even after an option the launcher rejects.
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--window", "--help"}, 0, usage, ""},
      {{"--no-such-option", "-h"}, 0, usage, ""},
      {{"--version"}, 0, "Ondrel ", ""},
      {{"--no-such-option"}, 64, "", "ondrel: unknown option '--no-such-option'." + try_help},
      {{"--output-dir"}, 64, "", "ondrel: --output-dir needs a folder." + try_help},
      {{"--desktop", "wayland"},
       64,
       "",
       "ondrel: unknown desktop 'wayland': use x11 or simulated." + try_help},
      {{"--desktop=wayland"},
       64,
       "",
       "ondrel: unknown desktop 'wayland': use x11 or simulated." + try_help},
      {{"a.txt", "b.txt"},
       64,
       "",
       "ondrel: more than one session script: 'a.txt' and 'b.txt'." + try_help},
      {{"--window", "--demo"},
       64,
       "",
       "ondrel: --demo runs headless; it cannot be combined with --window." + try_help},
      {{"--window", "-"},
       64,
       "",
       "ondrel: --window reads its session from a file, not from standard input." + try_help},
  };
  for (const Case& c : cases) {
    std::string described;
    // Joins the arguments with leading spaces, so {"a.txt", "b.txt"} traces as "ondrel_launcher
    // a.txt b.txt".
    for (const std::string& argument : c.arguments) described += " " + argument;
    SCOPED_TRACE("ondrel_launcher" + described);
    const ChildRun run = RunLauncher(folder, c.arguments);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, c.status);
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position 0.
      EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << run.out;
      EXPECT_EQ(run.out.back(), '\n');
    }
    // Standard error is compared whole, so the trailing newline of try_help has to be there too.
    EXPECT_EQ(run.err, c.err);
  }
  // The usage names every option of both modes.
  const ChildRun help = RunLauncher(folder, {"--help"});
  // Each of these option names has to appear somewhere in the --help text.
  for (const char* option : {"--window", "--desktop", "--shortcut", "--shortcut-mode",
                             "--output-dir", "--demo", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(SessionTest, ScreenNumbersMustBeFiniteAndFitTheScreen) {
  TemporaryFolder folder;
  // Only the first line is valid: 900 − 25 − 70 = 805 points of visible height starting at y 70.
  // Each later screens line is reported, and the session still runs on to the screenshot.
  const ChildRun run =
      RunLauncher(folder, {WriteScript(folder, R"(screens 1440x900 menubar=25 dock=70
screens 1440x900 dock=1e300
screens 1440x900 menubar=nan
screens 1440x900 dock=inf
screens 1440x900 menubar=1e400
screens 1440x900 menubar=-1
screens 1440x900 menubar=500 dock=401
screens 1e300x900
screens 1440x900+-2e6+0
screens 800x600; 1440xinf
screens 1440x900 dock=1e20
screenshot shot.png
)")});
  ASSERT_TRUE(run.exited) << run.err;
  // Any rejected line makes the whole run end with status 1.
  EXPECT_EQ(run.exit_status, 1);
  // The limits show in the messages: menu bar and Dock must be finite and 0 or more, their sum
  // must fit the height (500 + 401 > 900), and widths and offsets are capped at 1000000 points.
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "screen (0, 0, 1440, 900), visible (0, 70, 1440, 805)",
                "line 2: bad screen '1440x900 dock=1e300': menu bar and Dock (0 + 1e+300 points) "
                "do not fit the screen's height of 900 points",
                "line 3: bad screen '1440x900 menubar=nan': menubar=nan is not a finite number of "
                "points, 0 or more",
                "line 4: bad screen '1440x900 dock=inf': dock=inf is not a finite number of "
                "points, 0 or more",
                "line 5: bad screen '1440x900 menubar=1e400': menubar=1e400 is not a finite number "
                "of points, 0 or more",
                "line 6: bad screen '1440x900 menubar=-1': menubar=-1 is not a finite number of "
                "points, 0 or more",
                "line 7: bad screen '1440x900 menubar=500 dock=401': menu bar and Dock (500 + 401 "
                "points) do not fit the screen's height of 900 points",
                "line 8: bad screen '1e300x900': width 1e300 is more than 1000000 points",
                "line 9: bad screen '1440x900+-2e6+0': x -2e6 is more than 1000000 points away",
                "line 10: bad screen '1440xinf': height inf is not a finite number",
                "line 11: bad screen '1440x900 dock=1e20': menu bar and Dock (0 + 1e+20 points) do "
                "not fit the screen's height of 900 points",
                "screenshot: " + folder.path() + "/shot.png",
            }));
}

TEST(SessionTest, ArgumentsAreTakenAsWholeWords) {
  TemporaryFolder folder;
  // Each argument has to be a whole valid word: "-1" and "0x" are not hex bytes and get the usage
  // line, while words that are hex bytes are sent as they are.
  const ChildRun run = RunLauncher(folder, {WriteScript(folder, R"(start com.example.doc cum
show document cum
send AutomationService.Paste ce
send RecordingOverlayService.Hide -1
send RecordingOverlayService.Hide 0x
send RecordingOverlayService.Show 0a 09 6c697374656e696e67
)")});
  ASSERT_TRUE(run.exited) << run.err;
  // show document takes no name here and reports the only process's document, which is empty. The
  // single byte "ce" reaches the host and is refused as a request that cannot be parsed.
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "started cum (com.example.doc) as process 1001",
                "document of process 1001: \"\"",
                "send AutomationService.Paste -> rejected: Failed to parse RPC request.",
                "line 4: usage: send <Service>.<Method> [request bytes in hex]",
                "line 5: usage: send <Service>.<Method> [request bytes in hex]",
                "send RecordingOverlayService.Show -> replied (0 bytes)",
            }));
}

TEST(SessionTest, DashReadsOnlyStandardInput) {
  TemporaryFolder folder;
  // "-" with empty standard input.
  const ChildRun run = RunLauncher(folder, {"-"});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0);
  // An empty session from standard input succeeds and prints nothing; only a run without arguments
  // falls back to the demo.
  EXPECT_EQ(run.out, "") << "no demo for '-' with empty input";
}

TEST(SessionTest, ScreenshotThatCannotBeWrittenSaysWhy) {
  TemporaryFolder folder;
  const std::string locked = folder.path() + "/locked";
  // Mode 0555 takes away write permission for everyone except root.
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0555);
  // The parent folder "missing" is never created.
  const std::string missing = folder.path() + "/missing/a.png";
  // Four screenshots fail, each in a different way: a missing folder, a path that is a folder, a
  // device that is always full, and a folder that cannot be written.
  const std::string script = WriteScript(
      folder, "screens 100x100\nscreenshot " + missing + "\nscreenshot " + folder.path() +
                  "\nscreenshot /dev/full\nscreenshot " + locked + "/a.png\n");
  // As a user without privileges, for whom a folder's permissions hold.
  const ChildRun run = RunLauncherThrough(folder, Unprivileged(folder), {script});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 1);
  // Each failure names the path and the system's error text, and the session continues to the next
  // line.
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "screen (0, 0, 100, 100), visible (0, 0, 100, 100)",
                                "line 2: cannot write " + missing + ": No such file or directory",
                                "line 3: cannot write " + folder.path() + ": Is a directory",
                                "line 4: cannot write /dev/full: No space left on device",
                                "line 5: cannot write " + locked + "/a.png: Permission denied",
                            }))
      << run.err;
}

TEST(SessionTest, UnreadableScriptOrUnwritableTranscriptFails) {
  TemporaryFolder folder;
  // A folder given as the script fails with status 1 before any session output.
  const ChildRun directory = RunLauncher(folder, {folder.path()});
  ASSERT_TRUE(directory.exited);
  EXPECT_EQ(directory.exit_status, 1);
  EXPECT_EQ(directory.err,
            "ondrel: cannot read session script " + folder.path() + ": Is a directory\n");

  const std::string script = WriteScript(folder, "clipboard hello\n");
  const struct {
    const char* redirection;
    const char* reason;
  } transcripts[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const auto& transcript : transcripts) {
    SCOPED_TRACE(transcript.redirection);
    // The shell runs `exec "$0" "$@" <redirection>`. $0 becomes the launcher path, "$@" the
    // script, and exec replaces the shell, so the launcher's standard output is /dev/full or
    // closed.
    const ChildRun run = RunLauncherThrough(
        folder, {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + transcript.redirection},
        {script});
    ASSERT_TRUE(run.exited);
    // The transcript write failure is reported on standard error with the system's reason, and the
    // status is 1.
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              std::string("ondrel: cannot write the transcript: ") + transcript.reason + "\n");
  }
}

// Threads the sanitizer's runtime starts count against a thread limit too.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRuntimeHasThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// This branch covers compilers that report ThreadSanitizer through __has_feature rather than
// __SANITIZE_THREAD__.
constexpr bool kRuntimeHasThreads = true;
#else
constexpr bool kRuntimeHasThreads = false;
#endif
#else
// Neither feature macro is available, so no sanitizer runtime is assumed.
constexpr bool kRuntimeHasThreads = false;
#endif

// LeakSanitizer's check at exit needs a thread of its own, which the limit refuses it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRuntimeChecksLeaksInAThread = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This branch covers compilers that report AddressSanitizer through __has_feature.
constexpr bool kRuntimeChecksLeaksInAThread = true;
#else
constexpr bool kRuntimeChecksLeaksInAThread = false;
#endif
#else
constexpr bool kRuntimeChecksLeaksInAThread = false;
#endif

TEST(SessionTest, ThreadsThatCannotStartAreReported) {
  // Under ThreadSanitizer the runtime's own threads would use up the limit, so the counts below
  // would not hold.
  if (kRuntimeHasThreads) GTEST_SKIP() << "the sanitizer's own threads count against the limit";
  TemporaryFolder folder;
  // RLIMIT_NPROC counts the tasks of the launcher's user, which has no other process: root's are
  // never limited, so it runs as a user of its own; others in a user namespace of their own.
  auto with_threads = [&](int threads) {
    // The prefix is built in order: a user change or user namespace, then the optional env, then
    // prlimit, then the launcher.
    std::vector<std::string> prefix = Unprivileged(folder);
    if (prefix.empty()) prefix = {"/usr/bin/unshare", "--user"};
    if (kRuntimeChecksLeaksInAThread) {
      // Turns off the leak check at exit, which would otherwise need a thread the limit refuses.
      prefix.insert(prefix.end(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
    }
    // prlimit sets the process and thread limit for the command after "--", which is the launcher.
    prefix.insert(prefix.end(), {"/usr/bin/prlimit", "--nproc=" + std::to_string(threads), "--"});
    return prefix;
  };
  const std::string script = WriteScript(folder, "ask-permissions\nshow permissions\n");

  // With a limit of 1, the launcher's main thread is the only task allowed, so the session thread
  // cannot start.
  const ChildRun no_session = RunLauncherThrough(folder, with_threads(1), {script});
  // unshare's own error messages begin with "unshare:". When it cannot create a user namespace on
  // this system, the test is skipped rather than failed.
  if (no_session.err.rfind("unshare:", 0) == 0) GTEST_SKIP() << no_session.err;
  ASSERT_TRUE(no_session.exited) << no_session.err;
  // Status 71 means the session never started, and nothing was written to the transcript.
  EXPECT_EQ(no_session.exit_status, 71);
  EXPECT_EQ(no_session.out, "");
  EXPECT_EQ(no_session.err, "ondrel: cannot start the session: Resource temporarily unavailable\n");

  // The session's thread starts, the host's for the permission prompt does not.
  const ChildRun no_prompt = RunLauncherThrough(folder, with_threads(2), {script});
  ASSERT_TRUE(no_prompt.exited) << no_prompt.err;
  const std::vector<std::string> lines = Lines(no_prompt.out);
  // Five lines, as in the full session: four client calls and the summary.
  ASSERT_EQ(lines.size(), 5u) << no_prompt.out;
  // Only the prompt needs the host's extra thread, so only RequestPermission fails; the other
  // calls still get answers.
  EXPECT_EQ(lines[1],
            "SystemPermissionsServiceClient::RequestPermission(PERMISSION_TYPE_MICROPHONE) -> "
            "failed: Host cannot wait for the user's answer: cannot start a thread: Resource "
            "temporarily unavailable");
  // The microphone stays not-determined because the prompt that would have granted it never ran.
  EXPECT_EQ(lines[4],
            "microphone not-determined, accessibility denied, settings opened at "
            "Privacy_Accessibility");
  EXPECT_EQ(no_prompt.err, "");
}

// Reads from `fd` until what was read ends with `wanted` or the other side closes; waits at most
// 30 seconds for each piece.
std::string ReadUntil(int fd, const std::string& wanted) {
  std::string seen;
  // Keeps reading until the end of `seen` matches `wanted`. If wanted is longer than seen, no
  // comparison is made yet.
  while (seen.size() < wanted.size() ||
         seen.compare(seen.size() - wanted.size(), wanted.size(), wanted) != 0) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout or a poll error ends the wait and returns what has been read so far.
    if (poll(&ready, 1, 30000) <= 0) break;
    char chunk[256];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // Zero bytes or an error means the other side is gone, for example after the launcher exits
    // and closes the pseudo-terminal.
    if (got <= 0) break;
    seen.append(chunk, static_cast<size_t>(got));
  }
  return seen;
}

TEST(SessionTest, TerminalGetsThePromptBeforeEachLine) {
  TemporaryFolder folder;
  const std::string home = "HOME=" + folder.path();
  int terminal = -1;
  // forkpty makes a pseudo-terminal the child's standard input, output and error. The parent gets
  // its other end in `terminal`.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // Adds HOME to the environment the child inherits, which execl then passes on to the launcher.
    putenv(const_cast<char*>(home.c_str()));
    if (chdir(folder.path().c_str()) == 0) {
      execl(ONDREL_LAUNCHER_PATH, ONDREL_LAUNCHER_PATH, "-", static_cast<char*>(nullptr));
    }
    // Reached only if chdir or execl fails. _exit leaves the forked copy without running the test
    // process's exit handlers.
    _exit(127);
  }
  // The launcher sees a terminal on standard input, so it prompts before any line is typed.
  EXPECT_EQ(ReadUntil(terminal, "ondrel> "), "ondrel> ") << "prompt before any input";
  const std::string line = "clipboard hello\n";
  ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // The terminal echoes the typed line, and output newlines arrive as "\r\n". The prompt comes
  // back after the line's report.
  EXPECT_EQ(ReadUntil(terminal, "ondrel> "),
            "clipboard hello\r\nclipboard holds \"hello\"\r\nondrel> ");
  // At the start of a line, 0x04 is end of input in the terminal's line mode, so the launcher
  // reads zero bytes and ends.
  ASSERT_EQ(write(terminal, "\x04", 1), 1) << "end of input";
  // The terminal's other side closes when the launcher ends.
  EXPECT_EQ(ReadUntil(terminal, std::string(1, '\0')), "\r\n");
  close(terminal);
  int status = 0;
  // Waits for the child, so its exit status can be checked and it does not stay behind as a
  // zombie.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
