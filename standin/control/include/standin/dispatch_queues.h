// Test-facing observation of the serial dispatch queues (dispatch/dispatch.h): how many exist and
// whether any of them is running tasks, so a test can wait for queued work to end and check that
// every queue it made was freed.
//
// Threads: any thread.
#ifndef STANDIN_INCLUDE_STANDIN_DISPATCH_QUEUES_H_
#define STANDIN_INCLUDE_STANDIN_DISPATCH_QUEUES_H_

#include <cstddef>

namespace standin {

// Serial queues made and not yet freed (a released queue is freed once its tasks have run).
size_t LiveDispatchQueues();

// Serial queues whose thread is running or about to run their tasks.
size_t RunningDispatchQueueThreads();

// Returns once no serial queue has a task queued or running, and every queue released meanwhile
// has been freed. Tasks queued later are not waited for.
void WaitForIdleDispatchQueues();

}  // namespace standin

#endif  // STANDIN_INCLUDE_STANDIN_DISPATCH_QUEUES_H_
