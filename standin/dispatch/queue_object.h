// What a dispatch queue is inside the stand-in: the main queue is a bare dispatch_queue_s (its
// label only); a serial queue is a SerialQueue (serial_queue.cc), which starts with one.
// main_queue.cc serves the main queue and hands every other queue to serial_queue.cc.
#ifndef STANDIN_DISPATCH_QUEUE_OBJECT_H_
#define STANDIN_DISPATCH_QUEUE_OBJECT_H_

#include <dispatch/dispatch.h>

struct dispatch_queue_s {
  const char* label;
};

namespace standin::internal {

// Queues `block` on the serial queue `queue` (not the main queue). Any thread.
void SerialQueueAsync(dispatch_queue_t queue, dispatch_block_t block);

// Whether the calling thread is running a task of `queue` right now. Any thread.
bool RunningOnSerialQueue(dispatch_queue_t queue);

// Ends the process with "dispatch: <what>" on standard error.
[[noreturn]] void DispatchFatal(const char* what);

}  // namespace standin::internal

#endif  // STANDIN_DISPATCH_QUEUE_OBJECT_H_
