// What the window brings up of Ondrel's own beside the page bridge: the user's settings (with this
// run's shortcut from the command line) and transcript history, the application object the page
// reaches them through ("ondrelApp", app_host.h), the dictation shortcut on the desktop, the
// application last in front other than Ondrel, the paste's confirmation, the tray icon, and the
// session's `shortcut` directive. Problems reading the user's files are said on standard error and
// shown in the page.
//
// Threads: made, used and destroyed on the GUI thread.
#ifndef ENGINE_WEBENGINE_APPLICATION_SHELL_H_
#define ENGINE_WEBENGINE_APPLICATION_SHELL_H_

#include <QWidget>
#include <functional>
#include <memory>

#include "command_line.h"
#include "paste_fetch.h"
#include "user_data/settings_file.h"
#include "user_data/transcript_history.h"
#include "webengine/app_host.h"
#include "webengine/app_tray.h"
#include "webengine/previous_application.h"

namespace engine {

// What the window needs of the desktop it acts on, beyond the platform's own calls.
struct WindowDesktop {
  // Grabs the dictation shortcut on the desktop, reporting it through `pressed` and `released` (any
  // thread); the binder it returns puts other keys in the grab's place. Null where the desktop has
  // no shortcut of its own (the simulated desktop's is pressed by the `shortcut` directive).
  using ShortcutGrabber = std::function<AppHost::ShortcutBinder(std::function<void()> pressed,
                                                                std::function<void()> released)>;
  ShortcutGrabber shortcut;
  // Waits for the paste's fetch and gives the user's clipboard back.
  PasteFetchWaiter paste_fetch_waiter = nullptr;
  // Presses (or lets go of) the keys of a shortcut on the desktop, for the session's `shortcut`
  // directive; false with the reason. Null where the directive reports to the page directly.
  bool (*send_shortcut_keys)(const std::string& shortcut, bool down, std::string* error) = nullptr;
  // Tells when another application comes to the front. Null where the desktop cannot tell: the
  // window then looks a few times a second.
  PreviousApplication::Watcher watch_frontmost;
};

class ApplicationShell {
 public:
  // Reads the user's files and sets up the rest for `window`, which outlives this object.
  ApplicationShell(const LaunchOptions& options, const WindowDesktop& desktop, QWidget* window);
  // Lets go of the shortcut before anything it reports to goes.
  ~ApplicationShell();
  ApplicationShell(const ApplicationShell&) = delete;
  ApplicationShell& operator=(const ApplicationShell&) = delete;

  AppHost& app_host() { return *app_host_; }

 private:
  std::unique_ptr<TranscriptHistory> history_;
  std::unique_ptr<AppHost> app_host_;
  std::unique_ptr<PreviousApplication> previous_application_;
  std::unique_ptr<AppTray> tray_;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_APPLICATION_SHELL_H_
