// FrontmostAppService through `invoke`: snapshots of the frontmost application, restoring one by
// bundle identifier and process identifier, and what a host must do between a restore and a paste:
// the application comes forward only when the window server gets to it.
#include <AppKit/NSRunningApplication.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontmost_app.pb.h"
#include "services/desktop_service_test.h"

namespace kz::testing {
namespace {

AppSnapshot Snapshot(std::string bundle_id, std::string app_name, int32_t process_id) {
  AppSnapshot snapshot;
  snapshot.set_bundle_id(std::move(bundle_id));
  snapshot.set_app_name(std::move(app_name));
  snapshot.set_process_id(process_id);
  return snapshot;
}

class FrontmostAppTest : public DesktopServiceTest {
 protected:
  AppSnapshot TakeSnapshot() {
    Answer answer = Call("FrontmostAppService", "SnapshotFrontmostApp");
    EXPECT_TRUE(answer.replied) << answer.payload;
    AppSnapshot snapshot;
    EXPECT_TRUE(snapshot.ParseFromString(answer.payload));
    return snapshot;
  }

  RestoreResult Restore(const AppSnapshot& request) {
    Answer answer = Call("FrontmostAppService", "RestoreFrontmostApp", request.SerializeAsString());
    EXPECT_TRUE(answer.replied) << answer.payload;
    RestoreResult result;
    EXPECT_TRUE(result.ParseFromString(answer.payload));
    return result;
  }
};

TEST_F(FrontmostAppTest, SnapshotOfTheFrontmostApplication) {
  struct Case {
    const char* label;
    std::optional<simulated_desktop::ApplicationSpec> frontmost;
    const char* bundle_id;
    const char* app_name;
  };
  const Case cases[] = {
      {"no frontmost application", std::nullopt, "", ""},
      {"ordinary application", simulated_desktop::ApplicationSpec{"com.example.notes", "Notes"},
       "com.example.notes", "Notes"},
      {"no bundle identifier", simulated_desktop::ApplicationSpec{std::nullopt, "helper-tool"}, "",
       "helper-tool"},
      {"no name", simulated_desktop::ApplicationSpec{"com.example.agent", std::nullopt},
       "com.example.agent", ""},
      {"neither", simulated_desktop::ApplicationSpec{}, "", ""},
      {"name beyond ASCII", simulated_desktop::ApplicationSpec{"jp.example.memo", "メモ帳 ✎"},
       "jp.example.memo", "メモ帳 ✎"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    simulated_desktop::ResetDesktop();
    simulated_desktop::LaunchApplication({"com.example.background", "Background"});
    int32_t process_id = 0;
    if (c.frontmost) {
      process_id = simulated_desktop::LaunchApplication(*c.frontmost);
      simulated_desktop::FocusApplication(process_id);
    }
    const AppSnapshot snapshot = TakeSnapshot();
    EXPECT_EQ(snapshot.bundle_id(), c.bundle_id);
    EXPECT_EQ(snapshot.app_name(), c.app_name);
    EXPECT_EQ(snapshot.process_id(), process_id);
  }
}

// The desktop every restore case starts from, in launch order (process identifiers are handed out
// from 1001 on), with Mail frontmost.
constexpr pid_t kFirstEditor = 1001;
constexpr pid_t kMail = 1002;
constexpr pid_t kNoIdentifier = 1003;
constexpr pid_t kSecondEditor = 1004;
constexpr char kEditor[] = "com.example.editor";

class RestoreTest : public FrontmostAppTest {
 protected:
  void SetUp() override {
    FrontmostAppTest::SetUp();
    ASSERT_EQ(simulated_desktop::LaunchApplication({kEditor, "Editor"}), kFirstEditor);
    ASSERT_EQ(simulated_desktop::LaunchApplication({"com.example.mail", "Mail"}), kMail);
    ASSERT_EQ(simulated_desktop::LaunchApplication({std::nullopt, "helper-tool"}), kNoIdentifier);
    ASSERT_EQ(simulated_desktop::LaunchApplication({kEditor, "Editor"}), kSecondEditor);
    simulated_desktop::FocusApplication(kMail);
  }
};

TEST_F(RestoreTest, ActivatesTheInstanceWithTheProcessIdentifierElseTheFirst) {
  struct Case {
    const char* label;
    int32_t process_id;
    const char* app_name;
    pid_t refusing;  // 0: every application comes forward when asked
    pid_t activated;
  };
  const Case cases[] = {
      {"second instance by its process identifier", kSecondEditor, "Editor", 0, kSecondEditor},
      {"first instance by its process identifier", kFirstEditor, "Editor", 0, kFirstEditor},
      {"process identifier no instance has", 4242, "Editor", 0, kFirstEditor},
      {"process identifier of another application", kMail, "Editor", 0, kFirstEditor},
      {"different name", kSecondEditor, "Some other name", 0, kSecondEditor},
      {"application that refuses to come forward", kSecondEditor, "Editor", kSecondEditor,
       kSecondEditor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    simulated_desktop::FocusApplication(kMail);
    simulated_desktop::SetRefusesActivation(c.refusing, true);
    const std::vector<simulated_desktop::ActivationRequest> before =
        simulated_desktop::ActivationRequests();

    const RestoreResult result = Restore(Snapshot(kEditor, c.app_name, c.process_id));
    EXPECT_TRUE(result.success());
    EXPECT_EQ(result.error(), "");
    LetTheWindowServerCatchUp();

    const bool honoured = c.activated != c.refusing;
    std::vector<simulated_desktop::ActivationRequest> expected = before;
    expected.push_back({c.activated, NSApplicationActivateIgnoringOtherApps, honoured});
    EXPECT_EQ(simulated_desktop::ActivationRequests(), expected);
    EXPECT_EQ(simulated_desktop::FrontmostApplication(), honoured ? c.activated : kMail);
    simulated_desktop::SetRefusesActivation(c.refusing, false);
  }
}

TEST_F(RestoreTest, ReportsAnIdentifierNothingRunsUnderInTheReply) {
  const std::string with_nul("com.example.editor\0x", 20);
  struct Case {
    const char* label;
    std::string bundle_id;
    std::string error;
  };
  const Case cases[] = {
      {"nothing running with it", "com.example.gone",
       "No running application with bundle ID: com.example.gone"},
      {"another case", "com.example.EDITOR",
       "No running application with bundle ID: com.example.EDITOR"},
      {"empty", "", "No running application with bundle ID: "},
      {"taken as received", "a \"b\" ü%s\\n",
       "No running application with bundle ID: a \"b\" ü%s\\n"},
      // Cut short at the NUL, it would name the editor.
      {"with a NUL byte", with_nul, "No running application with bundle ID: " + with_nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RestoreResult result = Restore(Snapshot(c.bundle_id, "Editor", kFirstEditor));
    EXPECT_FALSE(result.success());
    EXPECT_EQ(result.error(), c.error);
  }
  LetTheWindowServerCatchUp();
  EXPECT_TRUE(simulated_desktop::ActivationRequests().empty());
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), kMail);
}

TEST_F(FrontmostAppTest, SnapshotThenRestoreBringsTheApplicationBack) {
  const pid_t notes = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
  const pid_t mail = simulated_desktop::LaunchApplication({"com.example.mail", "Mail"});
  simulated_desktop::FocusApplication(notes);
  const AppSnapshot remembered = TakeSnapshot();

  simulated_desktop::FocusApplication(mail);
  const RestoreResult result = Restore(remembered);
  EXPECT_TRUE(result.success());
  EXPECT_EQ(result.error(), "");
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), notes);

