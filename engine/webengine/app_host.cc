/*
 * Turns the host's settings, transcript history and dictation state into JSON for the page, and
 * checks what the page sends back, answering bad input with an {"error": sentence} object that
 * changes nothing. ReadSettingsJson works on a copy and writes the caller's settings only when
 * every present field passes. saveSettings then grabs a new shortcut, writes the settings file and
 * resizes the history in that order, and replaces settings_ only after all of them. Shortcut
 * events and tray toggles may arrive on any thread and are posted back to this object's thread as
 * signals. confirmPaste hands its blocking wait to the global thread pool and returns a future
 * that the worker completes.
 */
#include "webengine/app_host.h"

#include <QMetaObject>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>
#include <cmath>
#include <memory>
#include <utility>

namespace engine {
namespace {

// Refusals below are built here as an object whose single key is "error".
QJsonObject Error(const std::string& text) {
  return QJsonObject{{"error", QString::fromStdString(text)}};
}

// JSON numbers are doubles, so the 64-bit id and the millisecond time are converted to double.
QJsonObject EntryJson(const HistoryEntry& entry) {
  return QJsonObject{
      {"id", static_cast<double>(entry.id)},
      {"time", static_cast<double>(entry.time_ms)},
      {"text", QString::fromStdString(entry.text)},
      {"application", QString::fromStdString(entry.application)},
      {"outcome", QString::fromStdString(OutcomeName(entry.outcome))},
  };
}

}  // namespace

// Uses the same keys that ReadSettingsJson accepts, so the page can send back the "settings"
// object of state() unchanged.
QJsonObject SettingsJson(const Settings& settings) {
  return QJsonObject{
      {"shortcut", QString::fromStdString(settings.shortcut)},
      {"shortcutMode", QString::fromStdString(ShortcutModeName(settings.shortcut_mode))},
      {"delivery", QString::fromStdString(DeliveryName(settings.delivery))},
      {"restoreClipboard", settings.restore_clipboard},
      {"historyLength", settings.history_length},
  };
}

bool ReadSettingsJson(const QJsonValue& value, Settings* settings, std::string* error) {
  if (!value.isObject()) {
    *error = "The settings are not an object.";
    return false;
  }
  const QJsonObject object = value.toObject();
  // Works on a copy so that a refusal part way through leaves *settings untouched. For example, a
  // good shortcut followed by a bad mode stores neither. Fields the object leaves out keep the
  // copy's values.
  Settings read = *settings;
  // A missing key reads as undefined, so only the keys the page sent are checked. An explicit null
  // is present and fails the string test below.
  if (const QJsonValue shortcut = object["shortcut"]; !shortcut.isUndefined()) {
    // Surrounding spaces are dropped, so " Ctrl+Space " is stored as "Ctrl+Space" and "   " counts
    // as empty.
    const QString text = shortcut.toString().trimmed();
    if (!shortcut.isString() || text.isEmpty()) {
      *error = "The shortcut is empty: press the keys you want to hold while you speak.";
      return false;
    }
    read.shortcut = text.toStdString();
  }
  if (const QJsonValue mode = object["shortcutMode"]; !mode.isUndefined()) {
    // A value that is not a string reaches the parser as an empty text.
    if (!ParseShortcutMode(mode.toString().toStdString(), &read.shortcut_mode)) {
      *error = "The shortcut mode is neither hold nor toggle.";
      return false;
    }
  }
  if (const QJsonValue delivery = object["delivery"]; !delivery.isUndefined()) {
    if (!ParseDelivery(delivery.toString().toStdString(), &read.delivery)) {
      *error = "The delivery is neither paste nor copy.";
      return false;
    }
  }
  if (const QJsonValue restore = object["restoreClipboard"]; !restore.isUndefined()) {
    if (!restore.isBool()) {
      *error = "Restoring the clipboard is neither on nor off.";
      return false;
    }
    read.restore_clipboard = restore.toBool();
  }
  if (const QJsonValue length = object["historyLength"]; !length.isUndefined()) {
    const double number = length.toDouble(-1);
    if (!length.isDouble() || number != std::floor(number) ||
        number < Settings::kMinimumHistoryLength || number > Settings::kMaximumHistoryLength) {
      *error = "The history keeps from " + std::to_string(Settings::kMinimumHistoryLength) +
               " to " + std::to_string(Settings::kMaximumHistoryLength) + " transcripts.";
      return false;
    }
    read.history_length = static_cast<int>(number);
  }
  *settings = read;
  return true;
}

// shortcut_ is seeded from the settings, so shortcut() can answer other threads before any save.
AppHost::AppHost(SettingsFile settings_file, Settings settings, TranscriptHistory* history,
                 std::vector<std::string> notices, Clock clock, QObject* parent)
    : QObject(parent),
      settings_file_(std::move(settings_file)),
      settings_(std::move(settings)),
      history_(history),
      notices_(std::move(notices)),
      clock_(std::move(clock)),
      shortcut_(settings_.shortcut) {}

// Returns a copy taken under the lock, since other threads read it while saveSettings may replace
// it on the GUI thread.
std::string AppHost::shortcut() const {
  std::lock_guard lock(shortcut_mutex_);
  return shortcut_;
}

void AppHost::SetShortcutBinder(ShortcutBinder binder) {
  shortcut_binder_ = std::move(binder);
  // Binds the current shortcut at once, so shortcut_problem() is filled when this returns. A null
  // binder binds nothing and clears the problem.
  shortcut_problem_ = shortcut_binder_ ? shortcut_binder_(settings_.shortcut) : std::string();
}

void AppHost::SetPreviousApplication(PreviousApplication previous_application) {
  previous_application_ = std::move(previous_application);
}

void AppHost::ShortcutWentDown() {
  // Queued, so the signal is emitted from this object's event loop whatever thread calls. The same
  // holds for the two methods below.
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT shortcutPressed(); }, Qt::QueuedConnection);
}

