// Serial dispatch queues: each runs its tasks one at a time, in order, on a thread of its own that
// the platform starts when a task arrives at an idle queue and lets end when the queue runs dry.
#include <Foundation/NSObject.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "dispatch/queue_object.h"
#include "standin/dispatch_queues.h"

namespace {

// Counts of what the serial queues hold, for the control API; the mutex also orders the end of a
// queue's thread with those waiting for every queue to be idle.
struct QueueCensus {
  std::mutex mutex;
  std::condition_variable changed;
  size_t live_queues = 0;      // Guarded by mutex.
  size_t running_threads = 0;  // Guarded by mutex.
};

QueueCensus& Census() {
  static auto* const census = new QueueCensus();
  return *census;
}

struct SerialQueue : dispatch_queue_s {
  explicit SerialQueue(const char* queue_label)
      : dispatch_queue_s{nullptr}, name(queue_label ? queue_label : "") {
    label = this->name.c_str();
  }

  const std::string name;
  // References: the creator's and retains, plus one while the queue's thread runs.
  std::atomic<long> references{1};
  std::mutex mutex;
  std::deque<dispatch_block_t> tasks;  // Guarded by mutex.
  bool thread_running = false;         // Guarded by mutex.
};

// The queue whose task the calling thread runs, if any.
thread_local SerialQueue* current_queue = nullptr;

SerialQueue* AsSerial(dispatch_queue_t queue) { return static_cast<SerialQueue*>(queue); }

void Release(SerialQueue* queue) {
  const long left = queue->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left < 0) standin::internal::DispatchFatal("dispatch_release of a queue already freed");
  if (left > 0) return;
  delete queue;
  QueueCensus& census = Census();
  {
    std::lock_guard lock(census.mutex);
    --census.live_queues;
  }
  census.changed.notify_all();
}

// The body of a queue's thread: runs the queued tasks until none is left.
void RunQueue(SerialQueue* queue) {
  current_queue = queue;
  for (;;) {
    dispatch_block_t task;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->tasks.empty()) {
        queue->thread_running = false;
        break;
      }
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    void* pool = objc_autoreleasePoolPush();
    task();
    task = nullptr;
    objc_autoreleasePoolPop(pool);
  }
  current_queue = nullptr;
  Release(queue);
  QueueCensus& census = Census();
  {
    std::lock_guard lock(census.mutex);
    --census.running_threads;
  }
  census.changed.notify_all();
}

}  // namespace

extern "C" dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
  if (attr != DISPATCH_QUEUE_SERIAL) {
    standin::internal::DispatchFatal("dispatch_queue_create: only serial queues are offered");
  }
  auto* queue = new SerialQueue(label);
  QueueCensus& census = Census();
  std::lock_guard lock(census.mutex);
  ++census.live_queues;
  return queue;
}

extern "C" const char* dispatch_queue_get_label(dispatch_queue_t queue) {
  if (queue == nullptr) return current_queue != nullptr ? current_queue->label : "";
  return queue->label;
}

extern "C" void dispatch_retain(dispatch_queue_t queue) {
  if (queue == nullptr) standin::internal::DispatchFatal("dispatch_retain of a null queue");
  if (queue == &_dispatch_main_q) return;
  AsSerial(queue)->references.fetch_add(1, std::memory_order_relaxed);
}

extern "C" void dispatch_release(dispatch_queue_t queue) {
  if (queue == nullptr) standin::internal::DispatchFatal("dispatch_release of a null queue");
  if (queue == &_dispatch_main_q) return;
  Release(AsSerial(queue));
}

namespace standin {

void internal::SerialQueueAsync(dispatch_queue_t handle, dispatch_block_t block) {
  SerialQueue* queue = AsSerial(handle);
  {
    std::lock_guard lock(queue->mutex);
    queue->tasks.push_back(std::move(block));
    if (queue->thread_running) return;
    queue->thread_running = true;
  }
  queue->references.fetch_add(1, std::memory_order_relaxed);
  QueueCensus& census = Census();
  {
    std::lock_guard lock(census.mutex);
    ++census.running_threads;
  }
  try {
    std::thread(RunQueue, queue).detach();
  } catch (const std::system_error& error) {
    // The platform's queues wait for a thread; here no thread means the task could never run.
    const std::string what =
        "cannot start a thread for the queue '" + queue->name + "': " + error.code().message();
    DispatchFatal(what.c_str());
  }
}

bool internal::RunningOnSerialQueue(dispatch_queue_t queue) {
  return current_queue != nullptr && current_queue == queue;
}

size_t LiveDispatchQueues() {
  QueueCensus& census = Census();
  std::lock_guard lock(census.mutex);
  return census.live_queues;
}

size_t RunningDispatchQueueThreads() {
  QueueCensus& census = Census();
  std::lock_guard lock(census.mutex);
  return census.running_threads;
}

void WaitForIdleDispatchQueues() {
  QueueCensus& census = Census();
  std::unique_lock lock(census.mutex);
  census.changed.wait(lock, [&] { return census.running_threads == 0; });
}

}  // namespace standin
