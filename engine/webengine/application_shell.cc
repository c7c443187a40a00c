/*
 * Wires the user's settings, history, application object, desktop shortcut, previous-application
 * tracker and tray together for one window. The order ensures each piece exists before the
 * callbacks that reach it. Command-line options override the loaded settings for this run only;
 * nothing here writes them to the file. Saved settings flow back through AppHost::changed to the
 * clipboard option, and dictation state changes flow to the tray's menu label. The destructor
 * drops the shortcut binder and drains the thread pool before the members are destroyed.
 */
#include "webengine/application_shell.h"

#include <unistd.h>

#include <QDateTime>
#include <QThreadPool>
#include <iostream>
#include <string_view>

#include "directives.h"
#include "session.h"

namespace engine {

ApplicationShell::ApplicationShell(const LaunchOptions& options, const WindowDesktop& desktop,
                                   QWidget* window) {
  SettingsFile settings_file(SettingsFile::DefaultPath());
  LoadedSettings loaded = settings_file.Load();
  if (options.shortcut) loaded.settings.shortcut = *options.shortcut;
  if (options.shortcut_mode) {
    ParseShortcutMode(*options.shortcut_mode, &loaded.settings.shortcut_mode);
  }
  history_ = std::make_unique<TranscriptHistory>(TranscriptHistory::DefaultPath(),
                                                 loaded.settings.history_length);
  // History problems join the settings problems, so both are printed below and passed to AppHost
  // as notices.
  if (std::optional<std::string> problem = history_->Load()) loaded.problems.push_back(*problem);
  for (const std::string& problem : loaded.problems) std::cerr << "ondrel: " << problem << "\n";
  // Set now and again on every changed signal, so the clipboard option keeps in step with the
  // saved settings.
  SetKeepPreviousClipboard(loaded.settings.restore_clipboard);

  app_host_ = std::make_unique<AppHost>(std::move(settings_file), loaded.settings, history_.get(),
                                        loaded.problems,
                                        [] { return QDateTime::currentMSecsSinceEpoch(); });
  AppHost* app_host = app_host_.get();
  // AppHost is the context object, so this connection ends when it is destroyed.
  QObject::connect(app_host, &AppHost::changed, app_host, [app_host] {
    SetKeepPreviousClipboard(app_host->settings().restore_clipboard);
  });
  previous_application_ = std::make_unique<PreviousApplication>(getpid(), desktop.watch_frontmost);
  app_host->SetPreviousApplication(
      [previous = previous_application_.get()] { return previous->Json(); });
  if (desktop.paste_fetch_waiter != nullptr)
    app_host->SetPasteConfirmer(desktop.paste_fetch_waiter);
  if (desktop.shortcut) {
    // The grabber's callbacks may run on any thread, which is why they call ShortcutWentDown and
    // ShortcutWentUp, which queue to the GUI thread.
    app_host->SetShortcutBinder(desktop.shortcut([app_host] { app_host->ShortcutWentDown(); },
                                                 [app_host] { app_host->ShortcutWentUp(); }));
    // Filled by SetShortcutBinder's immediate bind just above.
    if (!app_host->shortcut_problem().empty()) {
      std::cerr << "ondrel: " << app_host->shortcut_problem() << "\n";
    }
  }

  tray_ = std::make_unique<AppTray>(window, [app_host] { app_host->ToggleDictation(); });
  QObject::connect(app_host, &AppHost::dictationStateChanged, app_host,
                   [tray = tray_.get()](const QString& state) {
                     // Both "starting" and "listening" mean a dictation is under way, so the menu
                     // item then offers to finish it.
                     tray->SetDictating(state == "starting" || state == "listening");
                   });

  // For sessions: the shortcut pressed and let go, on a real desktop through its keyboard, on the
  // simulated one as its shortcut would report it. The directive lives for the rest of the
  // process; the object it reaches, as long as the window.
  AddDirective("shortcut", "shortcut press|release  press or let go of the dictation shortcut",
               [app_host, send = desktop.send_shortcut_keys](
                   Session& session, std::string_view arguments, std::string* error) {
                 // Exact matches only: " press" or "Press" are refused.
                 if (arguments != "press" && arguments != "release") {
                   *error = "shortcut needs press or release";
                   return false;
                 }
                 const bool down = arguments == "press";
                 // With a key sender, the keys go through the desktop and come back through the
                 // grabbed shortcut. Otherwise the directive calls the same AppHost methods that
                 // the grab would.
                 if (send != nullptr) {
                   if (!send(app_host->shortcut(), down, error)) return false;
                 } else if (down) {
                   app_host->ShortcutWentDown();
                 } else {
                   app_host->ShortcutWentUp();
                 }
                 // Reads the shortcut through the locked accessor.
                 session.out() << "shortcut " << app_host->shortcut() << " "
                               << (down ? "pressed" : "released") << "\n";
                 return true;
               });
}

ApplicationShell::~ApplicationShell() {
  // Destroys the binder the grabber returned while the AppHost its callbacks reach still exists.
  app_host_->SetShortcutBinder(nullptr);
  // Paste confirmations still waiting finish before what they answer to goes.
  QThreadPool::globalInstance()->waitForDone();
}

}  // namespace engine