void AppHost::ShortcutWentUp() {
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT shortcutReleased(); }, Qt::QueuedConnection);
}

void AppHost::ToggleDictation() {
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT dictationToggleRequested(); }, Qt::QueuedConnection);
}

QJsonObject AppHost::reportDictation(const QJsonValue& state) {
  // The refusal lists these names, so a page that sends an unknown state learns the accepted ones
  // from the error.
  static const QStringList kStates = {"ready",  "starting", "listening",   "transcribing",
                                      "pasted", "copied",   "unconfirmed", "failed"};
  if (!state.isString() || !kStates.contains(state.toString())) {
    return Error("A dictation's state is one of " + kStates.join(", ").toStdString() + ".");
  }
  // Only a real change is signalled, so reporting "listening" twice does not relabel the tray's
  // menu twice.
  if (dictation_state_ != state.toString()) {
    dictation_state_ = state.toString();
    Q_EMIT dictationStateChanged(dictation_state_);
  }
  return QJsonObject();
}

QJsonArray AppHost::HistoryJson() const {
  QJsonArray entries;
  // Entries keep the order that entries() gives.
  for (const HistoryEntry& entry : history_->entries()) entries.append(EntryJson(entry));
  return entries;
}

QJsonObject AppHost::state() const {
  QJsonArray notices;
  for (const std::string& notice : notices_) notices.append(QString::fromStdString(notice));
  return QJsonObject{
      {"settings", SettingsJson(settings_)},
      {"shortcutProblem", QString::fromStdString(shortcut_problem_)},
      {"notices", notices},
      {"history", HistoryJson()},
  };
}

QJsonObject AppHost::saveSettings(const QJsonValue& value) {
  // Starts from the settings in force, so fields the page leaves out keep their values.
  Settings chosen = settings_;
  std::string error;
  if (!ReadSettingsJson(value, &chosen, &error)) return Error(error);
  // Only a changed shortcut is grabbed again. If the desktop refuses it, the method returns before
  // the file is written, so nothing is saved.
  if (chosen.shortcut != settings_.shortcut && shortcut_binder_) {
    if (std::string problem = shortcut_binder_(chosen.shortcut); !problem.empty()) {
      return Error(problem);
    }
    // The new grab succeeded, so a problem reported for the old shortcut no longer applies.
    shortcut_problem_.clear();
  }
  // The file is written before settings_ changes, so a failed write leaves the settings in force
  // as they were.
  if (!settings_file_.Save(chosen, &error)) return Error(error);
  // The history is resized only when its length actually changed.
  if (chosen.history_length != settings_.history_length) {
    history_->SetLength(chosen.history_length, &error);
  }
  settings_ = chosen;
  {
    // Updates the copy that other threads read, under the same lock that shortcut() takes.
    std::lock_guard lock(shortcut_mutex_);
    shortcut_ = settings_.shortcut;
  }
  // One state() snapshot serves both the signal and the answer.
  const QJsonObject now = state();
  Q_EMIT changed(now);
  return QJsonObject{{"state", now}};
}

