// A second registration of the delegating zone in a process whose malloc goes through the zone
// list, as the launcher's does: the zone found first is then the delegating zone itself, so any
// allocation on the way to the abort would forward to itself for ever. The process must still end
// with the abort and its crash report.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "crash_reporter/crash_reports.h"
#include "launcher_test_support.h"

namespace ondrel::testing {
namespace {

TEST(SecondRegistrationTest, AbortsWithItsReasonWhenMallocGoesThroughTheZones) {
  if (!ONDREL_REPLACES_PROCESS_ALLOCATOR) {
    GTEST_SKIP() << "this build leaves the process's malloc to the system";
  }
  ChildFolders folders;
  ChildOptions options;
  options.arguments = {"fixture_twice_registering_program"};
  options.environment = {"HOME=" + folders.home()};
  // The abort takes milliseconds; a process that has not ended by then never will.
  options.time_limit = std::chrono::seconds(30);
  const ChildRun run = RunChild(ONDREL_TWICE_REGISTERING_PROGRAM, options, folders.scratch());

  ASSERT_FALSE(run.timed_out) << "the second registration never ended";
  EXPECT_FALSE(run.exited) << "exit status " << run.exit_status;
  EXPECT_EQ(run.signal, SIGABRT);
  EXPECT_EQ(run.err, "");
  const std::vector<crash_reporter::CrashReport> reports =
      crash_reporter::ReadCrashReports(folders.home());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].process, "fixture_twice_registering_program");
  EXPECT_EQ(reports[0].reason,
            "The delegating default zone has unexpectedly already been registered.");
}

}  // namespace
}  // namespace ondrel::testing
