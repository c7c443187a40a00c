// The application object the page sees beside the bridge: settings saved and refused, the history
// kept through it, the shortcut bound and its presses passed on, arguments of the wrong type.
#include "webengine/app_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

class AppHostTest : public testing::Test {
 protected:
  AppHostTest()
      : history_(folder_.path() + "/history.json", Settings().history_length),
        host_(SettingsFile(folder_.path() + "/settings.conf"), Settings(), &history_,
              {"The settings file could not be read."}, [this] { return ++now_; }) {}

  QTemporaryDir folder_;
  TranscriptHistory history_;
  int64_t now_ = 1000;
  AppHost host_;
};

TEST_F(AppHostTest, SavedSettingsAreWrittenAndTheShortcutRebound) {
  std::vector<std::string> bound;
  host_.SetShortcutBinder([&](const std::string& keys) {
    bound.push_back(keys);
    return keys == "Ctrl+Alt+X" ? "Ctrl+Alt+X is already taken by another application; choose "
                                  "another shortcut."
                                : "";
  });
  ASSERT_EQ(bound, std::vector<std::string>{"Ctrl+Alt+Space"});
  QSignalSpy changed(&host_, &AppHost::changed);

  const QJsonObject saved = host_.saveSettings(
      QJsonObject{{"shortcut", "Super+D"}, {"shortcutMode", "toggle"}, {"historyLength", 60}});
  ASSERT_FALSE(saved.contains("error")) << saved["error"].toString().toStdString();
  EXPECT_EQ(saved["state"].toObject()["settings"].toObject()["shortcutMode"], "toggle");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(bound.back(), "Super+D");
  const LoadedSettings file = SettingsFile(folder_.path() + "/settings.conf").Load();
  EXPECT_EQ(file.settings.shortcut, "Super+D");
  EXPECT_EQ(file.settings.shortcut_mode, Settings::ShortcutMode::kToggle);
  EXPECT_EQ(file.settings.history_length, 60);

  // A shortcut the desktop cannot grab is not saved: the old one stays, bound and in the file.
  const QJsonObject taken = host_.saveSettings(QJsonObject{{"shortcut", "Ctrl+Alt+X"}});
  EXPECT_EQ(taken["error"],
            "Ctrl+Alt+X is already taken by another application; choose another shortcut.");
  EXPECT_EQ(host_.settings().shortcut, "Super+D");
  EXPECT_EQ(SettingsFile(folder_.path() + "/settings.conf").Load().settings.shortcut, "Super+D");
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppHostTest, SettingsOutOfRangeAreRefusedWithASentence) {
  struct Case {
    QJsonValue settings;
    const char* error;
  };
  const Case cases[] = {
      {QJsonValue("Super+D"), "The settings are not an object."},
      {QJsonObject{{"shortcut", ""}},
       "The shortcut is empty: press the keys you want to hold while you speak."},
      {QJsonObject{{"shortcut", 5}},
       "The shortcut is empty: press the keys you want to hold while you speak."},
      {QJsonObject{{"shortcutMode", "sideways"}}, "The shortcut mode is neither hold nor toggle."},
      {QJsonObject{{"delivery", "email"}}, "The delivery is neither paste nor copy."},
      {QJsonObject{{"restoreClipboard", "yes"}}, "Restoring the clipboard is neither on nor off."},
      {QJsonObject{{"historyLength", 10}}, "The history keeps from 50 to 10000 transcripts."},
      {QJsonObject{{"historyLength", 60.5}}, "The history keeps from 50 to 10000 transcripts."},
      {QJsonObject{{"historyLength", "60"}}, "The history keeps from 50 to 10000 transcripts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(host_.saveSettings(c.settings)["error"], c.error);
    EXPECT_EQ(host_.settings(), Settings());
  }
}

TEST_F(AppHostTest, TranscriptsAndTheirOutcomesGoToTheHistory) {
  const QJsonObject added = host_.addTranscript("Hello world.", "Mousepad");
  ASSERT_FALSE(added.contains("error"));
  EXPECT_TRUE(host_.setTranscriptOutcome(added["id"], "unconfirmed").isEmpty());

  const QJsonArray history = host_.state()["history"].toArray();
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0].toObject()["text"], "Hello world.");
  EXPECT_EQ(history[0].toObject()["application"], "Mousepad");
  EXPECT_EQ(history[0].toObject()["outcome"], "unconfirmed");
  EXPECT_EQ(history[0].toObject()["time"], 1001.0);
  EXPECT_EQ(host_.state()["notices"].toArray()[0], "The settings file could not be read.");

  const QString wrong_outcome =
      "A transcript's outcome is pasted, copied, unconfirmed or failed, for its id.";
  EXPECT_EQ(host_.setTranscriptOutcome(added["id"], "eaten")["error"], wrong_outcome);
  EXPECT_EQ(host_.setTranscriptOutcome(added["id"], "pending")["error"], wrong_outcome);
  EXPECT_EQ(host_.setTranscriptOutcome("1", "pasted")["error"], wrong_outcome);
  EXPECT_EQ(host_.setTranscriptOutcome(99, "pasted")["error"],
            "The history holds no transcript 99.");
  EXPECT_EQ(host_.addTranscript(QJsonValue(), "Mousepad")["error"],
            "A transcript is a text, meant for an application named by a text.");
  EXPECT_EQ(host_.state()["history"].toArray().size(), 1);
}