  // Quit and started again: the new instance comes forward under its new process identifier.
  simulated_desktop::QuitApplication(notes);
  const pid_t notes_again = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
  simulated_desktop::FocusApplication(mail);
  EXPECT_TRUE(Restore(remembered).success());
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), notes_again);
}

// A restore's reply means that activation was requested; the application comes forward a little
// later, and a keystroke posted before then reaches the application that still has focus. So a
// host that restores and then pastes waits in between, bounded, until the snapshot reports the
// restored process.
class RestoreThenPasteTest : public FrontmostAppTest {
 protected:
  // What the host does: takes snapshots, letting the main run loop turn in between, until the
  // frontmost application is `process_id`; false when it is not after `max_turns` turns.
  bool WaitUntilFrontmost(int32_t process_id, int max_turns) {
    for (int turn = 0;; ++turn) {
      if (TakeSnapshot().process_id() == process_id) return true;
      if (turn == max_turns) return false;
      LetTheWindowServerCatchUp();
    }
  }

  void SetUp() override {
    FrontmostAppTest::SetUp();
    notes_ = simulated_desktop::LaunchApplication({"com.example.notes", "Notes"});
    mail_ = simulated_desktop::LaunchApplication({"com.example.mail", "Mail"});
    simulated_desktop::FocusApplication(notes_);
    remembered_ = TakeSnapshot();
    simulated_desktop::FocusApplication(mail_);  // the user clicked elsewhere while dictating
    simulated_desktop::SetClipboardText("the transcript");
  }

  void Paste() { EXPECT_TRUE(Call("AutomationService", "Paste").replied); }

  pid_t notes_ = 0;
  pid_t mail_ = 0;
  AppSnapshot remembered_;
};

TEST_F(RestoreThenPasteTest, PastingRightAfterTheRestoreReachesTheApplicationThatHadFocus) {
  EXPECT_TRUE(Restore(remembered_).success());
  EXPECT_EQ(TakeSnapshot().process_id(), mail_) << "not frontmost yet when the reply arrives";
  Paste();
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), notes_);
  EXPECT_EQ(simulated_desktop::DocumentText(mail_), "the transcript");
  EXPECT_EQ(simulated_desktop::DocumentText(notes_), "");
}

TEST_F(RestoreThenPasteTest, WaitingUntilTheSnapshotReportsTheRestoredProcessPastesIntoIt) {
  EXPECT_TRUE(Restore(remembered_).success());
  ASSERT_TRUE(WaitUntilFrontmost(remembered_.process_id(), 10));
  Paste();
  LetTheWindowServerCatchUp();
  EXPECT_EQ(simulated_desktop::DocumentText(notes_), "the transcript");
  EXPECT_EQ(simulated_desktop::DocumentText(mail_), "");
}

TEST_F(RestoreThenPasteTest, AnApplicationThatDoesNotComeForwardEndsTheWait) {
  simulated_desktop::SetRefusesActivation(notes_, true);
  EXPECT_TRUE(Restore(remembered_).success()) << "the reply is the same: activation was requested";
  EXPECT_FALSE(WaitUntilFrontmost(remembered_.process_id(), 10));
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), mail_);
}

}  // namespace
}  // namespace kz::testing
