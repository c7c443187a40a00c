// The main dispatch queue's state: the queued tasks and the run loop's stop request. One instance,
// owned by the simulated platform (simulation/platform_state.h); main_queue.cc is the only code
// that reads or changes it.
#ifndef STANDIN_DISPATCH_MAIN_QUEUE_STATE_H_
#define STANDIN_DISPATCH_MAIN_QUEUE_STATE_H_

#include <dispatch/dispatch.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace standin::internal {

struct MainQueueState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<dispatch_block_t> tasks;  // Guarded by mutex.
  bool stop_requested = false;         // Guarded by mutex.
  bool running_task = false;           // Main thread only.

  // Drops every queued task unrun (destroying what the tasks hold, outside the lock) and forgets a
  // stop request. Main thread, outside any task.
  void Reset();
};

}  // namespace standin::internal

#endif  // STANDIN_DISPATCH_MAIN_QUEUE_STATE_H_