QJsonObject AppHost::addTranscript(const QJsonValue& text, const QJsonValue& application) {
  // Null is accepted for the application: null converts to an empty text, so the transcript is
  // stored with an empty application name.
  if (!text.isString() || !(application.isString() || application.isNull())) {
    return Error("A transcript is a text, meant for an application named by a text.");
  }
  std::string error;
  // The id is answered even when Add sets an error, so the page can still record that transcript's
  // outcome.
  const int64_t id = history_->Add(text.toString().toStdString(),
                                   application.toString().toStdString(), clock_(), &error);
  QJsonObject answer{{"id", static_cast<double>(id)}};
  if (!error.empty()) answer["error"] = QString::fromStdString(error);
  // Emitted whether or not the write failed.
  Q_EMIT changed(state());
  return answer;
}

QJsonObject AppHost::setTranscriptOutcome(const QJsonValue& id, const QJsonValue& outcome) {
  HistoryEntry::Outcome parsed;
  // A value that is not a number gives -1, which isDouble refuses. The floor test refuses
  // fractional ids such as 3.5.
  const double number = id.toDouble(-1);
  if (!id.isDouble() || number < 0 || number != std::floor(number) ||
      !ParseOutcome(outcome.toString().toStdString(), &parsed) ||
      parsed == HistoryEntry::Outcome::kPending) {
    return Error("A transcript's outcome is pasted, copied, unconfirmed or failed, for its id.");
  }
  std::string error;
  // The lookup comes before SetOutcome, so changed is emitted for any existing entry even when
  // SetOutcome reports an error. An unknown id emits nothing.
  const bool known = history_->Find(static_cast<int64_t>(number)) != nullptr;
  const bool saved = history_->SetOutcome(static_cast<int64_t>(number), parsed, &error);
  if (known) Q_EMIT changed(state());
  return saved ? QJsonObject() : Error(error);
}

void AppHost::SetPasteConfirmer(PasteConfirmer paste_confirmer) {
  paste_confirmer_ = std::move(paste_confirmer);
}

QFuture<QJsonObject> AppHost::confirmPaste(const QJsonValue& timeout_ms) {
  // A value that is not a number gives -1, which the range check refuses.
  const double timeout = timeout_ms.toDouble(-1);
  // Shared so that the worker's lambda keeps the promise alive after this method returns, while
  // the caller holds only the future.
  auto promise = std::make_shared<QPromise<QJsonObject>>();
  QFuture<QJsonObject> future = promise->future();
  // Started before any result on every path; each path then adds exactly one result and finishes.
  promise->start();
  if (!timeout_ms.isDouble() || timeout < 0 || timeout > 10000) {
    promise->addResult(Error("A paste is waited for from 0 to 10000 milliseconds."));
    promise->finish();
  } else if (!paste_confirmer_) {
    // Without a confirmer there is no wait: the answer comes at once as not fetched and not
    // restored.
    promise->addResult(QJsonObject{{"fetched", false}, {"clipboardRestored", false}});
    promise->finish();
  } else {
    // The wait blocks: it goes to a worker thread, which finishes the future.
    QThreadPool::globalInstance()->start(
        [promise, confirmer = paste_confirmer_,
         wait = std::chrono::milliseconds(static_cast<int64_t>(timeout))] {
          const PasteFetch fetch = confirmer(wait);
          promise->addResult(QJsonObject{
              {"fetched", fetch.fetched},
              {"clipboardRestored", fetch.clipboard_restored},
              {"restoreProblem", QString::fromStdString(fetch.restore_problem)},
          });
          promise->finish();
        });
  }
  return future;
}

QJsonObject AppHost::previousApplication() const {
  // toObject() turns a null snapshot into {} as well.
  return previous_application_ ? previous_application_().toObject() : QJsonObject();
}

}  // namespace engine