// The paste's confirmation waits on a worker thread, so the page's call is answered when the
// desktop knows, while the GUI thread goes on; a wait out of range is refused at once.
TEST_F(AppHostTest, APasteIsConfirmedFromAWorkerThread) {
  QFuture<QJsonObject> unset = host_.confirmPaste(100);
  ASSERT_TRUE(unset.isFinished());
  EXPECT_EQ(unset.result(), (QJsonObject{{"fetched", false}, {"clipboardRestored", false}}));

  std::promise<void> fetch;
  std::shared_future<void> fetched = fetch.get_future().share();
  std::atomic<int64_t> asked_ms{-1};
  host_.SetPasteConfirmer([&](std::chrono::milliseconds timeout) {
    asked_ms = timeout.count();
    fetched.wait();
    PasteFetch result;
    result.fetched = true;
    result.clipboard_restored = true;
    return result;
  });
  QFuture<QJsonObject> waiting = host_.confirmPaste(1500);
  EXPECT_FALSE(waiting.isFinished()) << "the desktop has not been fetched from yet";
  fetch.set_value();
  waiting.waitForFinished();
  EXPECT_EQ(asked_ms.load(), 1500);
  EXPECT_EQ(waiting.result(),
            (QJsonObject{{"fetched", true}, {"clipboardRestored", true}, {"restoreProblem", ""}}));

  for (const QJsonValue& wrong : {QJsonValue(-1), QJsonValue(10001), QJsonValue("100")}) {
    QFuture<QJsonObject> refused = host_.confirmPaste(wrong);
    ASSERT_TRUE(refused.isFinished());
    EXPECT_EQ(refused.result()["error"], "A paste is waited for from 0 to 10000 milliseconds.");
  }
}

// Presses and releases reported on the shortcut's own thread reach the page as signals on the GUI
// thread, in order.
TEST_F(AppHostTest, ShortcutEventsFromAnotherThreadArriveInOrder) {
  std::vector<std::string> seen;
  QObject::connect(&host_, &AppHost::shortcutPressed, [&] { seen.push_back("pressed"); });
  QObject::connect(&host_, &AppHost::shortcutReleased, [&] { seen.push_back("released"); });
  std::thread desktop([this] {
    host_.ShortcutWentDown();
    host_.ShortcutWentUp();
  });
  desktop.join();
  EXPECT_TRUE(seen.empty()) << "signals go out on the GUI thread's turn";
  while (seen.size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(seen, (std::vector<std::string>{"pressed", "released"}));
}

}  // namespace
}  // namespace engine

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
