// The workspace and running applications: what they report about the simulated desktop, activation
// requests and the window server settling them later, the host application's own activation, and
// that every object they hand out goes with its autorelease pool.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated_desktop/desktop.h"
#include "standin/main_queue.h"
#include "standin/objects.h"
#include "standin/platform_test.h"

namespace {

class WorkspaceTest : public standin::PlatformTest {
 protected:
  // The shared workspace is made before the count is taken, so the object made once per process is
  // not counted as a leak.
  void SetUp() override {
    NSWorkspace::sharedWorkspace();  // the process-wide object, made once
    // Objects the test receives go into this pool.
    pool_ = objc_autoreleasePoolPush();
    live_before_ = standin::LiveObjectCount();
  }
  void TearDown() override {
    // Popping the pool must free every object handed out, bringing the count back to the SetUp
    // baseline.
    objc_autoreleasePoolPop(pool_);
    EXPECT_EQ(standin::LiveObjectCount(), live_before_);
  }

  // Reads process identifiers in array order, treating each element as a running application.
  static std::vector<pid_t> ProcessIdentifiers(NSArray* applications) {
    std::vector<pid_t> pids;
    for (NSUInteger i = 0; i < applications->count(); ++i) {
      pids.push_back(
          static_cast<NSRunningApplication*>(applications->objectAtIndex(i))->processIdentifier());
    }
    return pids;
  }

  static std::string TextOrAbsent(NSString* text) {
    // A null string becomes "<absent>" so expectations can tell a missing value from an empty one.
    return text == nullptr ? "<absent>" : text->UTF8String();
  }

  void* pool_ = nullptr;
  long live_before_ = 0;
};

TEST_F(WorkspaceTest, FrontmostApplicationReportsWhatTheDesktopHas) {
  // Nothing launched or focused yet, so there is no frontmost application.
  EXPECT_EQ(NSWorkspace::sharedWorkspace()->frontmostApplication(), nullptr);

  struct Case {
    simulated_desktop::ApplicationSpec application;
    const char* bundle_identifier;
    const char* name;
  };
  // A missing bundle identifier or name comes back null, an empty identifier stays empty, and a
  // non-ASCII name round-trips through UTF-8.
  const Case cases[] = {
      {{"com.example.editor", "Editor"}, "com.example.editor", "Editor"},
      {{std::nullopt, "Script"}, "<absent>", "Script"},
      {{"com.example.agent", std::nullopt}, "com.example.agent", "<absent>"},
      {{"", "Ünïcødé"}, "", "Ünïcødé"},
  };
  for (const Case& c : cases) {
    // Cases are not reset between each other; each newly launched application is focused and
    // becomes frontmost in turn.
    const pid_t pid = simulated_desktop::LaunchApplication(c.application);
    simulated_desktop::FocusApplication(pid);
    NSRunningApplication* app = NSWorkspace::sharedWorkspace()->frontmostApplication();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(TextOrAbsent(app->bundleIdentifier()), c.bundle_identifier);
    EXPECT_EQ(TextOrAbsent(app->localizedName()), c.name);
    EXPECT_EQ(app->processIdentifier(), pid);
  }
}

TEST_F(WorkspaceTest, QuittingTheFrontmostApplicationLeavesNoneFrontmost) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::FocusApplication(editor);
  // The object is taken while the editor still runs.
  NSRunningApplication* snapshot = NSWorkspace::sharedWorkspace()->frontmostApplication();
  EXPECT_TRUE(simulated_desktop::QuitApplication(editor));
  // Quitting an application already gone reports false.
  EXPECT_FALSE(simulated_desktop::QuitApplication(editor));
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), std::nullopt);
  EXPECT_EQ(NSWorkspace::sharedWorkspace()->frontmostApplication(), nullptr);
  // The object taken earlier keeps its values, but the application cannot come forward any more.
  EXPECT_STREQ(snapshot->localizedName()->UTF8String(), "Editor");
  // Unlike a running application, whose request returns true, activating one that has quit fails
  // at once.
  EXPECT_FALSE(snapshot->activateWithOptions(NSApplicationActivateIgnoringOtherApps));
}

TEST_F(WorkspaceTest, RunningApplicationsWithBundleIdentifierInLaunchOrder) {
  const pid_t first = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::LaunchApplication({"com.example.other", "Other"});
  simulated_desktop::LaunchApplication({std::nullopt, "No identifier"});
  const pid_t second = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});

  auto lookup = [](const char* identifier) {
    return NSRunningApplication::runningApplicationsWithBundleIdentifier(
        NSString::stringWithUTF8String(identifier));
  };
  // Only exact, case-sensitive matches, in launch order, skipping the applications launched
  // between them.
  EXPECT_EQ(ProcessIdentifiers(lookup("com.example.editor")), (std::vector<pid_t>{first, second}));
  EXPECT_TRUE(ProcessIdentifiers(lookup("com.example.EDITOR")).empty());
  EXPECT_TRUE(ProcessIdentifiers(lookup("")).empty());
  // A null identifier gives an empty array, not null.
  EXPECT_EQ(NSRunningApplication::runningApplicationsWithBundleIdentifier(nullptr)->count(), 0u);
}

