/*
 * Serves the main dispatch queue and hands any other queue to the serial-queue code.
 * dispatch_async appends blocks under the state's mutex, then wakes RunMainRunLoop through the
 * condition variable and calls the embedder's wake-up hook. On the main thread, DrainMainQueue or
 * RunMainRunLoop takes the tasks out one at a time and runs each with the lock released, in its
 * own autorelease pool, followed by an implicit-transaction commit. running_task makes a drain or
 * run loop started from inside a task wait or return, so tasks never nest.
 */
#include "standin/main_queue.h"

#include <Foundation/NSObject.h>
#include <dispatch/dispatch.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "dispatch/main_queue_state.h"
#include "dispatch/queue_object.h"
#include "quartzcore/implicit_transaction.h"
#include "simulation/platform_state.h"

struct dispatch_queue_s _dispatch_main_q {
  "main-thread"
};

namespace {

using MainQueue = standin::internal::MainQueueState;

MainQueue& Main() { return standin::internal::TheSimulatedPlatform().main_queue; }

// The embedder's wake-up function (SetMainQueueWakeUp), or null.
std::atomic<void (*)()> wake_up_function{nullptr};

[[noreturn]] void Fatal(const char* what) { standin::internal::DispatchFatal(what); }

void RequireMainThread(const char* operation) {
  if (!standin::IsMainThread()) {
    std::fprintf(stderr, "dispatch: %s called off the main thread\n", operation);
    std::abort();
  }
}

// Runs one task inside an autorelease pool of its own, then destroys the task and what it holds.
// The turn ends by committing the implicit transaction of what the task changed.
void RunTask(dispatch_block_t task) {
  // Set for the whole task, so a DrainMainQueue or RunMainRunLoop called from inside the task does
  // not start a second task.
  Main().running_task = true;
  void* pool = objc_autoreleasePoolPush();
  task();
  // The commit runs before the pool is popped, so objects the task autoreleased are still alive
  // while its changes are committed.
  standin::internal::CommitImplicitTransaction();
  objc_autoreleasePoolPop(pool);
  task = nullptr;
  Main().running_task = false;
}

}  // namespace

extern "C" void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  if (queue == nullptr) Fatal("dispatch_async on a null queue");
  if (!block) Fatal("dispatch_async with an empty block");
  if (queue != &_dispatch_main_q) {
    standin::internal::SerialQueueAsync(queue, std::move(block));
    return;
  }
  MainQueue& main = Main();
  {
    std::lock_guard lock(main.mutex);
    main.tasks.push_back(std::move(block));
  }
  main.changed.notify_all();
  // The hook is called after the lock is released, so it can itself queue work or drain without
  // deadlocking on this mutex.
  if (void (*wake_up)() = wake_up_function.load(std::memory_order_acquire)) wake_up();
}

extern "C" void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (work == nullptr) Fatal("dispatch_async_f with a null function");
  dispatch_async(queue, [context, work] { work(context); });
}

extern "C" void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) {
  if (queue == nullptr) Fatal("dispatch_sync on a null queue");
  if (!block) Fatal("dispatch_sync with an empty block");
  // For the main queue the caller's thread is checked, and for a serial queue whether the caller
  // is inside one of its tasks.
  if (queue == &_dispatch_main_q ? standin::IsMainThread()
                                 : standin::internal::RunningOnSerialQueue(queue)) {
    Fatal("dispatch_sync on the queue the calling thread runs: it would wait for itself forever");
  }
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  dispatch_async(queue, [&] {
    block();
    // Signalled under the lock: the waiter may return, and free these, as soon as it sees `done`.
    std::lock_guard lock(mutex);
    done = true;
    ran.notify_all();
  });
  std::unique_lock lock(mutex);
  ran.wait(lock, [&] { return done; });
}

namespace standin {

void internal::DispatchFatal(const char* what) {
  std::fprintf(stderr, "dispatch: %s\n", what);
  std::abort();
}

void internal::MainQueueState::Reset() {
  RequireMainThread("resetting the main queue");
  std::deque<dispatch_block_t> dropped;
  {
    std::lock_guard lock(mutex);
    dropped.swap(tasks);
    stop_requested = false;
  }
}

// On Linux the main thread's thread id equals the process id.
bool IsMainThread() { return syscall(SYS_gettid) == getpid(); }

size_t DrainMainQueue() {
  RequireMainThread("DrainMainQueue");
  MainQueue& queue = Main();
  // Called from inside a task, it runs nothing and reports 0.
  if (queue.running_task) return 0;
  // What the main thread changed outside any task is committed as the run loop turns.
  internal::CommitImplicitTransaction();
  size_t ran = 0;
  for (;;) {
    dispatch_block_t task;
    {
      std::lock_guard lock(queue.mutex);
      // Tasks queued by the tasks being run are picked up in the same call, so it returns only
      // once the queue is empty.
      if (queue.tasks.empty()) return ran;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    RunTask(std::move(task));
    ++ran;
  }
}

bool RunMainRunLoop(std::optional<std::chrono::milliseconds> limit) {
  RequireMainThread("RunMainRunLoop");
  MainQueue& queue = Main();
  if (!queue.running_task) internal::CommitImplicitTransaction();
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  std::unique_lock lock(queue.mutex);
  for (;;) {
    auto ready = [&] {
      // A stop request wins over waiting tasks. While a task is running, as in a run loop started
      // from inside one, only a stop can wake this wait.
      return queue.stop_requested || (!queue.running_task && !queue.tasks.empty());
    };
    if (limit) {
      if (!queue.changed.wait_until(lock, deadline, ready)) return false;
    } else {
      queue.changed.wait(lock, ready);
    }
    if (queue.stop_requested) {
      queue.stop_requested = false;
      return true;
    }
    dispatch_block_t task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    // The lock is released while the task runs so that other threads, and the task itself, can
    // queue more work.
    lock.unlock();
    RunTask(std::move(task));
    lock.lock();
  }
}

// It takes no main-thread check and only sets the flag under the lock, so any thread may call it.
// The request is consumed by the next RunMainRunLoop, even one started later.
void StopMainRunLoop() {
  MainQueue& queue = Main();
  {
    std::lock_guard lock(queue.mutex);
    queue.stop_requested = true;
  }
  queue.changed.notify_all();
}

void SetMainQueueWakeUp(void (*wake_up)()) {
  wake_up_function.store(wake_up, std::memory_order_release);
}

size_t PendingMainQueueTasks() {
  MainQueue& queue = Main();
  std::lock_guard lock(queue.mutex);
  return queue.tasks.size();
}

}  // namespace standin
