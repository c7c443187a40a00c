// The launcher's command line, read once by ChromeMain for both modes (headless sessions and the
// window), so that both take the same options with the same rules and print one usage.
//
//   ondrel_launcher [--desktop x11|simulated] [--output-dir DIR] [SCRIPT | - | --demo]
//   ondrel_launcher --window [--desktop x11|simulated] [--shortcut KEYS]
//                   [--shortcut-mode hold|toggle] [--output-dir DIR] [SCRIPT]
//   ondrel_launcher -h | --help | --version
//
// Threads: any; the functions keep no state.
#ifndef ENGINE_COMMAND_LINE_H_
#define ENGINE_COMMAND_LINE_H_

#include <optional>
#include <string>

namespace engine {

// What the command line asks for.
struct LaunchOptions {
  enum class Action { kRun, kHelp, kVersion };
  Action action = Action::kRun;
  // The window showing the bundled page, instead of a headless session.
  bool window = false;
  // "simulated" or "x11": the desktop the services act on. The window on a display acts on that
  // display's desktop unless told otherwise; everything else on the simulated one.
  std::string desktop = "simulated";
  // For this run only, in place of the settings: the dictation shortcut ("Ctrl+Alt+Space") and
  // whether it is held while speaking or pressed to start and again to finish.
  std::optional<std::string> shortcut;
  std::optional<std::string> shortcut_mode;
  // Where relative screenshot paths and the engine's log go; empty for the working directory.
  std::string output_dir;
  // The session script: a file, "-" for standard input, or empty (headless: standard input, then
  // the demo when that holds nothing; window: no session).
  std::string script;
  // The built-in demo session (headless only).
  bool demo = false;
};

// What the process's environment says about the desktop; each may be null.
struct LaunchEnvironment {
  const char* desktop = nullptr;      // ONDREL_DESKTOP
  const char* display = nullptr;      // DISPLAY
  const char* qt_platform = nullptr;  // QT_QPA_PLATFORM
};

// The environment of this process.
LaunchEnvironment EnvironmentOfProcess();

// Reads the arguments after argv[0]. The desktop is --desktop's, else ONDREL_DESKTOP's, else X11
// for the window on a display (DISPLAY set, and Qt not told to draw off screen), else the simulated
// one. False with `error` set to a sentence when the arguments are not understood; -h, --help and
// --version win over any other argument.
bool ParseCommandLine(int argc, const char* const* argv, const LaunchEnvironment& environment,
                      LaunchOptions* options, std::string* error);

// The whole usage, for standard output, ending in a newline. `program` is argv[0].
std::string UsageText(const char* program);

// The last component of argv[0], or "ondrel_launcher" when there is none.
std::string ProgramName(const char* argv0);

}  // namespace engine

#endif  // ENGINE_COMMAND_LINE_H_
