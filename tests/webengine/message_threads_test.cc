// Keeping the threads that carry the page's calls on one CPU, tried on threads of this test's own
// process named as Chromium names its I/O threads.
#include "webengine/message_threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

// A thread with a name, set as Chromium sets its threads' names (the kernel cuts it to 15 bytes),
// that waits until the object goes.
class NamedThread {
 public:
  explicit NamedThread(const char* name) {
    std::promise<pid_t> started;
    std::future<pid_t> id = started.get_future();
    thread_ = std::thread([this, name, &started] {
      // PR_SET_NAME names only the calling thread, and the kernel keeps 15 bytes, so
      // "Chrome_ChildIOThread" is stored as "Chrome_ChildIOT".
      prctl(PR_SET_NAME, name);
      started.set_value(gettid());
      // The thread stays alive, and so can be found by name, until the destructor fulfils stop_.
      stop_.get_future().wait();
    });
    // Blocks until the thread has reported its own thread id, so id() is valid as soon as
    // construction ends.
    id_ = id.get();
  }
  ~NamedThread() {
    // Must come before join; otherwise the thread would wait on stop_ forever and join would never
    // return.
    stop_.set_value();
    thread_.join();
  }
  pid_t id() const { return id_; }

 private:
  std::promise<void> stop_;
  std::thread thread_;
  pid_t id_ = 0;
};

// Gives the test's main thread back the CPUs it had.
class MessageThreadsTest : public ::testing::Test {
 protected:
  // Zero means the calling thread, which is the process's main thread, whose id equals getpid().
  void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof(cpus_), &cpus_), 0); }
  // The main thread is one of the threads KeepOnOneCpu pins, so its CPUs are restored for the
  // tests that follow.
  void TearDown() override { sched_setaffinity(0, sizeof(cpus_), &cpus_); }

  cpu_set_t cpus_;
};

TEST_F(MessageThreadsTest, KeepsTheFourThreadsOnTheCallersCpuAndLeavesOthersAlone) {
  // With a single CPU, pinning cannot be told apart from the threads' starting state.
  if (CPU_COUNT(&cpus_) < 2) GTEST_SKIP() << "one CPU: every thread already shares it";
  const NamedThread child_io("Chrome_ChildIOThread");  // the kernel keeps 15 bytes of it
  const NamedThread browser_io("Chrome_IOThread");
  const NamedThread bystander("Compositor");
  // Taken before any pinning, so the final check can show that an unrelated thread was not
  // touched.
  const std::string everywhere = AllowedCpus(bystander.id());

  std::vector<MessageThread> threads;
  std::string error;
  ASSERT_TRUE(FindPageMessageThreads(getpid(), &threads, &error)) << error;
  // The main thread appears twice, as the renderer main and the browser main, because this one
  // process stands for both.
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads[0].role, "renderer main");
  EXPECT_EQ(threads[0].thread, getpid());
  EXPECT_EQ(threads[1].role, "renderer I/O");
  EXPECT_EQ(threads[1].thread, child_io.id());
  EXPECT_EQ(threads[2].role, "browser I/O");
  EXPECT_EQ(threads[2].thread, browser_io.id());
  EXPECT_EQ(threads[3].role, "browser main");
  EXPECT_EQ(threads[3].thread, getpid());

  int cpu = -1;
  ASSERT_TRUE(KeepOnOneCpu(threads, &cpu, &error)) << error;
  // The chosen CPU must be one the caller was already allowed to use.
  ASSERT_TRUE(CPU_ISSET(cpu, &cpus_)) << cpu;
  for (const MessageThread& thread : threads) {
    EXPECT_EQ(AllowedCpus(thread.thread), std::to_string(cpu)) << thread.role;
  }
  EXPECT_EQ(AllowedCpus(bystander.id()), everywhere);
}

TEST_F(MessageThreadsTest, SaysWhichProcessOrThreadIsMissing) {
  // The child exits at once and is reaped below, so its pid names a process that is gone.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

  struct Case {
    pid_t process;
    const char* io_thread_name;
    std::string error;
  };
  const std::string self = std::to_string(getpid());
  for (const Case& c : {
           Case{getpid(), "NoSuchThread", "process " + self + " has no thread named NoSuchThread"},
           Case{gone, "Chrome_IOThread", "process " + std::to_string(gone) + " is gone"},
       }) {
    std::vector<MessageThread> threads;
    std::string error;
    EXPECT_FALSE(FindMessageThreads(c.process, c.io_thread_name, "browser", &threads, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(threads.empty());
  }
  // A process that is gone yields an empty CPU list.
  EXPECT_EQ(AllowedCpus(gone), "");
}

TEST(MessageThreadPlacementTest, ComesFromTheEnvironmentWithAWarningForUnknownWords) {
  struct Case {
    const char* value;
    MessageThreadPlacement placement;
    std::string warning;
  };
  for (const Case& c : {
           // Unset and empty both mean shared with no warning. Matching is case-sensitive, so
           // "Spread" falls back to shared and produces a warning.
           Case{nullptr, MessageThreadPlacement::kShared, ""},
           Case{"", MessageThreadPlacement::kShared, ""},
           Case{"shared", MessageThreadPlacement::kShared, ""},
           Case{"spread", MessageThreadPlacement::kSpread, ""},
           Case{"Spread", MessageThreadPlacement::kShared,
                "ONDREL_MESSAGE_THREADS is \"Spread\", which is neither \"shared\" nor \"spread\": "
                "keeping the message threads on one CPU"},
       }) {
    std::string warning;
    EXPECT_EQ(MessageThreadPlacementFrom(c.value, &warning), c.placement)
        << (c.value ? c.value : "(unset)");
    EXPECT_EQ(warning, c.warning);
  }
}

}  // namespace
}  // namespace engine
