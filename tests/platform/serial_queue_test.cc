// Serial dispatch queues: tasks run later, one at a time, in the order queued, on a thread the
// platform owns (never the queuing thread, never the main thread); queues run in parallel with each
// other; a released queue runs what it holds and is then freed.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/dispatch_queues.h"
#include "standin/main_queue.h"

namespace {

// A gate that tasks wait on until the test opens it.
class Gate {
 public:
  // The flag is set under the mutex so a waiter cannot miss it between its check and its sleep;
  // once open, the gate stays open.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a Wait that starts after Open return at once and absorbs spurious
    // wakeups.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class SerialQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Queues released by earlier tests may still be finishing their tasks; waiting first keeps
    // them out of the baseline.
    standin::WaitForIdleDispatchQueues();
    queues_before_ = standin::LiveDispatchQueues();
  }
  void TearDown() override {
    // Lets queues released during the test drain and be freed before they are counted.
    standin::WaitForIdleDispatchQueues();
    EXPECT_EQ(standin::LiveDispatchQueues(), queues_before_) << "a queue was not freed";
  }

 private:
  size_t queues_before_ = 0;
};

TEST_F(SerialQueueTest, RunsTasksInOrderOneAtATimeOffTheQueuingThread) {
  dispatch_queue_t queue = dispatch_queue_create("org.ondrel.test.order", DISPATCH_QUEUE_SERIAL);
  Gate gate;
  std::vector<int> order;  // written by the queue's tasks only, read after dispatch_sync
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> on_caller{false};
  std::atomic<bool> on_main{false};
  const std::thread::id caller = std::this_thread::get_id();
  // This first task blocks the queue's only running task on the gate, so all 200 later tasks stay
  // queued until Open.
  dispatch_async(queue, [&] { gate.Wait(); });
  for (int i = 0; i < 200; ++i) {
    dispatch_async(queue, [&, i] {
      // A task that finds the counter already nonzero ran alongside another task.
      if (running.fetch_add(1) != 0) overlapped = true;
      if (std::this_thread::get_id() == caller) on_caller = true;
      if (standin::IsMainThread()) on_main = true;
      // The vector has no lock because a serial queue runs one task at a time; the dispatch_sync
      // below orders the test's reads after every write.
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  // Nothing of the 200 can have run: the first task holds the queue.
  EXPECT_EQ(running.load(), 0);
  gate.Open();
  // The empty task runs after all 200, so when dispatch_sync returns every earlier task has
  // finished.
  dispatch_sync(queue, [] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
  EXPECT_FALSE(on_main);
  dispatch_release(queue);
}

TEST_F(SerialQueueTest, TwoQueuesRunAtTheSameTime) {
  dispatch_queue_t first = dispatch_queue_create("org.ondrel.test.first", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_t second = dispatch_queue_create("org.ondrel.test.second", DISPATCH_QUEUE_SERIAL);
  Gate first_waits_for_second;
  // The first queue's task waits for a task of the second: it can only end if both run at once.
  dispatch_async(first, [&] { first_waits_for_second.Wait(); });
  dispatch_async(second, [&] { first_waits_for_second.Open(); });
  // Returns only after the waiting task ends, which needs the second queue's task to run while it
  // waits; queues sharing one thread would hang here.
  dispatch_sync(first, [] {});
  dispatch_release(first);
  dispatch_release(second);
}

TEST_F(SerialQueueTest, AReleasedQueueRunsWhatItHoldsThenIsFreed) {
  const size_t live_before = standin::LiveDispatchQueues();
  dispatch_queue_t queue = dispatch_queue_create("org.ondrel.test.release", DISPATCH_QUEUE_SERIAL);
  EXPECT_EQ(standin::LiveDispatchQueues(), live_before + 1);
  Gate gate;
  std::atomic<int> ran{0};
  dispatch_async(queue, [&] { gate.Wait(); });
  for (int i = 0; i < 10; ++i) dispatch_async(queue, [&] { ++ran; });
  // Released while ten tasks are still queued behind the closed gate.
  dispatch_release(queue);
  // Still held by its queued tasks.
  EXPECT_EQ(standin::LiveDispatchQueues(), live_before + 1);
  gate.Open();
  // The queued tasks run, and the queue is freed once they are done.
  standin::WaitForIdleDispatchQueues();
  EXPECT_EQ(ran.load(), 10);
  EXPECT_EQ(standin::LiveDispatchQueues(), live_before);
}

TEST_F(SerialQueueTest, AnIdleQueueIsFreedWhenItsLastReferenceGoes) {
  const size_t live_before = standin::LiveDispatchQueues();
  dispatch_queue_t queue = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
  // Retain then release nets out, leaving the creation reference, so the queue is still live.
  dispatch_retain(queue);
  dispatch_release(queue);
  EXPECT_EQ(standin::LiveDispatchQueues(), live_before + 1);
  // The last reference goes with no tasks held, so the queue is freed at once and no queue thread
  // stays running.
  dispatch_release(queue);
  EXPECT_EQ(standin::LiveDispatchQueues(), live_before);
  EXPECT_EQ(standin::RunningDispatchQueueThreads(), 0u);
}

TEST_F(SerialQueueTest, LabelsAreTheQueuesOwnAndTheRunningTasks) {
  dispatch_queue_t queue = dispatch_queue_create("org.ondrel.test.label", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_t unnamed = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
  EXPECT_STREQ(dispatch_queue_get_label(queue), "org.ondrel.test.label");
  EXPECT_STREQ(dispatch_queue_get_label(unnamed), "");
  // The test thread runs no queue, so the current label comes back like that of an unnamed queue.
  EXPECT_STREQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), "");
  std::string inside;
  dispatch_sync(queue, [&] { inside = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL); });
  EXPECT_EQ(inside, "org.ondrel.test.label");
  dispatch_release(queue);
  dispatch_release(unnamed);
}

TEST_F(SerialQueueTest, AFunctionWithItsContextRunsOnTheQueue) {
  dispatch_queue_t queue = dispatch_queue_create("org.ondrel.test.function", DISPATCH_QUEUE_SERIAL);
  int value = 0;
  // A captureless lambda converts to the function pointer, and the context pointer reaches it
  // unchanged; value is read only after the sync.
  dispatch_async_f(queue, &value, [](void* context) { *static_cast<int*>(context) = 42; });
  dispatch_sync(queue, [] {});
  EXPECT_EQ(value, 42);
  dispatch_release(queue);
}

using SerialQueueDeathTest = SerialQueueTest;

TEST_F(SerialQueueDeathTest, MisuseEndsTheProcessWithAMessage) {
  // The threadsafe style runs each death statement in a freshly started child instead of a copy of
  // this process with its dispatch threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dispatch_queue_t queue = dispatch_queue_create("org.ondrel.test.self", nullptr);
        dispatch_sync(queue, [queue] { dispatch_sync(queue, [] {}); });
      },
      "dispatch: dispatch_sync on the queue the calling thread runs");
  EXPECT_DEATH(dispatch_async(nullptr, [] {}), "dispatch: dispatch_async on a null queue");
  EXPECT_DEATH(dispatch_queue_create("x", reinterpret_cast<dispatch_queue_attr_t>(1)),
               "dispatch: dispatch_queue_create: only serial queues are offered");
}

}  // namespace
