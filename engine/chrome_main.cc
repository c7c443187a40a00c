// The engine framework's entry point: the engine and the Kezmora host runtime in one. It reads the
// command line once (command_line.h), installs the chosen desktop, then either shows the bundled
// page in a window (webengine/window_mode.h, with --window where the window mode is built) or runs
// headless: it loads libkezmora_client from the bundle, starts it, installs the host's call-out
// function, then runs a session on a thread of its own while the process's main thread runs the
// main run loop.
//
// Headless, SCRIPT is a session file; "-" reads standard input (with a prompt on a terminal).
// Without an argument the session comes from standard input, and when that is no terminal and holds
// no line at all, the built-in demo runs. Relative screenshot paths are taken in the output
// directory (the working directory by default).
//
// The exit status is 0 when every line succeeded and the whole transcript was written, 1
// otherwise; 64 for arguments not understood, 69 when the library cannot be loaded or the desktop
// cannot be used (at the start, or when its X server ends during the run: desktop_choice.h), 71
// when the session cannot start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "client_library.h"
#include "command_line.h"
#include "demo_session.h"
#include "desktop_choice.h"
#include "diagnostics_log.h"
#include "host_services.h"
#include "main_thread.h"
#include "script_file.h"
#include "session.h"
#include "transcript_output.h"
#include "window_directives.h"
#if defined(ONDREL_WEBENGINE)
#include <memory>

#include "simulated_clipboard.h"
#include "webengine/host_object.h"
#include "webengine/window_mode.h"
#endif
#if defined(ONDREL_WEBENGINE) && defined(ONDREL_X11_DESKTOP)
#include "x11/desktop_clipboard.h"
#include "x11/dictation_shortcut.h"
#include "x11/x11_directives.h"
#include "x11desktop/active_window_watch.h"
#endif

namespace engine {
namespace {

constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;
constexpr int kExitOsError = 71;

// Runs the session the options name; true when every line succeeded.
bool RunSession(Session& session, const LaunchOptions& options) {
  if (options.demo) {
    std::istringstream demo(kDemoSession);
    return session.Run(demo, "");
  }
  if (!options.script.empty() && options.script != "-") {
    std::string text;
    std::string error;
    if (!ReadScript(options.script, &text, &error)) {
      std::cerr << "ondrel: cannot read session script " << options.script << ": " << error << "\n";
      return false;
    }
    std::istringstream script(text);
    return session.Run(script, "");
  }
  // Standard input. Without an argument, input that holds nothing at all means the demo; a
  // terminal is never read before its prompt.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (options.script.empty() && !terminal && std::cin.peek() == std::char_traits<char>::eof()) {
    if (std::ferror(stdin) == 0) {
      std::cin.clear();
      std::istringstream demo(kDemoSession);
      return session.Run(demo, "");
    }
  }
  const bool succeeded = session.Run(std::cin, terminal ? "ondrel> " : "");
  if (std::ferror(stdin) != 0) {
    std::cerr << "ondrel: cannot read the session from standard input\n";
    return false;
  }
  return succeeded;
}

// Opens /dev/null in place of each standard descriptor the process was started without, so no file
// the session opens takes its number; standard output read-only, so the transcript's writes fail.
void OccupyClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Runs a headless session.
int Main(const LaunchOptions& options) {
  if (!options.output_dir.empty()) SetScreenshotDirectory(options.output_dir);

  std::string error;
  ClientLibrary library = ClientLibrary::Load(FrameworksDirectoryOfThisImage(), &error);
  if (library.invoke == nullptr) {
    std::cerr << "ondrel: cannot load libkezmora_client: " << error << "\n";
    return kExitUnavailable;
  }
  library.AppMain();
  library.set_host_invoke(&HostInvoke);

  TranscriptBuffer transcript_buffer(STDOUT_FILENO);
  std::ostream transcript(&transcript_buffer);
  bool succeeded = false;
  std::thread session_thread;
  try {
    session_thread = std::thread([&] {
      Session session(library, transcript);
      succeeded = RunSession(session, options);
      FinishPendingHostAnswers();
      transcript.flush();
      StopMainThreadLoop();
    });
  } catch (const std::system_error& failure) {
    std::cerr << "ondrel: cannot start the session: " << failure.what() << "\n";
    return kExitOsError;
  }
  RunMainThreadLoop();
  session_thread.join();
  if (!transcript_buffer.failure().empty()) {
    std::cerr << "ondrel: cannot write the transcript: " << transcript_buffer.failure() << "\n";
    return 1;
  }
  return succeeded ? 0 : 1;
}

// Reads the command line and runs what it asks for.
int Launch(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  const char* program = argc > 0 ? argv[0] : nullptr;
  LaunchOptions options;
  std::string error;
  if (!ParseCommandLine(argc, argv, EnvironmentOfProcess(), &options, &error)) {
    std::cerr << "ondrel: " << error << "\nTry '" << ProgramName(program) << " --help'.\n";
    return kExitUsage;
  }
  switch (options.action) {
    case LaunchOptions::Action::kHelp:
      std::cout << UsageText(program) << std::flush;
      return 0;
    case LaunchOptions::Action::kVersion:
      std::cout << "Ondrel " << ONDREL_VERSION << "\n" << std::flush;
      return 0;
    case LaunchOptions::Action::kRun:
      break;
  }
  // The window's engine and the programs a session starts on a real desktop have diagnostics of
  // their own; a headless session on the simulated desktop has none.
  if (options.window || options.desktop != "simulated") {
    std::string log_error;
    if (!OpenDiagnosticsLog(DiagnosticsLogPath(options.output_dir), &log_error)) {
      std::cerr << "ondrel: " << log_error << "; the engine's diagnostics go to standard error.\n";
    }
  }
  if (const int status = ChooseDesktop(options.desktop); status != 0) return status;
  if (!options.window) return Main(options);
#if defined(ONDREL_WEBENGINE)
  WindowDesktop desktop;
  // The page's transcript goes on the desktop's clipboard, which keeps the user's content to give
  // back after the paste.
  UseDesktopClipboard(OfferSimulatedClipboard);
  desktop.paste_fetch_waiter = AwaitSimulatedPasteFetch;
#if defined(ONDREL_X11_DESKTOP)
  if (options.desktop == "x11") {
    UseDesktopClipboard(OfferDesktopClipboard);
    desktop.paste_fetch_waiter = AwaitDesktopPasteFetch;
    desktop.send_shortcut_keys = SendShortcutKeys;
    desktop.shortcut = [](std::function<void()> pressed, std::function<void()> released) {
      auto shortcut =
          std::make_shared<X11DictationShortcut>(std::move(pressed), std::move(released));
      return [shortcut](const std::string& keys) { return shortcut->Bind(keys); };
    };
    desktop.watch_frontmost = [](std::function<void()> changed) -> std::shared_ptr<void> {
      auto watch = x11desktop::ActiveWindowWatch::Start(std::move(changed));
      if (!watch.ok()) {
        std::cerr << "ondrel: " << watch.error()
                  << "; Ondrel looks for the application in front a few times a second instead.\n";
        return nullptr;
      }
      return std::shared_ptr<x11desktop::ActiveWindowWatch>(std::move(*watch));
    };
  }
#endif
  return RunWindowMode(options, desktop, argc, argv);
#else
  std::cerr << "ondrel: this engine was built without the window mode (ONDREL_WEBENGINE)\n";
  return kExitUsage;
#endif
}

}  // namespace
}  // namespace engine

extern "C" __attribute__((visibility("default"))) int ChromeMain(int argc, char** argv) {
  return engine::Launch(argc, argv);
}
