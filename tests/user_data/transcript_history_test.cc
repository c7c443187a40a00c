#include "user_data/transcript_history.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "file_fixture.h"

namespace engine {
namespace {

using Outcome = HistoryEntry::Outcome;

class TranscriptHistoryTest : public FileFixture {
 protected:
  QString Path() const { return folder_.path() + "/data/history.json"; }
};

// What a restart finds: every transcript with its outcome, newest first, texts exact, and new ids
// that go on from the last one.
TEST_F(TranscriptHistoryTest, TranscriptsAndOutcomesSurviveARestart) {
  std::string error;
  TranscriptHistory history(Path(), 100);
  ASSERT_EQ(history.Load(), std::nullopt);
  const int64_t first = history.Add("Hello world.", "Mousepad", 1000, &error);
  ASSERT_TRUE(error.empty()) << error;
  const int64_t second =
      history.Add("Zweite Zeile: \"quoted\"\nand a tab\t, émoji 🎙", "", 2000, &error);
  ASSERT_TRUE(history.SetOutcome(first, Outcome::kPasted, &error)) << error;
  ASSERT_TRUE(history.SetOutcome(second, Outcome::kUnconfirmed, &error)) << error;

  TranscriptHistory restarted(Path(), 100);
  ASSERT_EQ(restarted.Load(), std::nullopt);
  ASSERT_EQ(restarted.entries(), history.entries());
  ASSERT_EQ(restarted.entries().size(), 2u);
  EXPECT_EQ(restarted.entries()[0].id, second);
  EXPECT_EQ(restarted.entries()[0].text, "Zweite Zeile: \"quoted\"\nand a tab\t, émoji 🎙");
  EXPECT_EQ(restarted.entries()[1].application, "Mousepad");
  EXPECT_EQ(restarted.entries()[1].outcome, Outcome::kPasted);
  EXPECT_GT(restarted.Add("Third.", "Mousepad", 3000, &error), second);
}

TEST_F(TranscriptHistoryTest, TheOldestGoBeyondTheLength) {
  std::string error;
  TranscriptHistory history(Path(), 3);
  for (int i = 1; i <= 5; ++i) history.Add("text " + std::to_string(i), "", i, &error);
  ASSERT_EQ(history.entries().size(), 3u);
  EXPECT_EQ(history.entries().front().text, "text 5");
  EXPECT_EQ(history.entries().back().text, "text 3");

  ASSERT_TRUE(history.SetLength(2, &error)) << error;
  TranscriptHistory restarted(Path(), 2);
  ASSERT_EQ(restarted.Load(), std::nullopt);
  ASSERT_EQ(restarted.entries().size(), 2u);
  EXPECT_EQ(restarted.entries().back().text, "text 4");
}

TEST_F(TranscriptHistoryTest, AnUnknownEntryIsNamedInTheError) {
  TranscriptHistory history(Path(), 10);
  std::string error;
  EXPECT_FALSE(history.SetOutcome(42, Outcome::kPasted, &error));
  EXPECT_EQ(error, "The history holds no transcript 42.");
}

// A file that cannot be read is never overwritten: it is kept aside byte for byte, the user is told
// where, and a new history begins beside it.
TEST_F(TranscriptHistoryTest, AnUnreadableFileIsKeptAsideAndANewHistoryBegins) {
  const QByteArray damaged[] = {
      "not json at all",
      R"({"version":1,"entries":[{"id":1,"time":5,"text":"cut off)",
      R"({"version":2,"entries":[]})",
      R"({"version":1,"entries":{}})",
      R"({"version":1,"entries":[{"id":1,"time":5,"text":"x","application":"","outcome":"eaten"}]})",
      R"({"version":1,"entries":[{"id":-1,"time":5,"text":"x","application":"","outcome":"pasted"}]})",
      R"({"version":1,"entries":[{"id":1,"time":5,"text":7,"application":"","outcome":"pasted"}]})",
  };
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(bytes.toStdString());
    std::string error;
    TranscriptHistory writer(Path(), 10);
    writer.Add("make the folder", "", 1, &error);
    Write(Path(), bytes);

    TranscriptHistory history(Path(), 10);
    const std::optional<std::string> problem = history.Load();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, "The history file '" + Path().toStdString() +
                            "' could not be read, so a new history begins; the unreadable file "
                            "was kept as '" +
                            Path().toStdString() + ".unreadable'.");
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(Read(Path() + ".unreadable"), bytes);

    history.Add("after", "", 2, &error);
    ASSERT_TRUE(error.empty()) << error;
    TranscriptHistory restarted(Path(), 10);
    EXPECT_EQ(restarted.Load(), std::nullopt);
    EXPECT_EQ(restarted.entries().size(), 1u);
    EXPECT_EQ(Read(Path() + ".unreadable"), bytes);
  }
}

// A transcript is never lost to a disk that refuses it: it stays in the history the page shows.
TEST_F(TranscriptHistoryTest, ATranscriptThatCannotBeWrittenStaysInMemory) {
  Write(folder_.path() + "/a-file", "not a folder");
  TranscriptHistory history(folder_.path() + "/a-file/history.json", 10);
  std::string error;
  const int64_t id = history.Add("Keep me.", "Mousepad", 1, &error);
  EXPECT_EQ(error, "The folder of the history file '" + folder_.path().toStdString() +
                       "/a-file/history.json' could not be made.");
  ASSERT_NE(history.Find(id), nullptr);
  EXPECT_EQ(history.Find(id)->text, "Keep me.");
}

TEST_F(TranscriptHistoryTest, TheDefaultPathIsUnderTheXdgDataFolder) {
  const QByteArray data = (folder_.path() + "/share").toUtf8();
  setenv("XDG_DATA_HOME", data.constData(), 1);
  EXPECT_EQ(TranscriptHistory::DefaultPath(), folder_.path() + "/share/ondrel/history.json");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace engine