TEST_F(WorkspaceTest, ActivationRequestsAreSettledOnLaterTurnsOfTheMainRunLoop) {
  constexpr auto kIgnoring = NSApplicationActivateIgnoringOtherApps;
  struct Case {
    const char* label;
    bool refuses;
    bool other_frontmost;
    NSApplicationActivationOptions options;
    bool honoured;
  };
  // Honoured when the target does not refuse and either ignores other applications or has no other
  // application frontmost.
  const Case cases[] = {
      {"ignoring other applications", false, true, kIgnoring, true},
      {"refusing application", true, true, kIgnoring, false},
      {"another application is active", false, true, 0, false},
      {"nothing else is active", false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with no frontmost application and an empty request log.
    simulated_desktop::ResetDesktop();
    const pid_t target = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
    const pid_t other = simulated_desktop::LaunchApplication({"com.example.other", "Other"});
    simulated_desktop::SetRefusesActivation(target, c.refuses);
    if (c.other_frontmost) simulated_desktop::FocusApplication(other);
    const auto before = simulated_desktop::FrontmostApplication();

    NSArray* found = NSRunningApplication::runningApplicationsWithBundleIdentifier(
        NSString::stringWithUTF8String("com.example.editor"));
    auto* app = static_cast<NSRunningApplication*>(found->firstObject());
    // The request is reported as sent whatever its outcome; the outcome comes only from the main
    // queue turns.
    EXPECT_TRUE(app->activateWithOptions(c.options)) << "the request went out";
    EXPECT_EQ(simulated_desktop::FrontmostApplication(), before)
        << "nothing changes before the window server";
    // A request enters the log when the window server receives it, not when it is sent.
    EXPECT_TRUE(simulated_desktop::ActivationRequests().empty());

    // The request reaches the application on one turn, and the application comes forward on the
    // next.
    EXPECT_EQ(standin::DrainMainQueue(), 2u);
    EXPECT_EQ(simulated_desktop::FrontmostApplication(),
              c.honoured ? std::optional(target) : before);
    const std::vector<simulated_desktop::ActivationRequest> expected = {
        {target, c.options, c.honoured}};
    EXPECT_EQ(simulated_desktop::ActivationRequests(), expected);
  }
}

TEST_F(WorkspaceTest, AnApplicationThatQuitsBeforeItsActivationStaysGone) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  const pid_t other = simulated_desktop::LaunchApplication({"com.example.other", "Other"});
  simulated_desktop::FocusApplication(other);
  NSArray* found = NSRunningApplication::runningApplicationsWithBundleIdentifier(
      NSString::stringWithUTF8String("com.example.editor"));
  auto* app = static_cast<NSRunningApplication*>(found->firstObject());
  EXPECT_TRUE(app->activateWithOptions(NSApplicationActivateIgnoringOtherApps));
  // The editor quits after its request is sent but before the main queue delivers it.
  simulated_desktop::QuitApplication(editor);
  standin::DrainMainQueue();
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), other);
  const std::vector<simulated_desktop::ActivationRequest> expected = {
      {editor, NSApplicationActivateIgnoringOtherApps, false}};
  // The request is still logged, marked unhonoured.
  EXPECT_EQ(simulated_desktop::ActivationRequests(), expected);
}

TEST_F(WorkspaceTest, TheHostApplicationStopsBeingActiveWhenAnotherComesForward) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  // The host application starts inactive.
  EXPECT_FALSE(simulated_desktop::IsHostApplicationActive()) << "a new process is not active";
  simulated_desktop::FocusApplication(editor);
  simulated_desktop::ActivateHostApplication();
  EXPECT_TRUE(simulated_desktop::IsHostApplicationActive());
  // While the host is active, no launched application counts as frontmost.
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), std::nullopt);

  // Activated on request, as a restore does.
  static_cast<NSRunningApplication*>(NSRunningApplication::runningApplicationsWithBundleIdentifier(
                                         NSString::stringWithUTF8String("com.example.editor"))
                                         ->firstObject())
      ->activateWithOptions(NSApplicationActivateIgnoringOtherApps);
  // The request has gone out, but the host stays active until the main queue delivers it.
  EXPECT_TRUE(simulated_desktop::IsHostApplicationActive()) << "until the window server gets to it";
  standin::DrainMainQueue();
  EXPECT_FALSE(simulated_desktop::IsHostApplicationActive());
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), editor);

  // Clicked by the user.
  simulated_desktop::ActivateHostApplication();
  // A user focusing another application deactivates the host at once, with no main queue turn.
  simulated_desktop::FocusApplication(editor);
  EXPECT_FALSE(simulated_desktop::IsHostApplicationActive());
}

}  // namespace
