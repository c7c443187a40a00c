/*
 * Reads and writes the user's settings as an INI file through QSettings, turning each unusable
 * value into a sentence instead of failing. Load first reads the raw bytes to tell a damaged file
 * from text, and moves aside a file that opened but is damaged. It then checks each key on its
 * own, keeping the default for any key that is absent or rejected. Save clears the file and writes
 * all five keys. The name and parse helpers are inverses, giving one spelling for both the file
 * and the command line.
 */
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace engine {
namespace {

// The file's keys.
constexpr char kShortcutKey[] = "dictation/shortcut";
constexpr char kShortcutModeKey[] = "dictation/shortcut-mode";
constexpr char kDeliveryKey[] = "delivery/method";
constexpr char kRestoreClipboardKey[] = "delivery/restore-clipboard";
constexpr char kHistoryLengthKey[] = "history/length";

// The longest shortcut text kept; anything longer is no shortcut.
constexpr qsizetype kMaximumShortcutLength = 64;

// Only wraps the text in single quotes for the messages; nothing inside is escaped.
std::string Quoted(const QString& text) { return "'" + text.toStdString() + "'"; }

// Whether the file holds text the settings format can hold: no NUL byte, valid UTF-8. Qt's reader
// takes almost anything and makes keys of junk, so a damaged file is told apart here.
bool LooksLikeText(const QByteArray& bytes) {
  // NUL is valid UTF-8, so the decoder would accept it; it is checked on its own.
  if (bytes.contains('\0')) return false;
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoded text is not used: decoding only serves to set hasError on any invalid byte
  // sequence.
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

// Moves an unreadable file out of the way, so that the next Save does not overwrite what the user
// may still want; returns where it went, or an empty text when it could not be moved.
QString MoveAside(const QString& path) {
  const QString aside = path + ".unreadable";
  // QFile::rename does not replace an existing file, so an earlier .unreadable copy is removed
  // first and only the latest unreadable file is kept.
  QFile::remove(aside);
  return QFile::rename(path, aside) ? aside : QString();
}

}  // namespace

std::string ShortcutModeName(Settings::ShortcutMode mode) {
  return mode == Settings::ShortcutMode::kHold ? "hold" : "toggle";
}

std::string DeliveryName(Settings::Delivery delivery) {
  return delivery == Settings::Delivery::kPaste ? "paste" : "copy";
}

bool ParseShortcutMode(const std::string& text, Settings::ShortcutMode* mode) {
  if (text == "hold") {
    *mode = Settings::ShortcutMode::kHold;
  } else if (text == "toggle") {
    *mode = Settings::ShortcutMode::kToggle;
  } else {
    return false;
  }
  return true;
}

bool ParseDelivery(const std::string& text, Settings::Delivery* delivery) {
  if (text == "paste") {
    *delivery = Settings::Delivery::kPaste;
  } else if (text == "copy") {
    *delivery = Settings::Delivery::kCopyOnly;
  } else {
    return false;
  }
  return true;
}

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/ondrel/settings.conf";
}

LoadedSettings SettingsFile::Load() const {
  LoadedSettings loaded;
  const Settings defaults;
  // A missing file is not a problem: the defaults come back with no sentence.
  if (!QFileInfo::exists(path_)) return loaded;

  QFile file(path_);
  // The raw bytes serve only LooksLikeText; the values themselves come from the QSettings object
  // below.
  const bool opened = file.open(QIODevice::ReadOnly);
  const QByteArray bytes = opened ? file.readAll() : QByteArray();
  file.close();
  QSettings settings(path_, QSettings::IniFormat);
  if (!opened || !LooksLikeText(bytes) || settings.status() != QSettings::NoError) {
    // Only a file that opened is moved. One that could not be opened stays in place, and the
    // sentence then ends after "settings" with a full stop.
    const QString aside = opened ? MoveAside(path_) : QString();
    std::string problem = "The settings file " + Quoted(path_) + " could not be read, so Ondrel " +
                          "uses its default settings";
    problem += aside.isEmpty() ? "." : "; the unreadable file was kept as " + Quoted(aside) + ".";
    loaded.problems.push_back(problem);
    return loaded;
  }

  // Each rejected value adds one sentence naming the key, the value as written and the default
  // used. For example, history/length of '20' gives a sentence with history/length, '20', the
  // range 50 to 10000, and 100.
  auto problem = [&](const char* key, const QVariant& value, const std::string& what,
                     const std::string& used) {
    loaded.problems.push_back("The setting " + std::string(key) + " = " + Quoted(value.toString()) +
                              " is not " + what + ", so Ondrel uses " + used + ".");
  };

  // isValid() is false when the key is absent, so an absent key keeps its default without a
  // sentence.
  if (const QVariant value = settings.value(kShortcutKey); value.isValid()) {
    const QString text = value.toString().trimmed();
    // Surrounding spaces are trimmed before the test, so a value of only spaces is rejected, as is
    // one of 65 or more characters.
    if (text.isEmpty() || text.size() > kMaximumShortcutLength) {
      problem(kShortcutKey, value, "a shortcut", defaults.shortcut);
    } else {
      loaded.settings.shortcut = text.toStdString();
    }
  }
  if (const QVariant value = settings.value(kShortcutModeKey); value.isValid()) {
    // The parser writes into loaded.settings only on a match, so a failed parse leaves the default
    // in place.
    if (!ParseShortcutMode(value.toString().toStdString(), &loaded.settings.shortcut_mode)) {
      problem(kShortcutModeKey, value, "hold or toggle", ShortcutModeName(defaults.shortcut_mode));
    }
  }
  if (const QVariant value = settings.value(kDeliveryKey); value.isValid()) {
    if (!ParseDelivery(value.toString().toStdString(), &loaded.settings.delivery)) {
      problem(kDeliveryKey, value, "paste or copy", DeliveryName(defaults.delivery));
    }
  }
  if (const QVariant value = settings.value(kRestoreClipboardKey); value.isValid()) {
    const QString text = value.toString();
    // Only the exact lowercase words count; "True", "1" or "yes" are rejected, and the default
    // true stays.
    if (text == "true" || text == "false") {
      loaded.settings.restore_clipboard = text == "true";
    } else {
      problem(kRestoreClipboardKey, value, "true or false",
              defaults.restore_clipboard ? "true" : "false");
    }
  }
  if (const QVariant value = settings.value(kHistoryLengthKey); value.isValid()) {
    bool is_number = false;
    // A non-numeric text fails toInt. "20" parses but is below 50, so it is reported and the
    // default 100 stays.
    const int length = value.toString().toInt(&is_number);
    if (!is_number || length < Settings::kMinimumHistoryLength ||
        length > Settings::kMaximumHistoryLength) {
      problem(kHistoryLengthKey, value,
              "a number from " + std::to_string(Settings::kMinimumHistoryLength) + " to " +
                  std::to_string(Settings::kMaximumHistoryLength),
              std::to_string(defaults.history_length));
    } else {
      loaded.settings.history_length = length;
    }
  }
  return loaded;
}

bool SettingsFile::Save(const Settings& settings, std::string* error) const {
  // The folder may not exist yet on the first Save; mkpath also succeeds when it already exists.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    *error = "The folder of the settings file " + Quoted(path_) + " could not be made.";
    return false;
  }
  // QSettings writes through a temporary file renamed over the old one.
  QSettings file(path_, QSettings::IniFormat);
  // clear() drops every key read from the old file, so a key not written below does not survive
  // the rewrite.
  file.clear();
  file.setValue(kShortcutKey, QString::fromStdString(settings.shortcut));
  file.setValue(kShortcutModeKey, QString::fromStdString(ShortcutModeName(settings.shortcut_mode)));
  file.setValue(kDeliveryKey, QString::fromStdString(DeliveryName(settings.delivery)));
  // Written as the words that Load compares against exactly.
  file.setValue(kRestoreClipboardKey, settings.restore_clipboard ? "true" : "false");
  file.setValue(kHistoryLengthKey, settings.history_length);
  // sync() writes now, so that status() below reports this write's result.
  file.sync();
  if (file.status() != QSettings::NoError) {
    *error = "The settings could not be written to " + Quoted(path_) + ".";
    return false;
  }
  return true;
}

}  // namespace engine
