// The user's settings, kept between runs in Qt's settings format (an INI file) under the XDG config
// folder: the dictation shortcut and how it works, how a transcript is delivered, whether the
// clipboard is given back after a paste, and how many transcripts the history keeps.
//
// A file that cannot be read, or a value that makes no sense, never stops Ondrel: the defaults
// stand in for what could not be used, and each problem comes back as a sentence for the user. An
// unreadable file is kept beside the new one, never overwritten.
//
// Threads: one thread at a time per SettingsFile; separate objects may be used from separate
// threads.
#ifndef ENGINE_USER_DATA_SETTINGS_FILE_H_
#define ENGINE_USER_DATA_SETTINGS_FILE_H_

#include <QString>
#include <string>
#include <vector>

namespace engine {

// What the user chose.
struct Settings {
  // Hold: pressing the shortcut starts a dictation and releasing it finishes it. Toggle: a press
  // starts and the next press finishes.
  enum class ShortcutMode { kHold, kToggle };
  // Paste: the transcript is pasted into the application that was in front. Copy only: it is put on
  // the clipboard and the user pastes it.
  enum class Delivery { kPaste, kCopyOnly };

  static constexpr int kMinimumHistoryLength = 50;
  static constexpr int kMaximumHistoryLength = 10000;

  std::string shortcut = "Ctrl+Alt+Space";
  ShortcutMode shortcut_mode = ShortcutMode::kHold;
  Delivery delivery = Delivery::kPaste;
  bool restore_clipboard = true;
  int history_length = 100;

  bool operator==(const Settings&) const = default;
};

// The settings read from a file, and a sentence for each thing that could not be used.
struct LoadedSettings {
  Settings settings;
  std::vector<std::string> problems;
};

// How a setting's value is written in the file and on the command line ("hold", "toggle", "paste",
// "copy").
std::string ShortcutModeName(Settings::ShortcutMode mode);
std::string DeliveryName(Settings::Delivery delivery);
// Reads those names back; false for any other text.
bool ParseShortcutMode(const std::string& text, Settings::ShortcutMode* mode);
bool ParseDelivery(const std::string& text, Settings::Delivery* delivery);

// One settings file.
class SettingsFile {
 public:
  // The file at `path`; it need not exist.
  explicit SettingsFile(QString path);

  // $XDG_CONFIG_HOME/ondrel/settings.conf (~/.config/ondrel/settings.conf by default).
  static QString DefaultPath();

  const QString& path() const { return path_; }

  // The settings in the file; the defaults where it has none. A file in another format, or one that
  // cannot be opened, is moved aside (to "<path>.unreadable") so the next Save does not overwrite
  // it, and the defaults are used.
  LoadedSettings Load() const;

  // Writes `settings` whole, replacing the file at once (never a half-written file); false with
  // `*error` set to a sentence when it cannot.
  bool Save(const Settings& settings, std::string* error) const;

 private:
  QString path_;
};

}  // namespace engine

#endif  // ENGINE_USER_DATA_SETTINGS_FILE_H_
