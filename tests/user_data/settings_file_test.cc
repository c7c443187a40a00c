#include "user_data/settings_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "file_fixture.h"

namespace engine {
namespace {

class SettingsFileTest : public FileFixture {
 protected:
  QString PathOf(const char* name) const { return folder_.path() + "/" + name; }
};

TEST_F(SettingsFileTest, AMissingFileGivesTheDefaultsAndSaveMakesItsFolder) {
  const SettingsFile file(PathOf("new/folder/settings.conf"));
  const LoadedSettings loaded = file.Load();
  EXPECT_EQ(loaded.settings, Settings());
  EXPECT_TRUE(loaded.problems.empty());

  Settings chosen;
  chosen.shortcut = "Super+D";
  chosen.shortcut_mode = Settings::ShortcutMode::kToggle;
  chosen.delivery = Settings::Delivery::kCopyOnly;
  chosen.restore_clipboard = false;
  chosen.history_length = 500;
  std::string error;
  ASSERT_TRUE(file.Save(chosen, &error)) << error;

  const LoadedSettings again = SettingsFile(file.path()).Load();
  EXPECT_EQ(again.settings, chosen);
  EXPECT_TRUE(again.problems.empty());
}

// Each value that makes no sense falls back to its default alone, with a sentence naming it; the
// file's other values are kept, and so is the file.
TEST_F(SettingsFileTest, AValueThatMakesNoSenseFallsBackToItsDefaultAlone) {
  // Good values, none of them a default.
  Settings chosen;
  chosen.shortcut = "Super+D";
  chosen.shortcut_mode = Settings::ShortcutMode::kToggle;
  chosen.delivery = Settings::Delivery::kCopyOnly;
  chosen.restore_clipboard = false;
  chosen.history_length = 77;
  struct Case {
    const char* key;
    const char* value;
    void (*reset)(Settings&);
    const char* problem;
  };
  const Case cases[] = {
      {"dictation/shortcut", "", [](Settings& s) { s.shortcut = Settings().shortcut; },
       "The setting dictation/shortcut = '' is not a shortcut, so Ondrel uses Ctrl+Alt+Space."},
      {"dictation/shortcut-mode", "sideways",
       [](Settings& s) { s.shortcut_mode = Settings().shortcut_mode; },
       "The setting dictation/shortcut-mode = 'sideways' is not hold or toggle, so Ondrel uses "
       "hold."},
      {"delivery/method", "email", [](Settings& s) { s.delivery = Settings().delivery; },
       "The setting delivery/method = 'email' is not paste or copy, so Ondrel uses paste."},
      {"delivery/restore-clipboard", "maybe",
       [](Settings& s) { s.restore_clipboard = Settings().restore_clipboard; },
       "The setting delivery/restore-clipboard = 'maybe' is not true or false, so Ondrel uses "
       "true."},
      {"history/length", "3", [](Settings& s) { s.history_length = Settings().history_length; },
       "The setting history/length = '3' is not a number from 50 to 10000, so Ondrel uses 100."},
      {"history/length", "lots", [](Settings& s) { s.history_length = Settings().history_length; },
       "The setting history/length = 'lots' is not a number from 50 to 10000, so Ondrel uses 100."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QString path = PathOf("settings.conf");
    std::string error;
    ASSERT_TRUE(SettingsFile(path).Save(chosen, &error)) << error;
    {
      QSettings file(path, QSettings::IniFormat);
      file.setValue(c.key, c.value);
    }
    const LoadedSettings loaded = SettingsFile(path).Load();
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_EQ(loaded.problems[0], c.problem);
    Settings expected = chosen;
    c.reset(expected);
    EXPECT_EQ(loaded.settings, expected);
    EXPECT_TRUE(QFile::exists(path));
  }
}

// A damaged file gives the defaults and a sentence, and is kept aside byte for byte: the next Save
// writes a new file and leaves the old one where the sentence says.
TEST_F(SettingsFileTest, AnUnreadableFileIsKeptAsideAndTheDefaultsUsed) {
  const QByteArray damaged[] = {
      QByteArray("[dictation]\nshortcut=Super+D\n\0\0\0\x01garbage", 36),
      QByteArray("[dictation]\nshortcut=\xff\xfe\xfd\n"),
  };
  for (const QByteArray& bytes : damaged) {
    const QString path = PathOf("settings.conf");
    Write(path, bytes);
    const SettingsFile file(path);
    const LoadedSettings loaded = file.Load();
    EXPECT_EQ(loaded.settings, Settings());
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_EQ(loaded.problems[0], "The settings file '" + path.toStdString() +
                                      "' could not be read, so Ondrel uses its default settings; "
                                      "the unreadable file was kept as '" +
                                      path.toStdString() + ".unreadable'.");
    EXPECT_EQ(Read(path + ".unreadable"), bytes);

    std::string error;
    ASSERT_TRUE(file.Save(Settings(), &error)) << error;
    EXPECT_TRUE(file.Load().problems.empty());
    EXPECT_EQ(Read(path + ".unreadable"), bytes);
  }
}

TEST_F(SettingsFileTest, SaveSaysWhenTheFileCannotBeWritten) {
  Write(PathOf("a-file"), "not a folder");
  const SettingsFile file(PathOf("a-file/settings.conf"));
  std::string error;
  EXPECT_FALSE(file.Save(Settings(), &error));
  EXPECT_EQ(error, "The folder of the settings file '" + file.path().toStdString() +
                       "' could not be made.");
}

TEST_F(SettingsFileTest, TheDefaultPathIsUnderTheXdgConfigFolder) {
  const QByteArray config = (folder_.path() + "/config").toUtf8();
  setenv("XDG_CONFIG_HOME", config.constData(), 1);
  EXPECT_EQ(SettingsFile::DefaultPath(), folder_.path() + "/config/ondrel/settings.conf");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace engine
