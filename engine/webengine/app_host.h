// The host's application object, published to the page beside the bridge as "ondrelApp": what the
// page needs of Ondrel itself rather than of the native library. The user's settings (read and
// saved), the history of transcripts (listed, added, their outcome recorded), problems found at
// start (an unreadable settings or history file), the application that was in front before
// Ondrel, and the dictation shortcut: its presses and releases reach the page as signals, and a
// shortcut the desktop cannot grab is reported in words with the state.
//
// Every slot answers at once with a JSON value; none waits. A call with arguments of the wrong type
// is answered {"error": sentence} and changes nothing.
//
// Threads: made, used and destroyed on the GUI thread, except ShortcutWentDown and ShortcutWentUp,
// which any thread may call (the signals go out on the GUI thread).
#ifndef ENGINE_WEBENGINE_APP_HOST_H_
#define ENGINE_WEBENGINE_APP_HOST_H_

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "paste_fetch.h"
#include "user_data/settings_file.h"
#include "user_data/transcript_history.h"

namespace engine {

class AppHost : public QObject {
  Q_OBJECT

 public:
  // Grabs `keys` as the dictation shortcut on the desktop in place of the one grabbed before, and
  // returns an empty text, or a sentence saying why it cannot (the one grabbed before then stays).
  using ShortcutBinder = std::function<std::string(const std::string& keys)>;
  // The application that was in front before Ondrel, shaped as the frontmost application snapshot
  // ({"bundleId", "appName", "processId"}), or null when none is known.
  using PreviousApplication = std::function<QJsonValue()>;
  // Waits for an application to fetch the text the page put on the clipboard last, and gives the
  // user's clipboard back (paste_fetch.h). Runs on a worker thread.
  using PasteConfirmer = std::function<PasteFetch(std::chrono::milliseconds timeout)>;
  // The current time in milliseconds since 1970, for the history.
  using Clock = std::function<int64_t()>;

  // `settings` are those in force (the file's, with the command line's for this run); `notices` are
  // the problems found reading the files at start. `history` outlives this object.
  AppHost(SettingsFile settings_file, Settings settings, TranscriptHistory* history,
          std::vector<std::string> notices, Clock clock, QObject* parent = nullptr);

  // Binds the current shortcut at once through `binder`, and every shortcut saved later.
  void SetShortcutBinder(ShortcutBinder binder);
  void SetPreviousApplication(PreviousApplication previous_application);
  void SetPasteConfirmer(PasteConfirmer paste_confirmer);

  // The desktop's shortcut went down or up. Any thread.
  void ShortcutWentDown();
  void ShortcutWentUp();
  // The user asked, outside the page (the tray's menu), to start or finish a dictation. Any thread.
  void ToggleDictation();
  // What the page last said of its dictation ("ready", "listening", "transcribing", ...).
  const QString& dictation_state() const { return dictation_state_; }

  // The settings in force. GUI thread.
  const Settings& settings() const { return settings_; }
  // The shortcut in force. Any thread.
  std::string shortcut() const;
  // Why the shortcut in force could not be grabbed; empty when it was. GUI thread.
  const std::string& shortcut_problem() const { return shortcut_problem_; }

 public Q_SLOTS:
  // {"settings": {...}, "shortcutProblem": text or "", "notices": [text], "history": [entry]}, the
  // history newest first, each entry {"id", "time", "text", "application", "outcome"}.
  QJsonObject state() const;
  // Saves {"shortcut", "shortcutMode", "delivery", "restoreClipboard", "historyLength"} (each may
  // be left out: it keeps its value). A shortcut the desktop cannot grab is not saved and the
  // answer says why; anything else out of range likewise. Answers {"state": state()} or {"error":
  // text}.
  QJsonObject saveSettings(const QJsonValue& settings);
  // Adds a transcript meant for `application` (text, may be empty), pending. Answers {"id": id},
  // with "error" as well when the history could not be written (the transcript is kept in memory).
  QJsonObject addTranscript(const QJsonValue& text, const QJsonValue& application);
  // Records what became of transcript `id`: "pasted", "copied", "unconfirmed" or "failed". Answers
  // {} or {"error": text}.
  QJsonObject setTranscriptOutcome(const QJsonValue& id, const QJsonValue& outcome);
  // The application that was in front before Ondrel, {"bundleId", "appName", "processId"}, or {}
  // when none is known. (An object always: the channel hands the page a QJsonValue holding an
  // object as an empty array.)
  QJsonObject previousApplication() const;
  // After a paste: waits up to `timeout_ms` (0 to 10000) for an application to fetch the text put
  // on the clipboard last. Answers {"fetched": bool, "clipboardRestored": bool, "restoreProblem":
  // text} once it is known, or {"error": text} for a timeout out of range.
  QFuture<QJsonObject> confirmPaste(const QJsonValue& timeout_ms);
  // The page's dictation is now in `state`, one of "ready", "starting", "listening",
  // "transcribing", "pasted", "copied", "unconfirmed" or "failed". Answers {} or {"error": text}.
  QJsonObject reportDictation(const QJsonValue& state);

 Q_SIGNALS:
  void shortcutPressed();
  void shortcutReleased();
  // Start a dictation, or finish the one that listens: asked outside the page.
  void dictationToggleRequested();
  // The page's dictation changed state (for the host's own views of it, the tray's menu).
  void dictationStateChanged(const QString& state);
  // The state changed (settings saved, the history written): the new state().
  void changed(const QJsonObject& state);

 private:
  QJsonArray HistoryJson() const;

  SettingsFile settings_file_;
  Settings settings_;
  TranscriptHistory* history_;
  std::vector<std::string> notices_;
  Clock clock_;
  ShortcutBinder shortcut_binder_;
  PreviousApplication previous_application_;
  PasteConfirmer paste_confirmer_;
  std::string shortcut_problem_;
  QString dictation_state_ = QStringLiteral("ready");
  mutable std::mutex shortcut_mutex_;
  std::string shortcut_;  // guarded by shortcut_mutex_: settings_.shortcut, for other threads
};

// Settings as the page sees them, and back (false with a sentence for a value out of range; fields
// left out keep their value in `*settings`).
QJsonObject SettingsJson(const Settings& settings);
bool ReadSettingsJson(const QJsonValue& value, Settings* settings, std::string* error);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_APP_HOST_H_
