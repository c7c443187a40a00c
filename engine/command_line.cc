#include "command_line.h"

#include <cstdlib>
#include <string_view>

namespace engine {
namespace {

bool IsDesktopName(std::string_view name) { return name == "simulated" || name == "x11"; }

bool IsSet(const char* variable) { return variable != nullptr && *variable != '\0'; }

// The options that take a value, and what the sentence for a missing one says it needs.
struct ValueOption {
  std::string_view name;
  const char* needs;
};
constexpr ValueOption kValueOptions[] = {
    {"--desktop", "x11 or simulated"},
    {"--output-dir", "a folder"},
    {"--shortcut", "keys, for example Ctrl+Alt+Space"},
    {"--shortcut-mode", "hold or toggle"},
};

const ValueOption* FindValueOption(std::string_view name) {
  for (const ValueOption& option : kValueOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Splits "--name=value" into its two halves; `value` is left alone for "--name".
void SplitInlineValue(std::string_view argument, std::string_view* name, std::string_view* value,
                      bool* has_value) {
  const size_t equals = argument.find('=');
  *has_value = equals != std::string_view::npos;
  *name = argument.substr(0, equals);
  if (*has_value) *value = argument.substr(equals + 1);
}

}  // namespace

LaunchEnvironment EnvironmentOfProcess() {
  return {std::getenv("ONDREL_DESKTOP"), std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM")};
}

bool ParseCommandLine(int argc, const char* const* argv, const LaunchEnvironment& environment,
                      LaunchOptions* options, std::string* error) {
  *options = LaunchOptions();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      options->action = LaunchOptions::Action::kHelp;
      return true;
    }
    if (argument == "--version") options->action = LaunchOptions::Action::kVersion;
  }
  if (options->action == LaunchOptions::Action::kVersion) return true;

  bool desktop_chosen = false;
  if (IsSet(environment.desktop)) {
    if (!IsDesktopName(environment.desktop)) {
      *error = "ONDREL_DESKTOP names an unknown desktop '" + std::string(environment.desktop) +
               "': use x11 or simulated.";
      return false;
    }
    options->desktop = environment.desktop;
    desktop_chosen = true;
  }

  bool script_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--window") {
      options->window = true;
      continue;
    }
    if (argument == "--demo") {
      options->demo = true;
      continue;
    }
    if (argument.size() > 1 && argument[0] == '-') {
      std::string_view name;
      std::string_view value;
      bool has_value = false;
      SplitInlineValue(argument, &name, &value, &has_value);
      const ValueOption* option = FindValueOption(name);
      if (option == nullptr) {
        *error = "unknown option '" + std::string(argument) + "'.";
        return false;
      }
      if (!has_value) {
        if (i + 1 >= argc) {
          *error = std::string(name) + " needs " + option->needs + ".";
          return false;
        }
        value = argv[++i];
      }
      if (name == "--desktop") {
        if (!IsDesktopName(value)) {
          *error = "unknown desktop '" + std::string(value) + "': use x11 or simulated.";
          return false;
        }
        options->desktop = value;
        desktop_chosen = true;
      } else if (name == "--shortcut-mode") {
        if (value != "hold" && value != "toggle") {
          *error = "unknown shortcut mode '" + std::string(value) + "': use hold or toggle.";
          return false;
        }
        options->shortcut_mode = value;
      } else if (value.empty()) {
        *error = std::string(name) + " needs " + option->needs + ".";
        return false;
      } else if (name == "--shortcut") {
        options->shortcut = value;
      } else {
        options->output_dir = value;
      }
      continue;
    }
    if (script_given) {
      *error = "more than one session script: '" + options->script + "' and '" +
               std::string(argument) + "'.";
      return false;
    }
    if (argument.empty()) {
      *error = "the session script's name is empty.";
      return false;
    }
    options->script = argument;
    script_given = true;
  }

  if (!options->window && (options->shortcut || options->shortcut_mode)) {
    *error = std::string(options->shortcut ? "--shortcut" : "--shortcut-mode") +
             " works with the window: add --window.";
    return false;
  }
  if (options->window && !desktop_chosen && IsSet(environment.display) &&
      std::string_view(IsSet(environment.qt_platform) ? environment.qt_platform : "") !=
          "offscreen") {
    options->desktop = "x11";
  }
  if (options->window && options->demo) {
    *error = "--demo runs headless; it cannot be combined with --window.";
    return false;
  }
  if (options->demo && script_given) {
    *error = "--demo runs the built-in session; it cannot be combined with a session script.";
    return false;
  }
  if (options->window && options->script == "-") {
    *error = "--window reads its session from a file, not from standard input.";
    return false;
  }
  return true;
}

std::string UsageText(const char* program) {
  const std::string name = ProgramName(program);
  return "Usage: " + name +
         " [--desktop x11|simulated] [--output-dir DIR] [SCRIPT | - | --demo]\n" + "       " +
         name + " --window [--desktop x11|simulated] [--shortcut KEYS]\n" + "       " +
         std::string(name.size(), ' ') +
         "          [--shortcut-mode hold|toggle] [--output-dir DIR] [SCRIPT]\n" + "       " +
         name + " -h | --help | --version\n" +
         R"(
Runs Ondrel. Headless, it runs a session script against the services (from standard input
when no SCRIPT is given, and the built-in demo when that holds nothing). With --window it
shows Ondrel's window; a SCRIPT then runs once the page has connected, and ends the window.

Options:
  --window              show Ondrel's window instead of running headless
  --desktop x11|simulated
                        the desktop the services act on: the real X11 desktop of $DISPLAY,
                        or the simulated one (also ONDREL_DESKTOP); by default the window
                        acts on the desktop it is shown on, a headless session on the
                        simulated one
  --shortcut KEYS       the dictation shortcut for this run, for example Ctrl+Alt+Space
                        (default: the one in the settings)
  --shortcut-mode hold|toggle
                        hold the shortcut while speaking, or press it to start and again
                        to finish (default: the one in the settings)
  --output-dir DIR      where relative screenshot paths and the engine's log go
                        (default: the working directory)
  --demo                run the built-in demo session (headless only)
  -h, --help            print this help and exit
  --version             print the version and exit

SCRIPT is a file of session lines, one call or directive each; '-' reads standard input.
Type 'help' in a session for its directives.

Exit status: 0 when every line succeeded, 1 otherwise; 64 for arguments not understood,
69 when a part of Ondrel or the desktop cannot be used (also when the X server
ends during the run), 71 when the session cannot start.
)";
}

std::string ProgramName(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "ondrel_launcher";
  const std::string_view path = argv0;
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() ? "ondrel_launcher" : std::string(last);
}

}  // namespace engine
