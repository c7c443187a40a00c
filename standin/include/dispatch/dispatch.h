// The stand-in Grand Central Dispatch: the main queue and serial queues.
//
// Tasks queued on the main queue with dispatch_async run one at a time, in the order queued, on the
// process's main thread (its initial thread) while that thread runs its run loop or drains the
// queue (standin/main_queue.h). Tasks queued on a serial queue made by dispatch_queue_create run
// one at a time, in the order queued, on a thread the platform owns and starts itself; tasks of
// different queues run in parallel. Each task runs inside an autorelease pool of its own. Queueing
// returns at once and may be done from any thread.
//
// Lifetime: a queue made by dispatch_queue_create holds one reference, its creator's; the creator
// gives it back with dispatch_release. Queued tasks keep their queue alive: a queue released with
// tasks still queued runs them all, then is freed. The main queue is never freed.
#ifndef STANDIN_INCLUDE_DISPATCH_DISPATCH_H_
#define STANDIN_INCLUDE_DISPATCH_DISPATCH_H_

#include <functional>

struct dispatch_queue_s;
typedef struct dispatch_queue_s* dispatch_queue_t;

// Queue attributes. Only the serial attribute (null) exists here.
struct dispatch_queue_attr_s;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
#define DISPATCH_QUEUE_SERIAL nullptr

// Passed to dispatch_queue_get_label: the label of the queue the calling task runs on.
#define DISPATCH_CURRENT_QUEUE_LABEL nullptr

// A block: the task and everything it captured. The queue keeps its own copy until the task has
// run, then destroys it.
typedef std::function<void()> dispatch_block_t;
typedef void (*dispatch_function_t)(void* context);

extern "C" {

// The main queue.
extern struct dispatch_queue_s _dispatch_main_q;

// Makes a serial queue named `label` (copied; null means no name). `attr` must be
// DISPATCH_QUEUE_SERIAL: any other attribute is a programming error here and ends the process. The
// caller holds the one reference. No thread starts until a task is queued.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);

// The label `queue` was made with ("" when none), or with DISPATCH_CURRENT_QUEUE_LABEL that of the
// queue running the calling task ("" outside any task). Valid while the queue lives.
const char* dispatch_queue_get_label(dispatch_queue_t queue);

// Takes or gives back one reference to a queue made by dispatch_queue_create. The queue is freed
// once no reference is left and its queued tasks have run. Doing either to the main queue does
// nothing; giving back a reference not held is a programming error.
void dispatch_retain(dispatch_queue_t queue);
void dispatch_release(dispatch_queue_t queue);

// Queues `block` on `queue` and returns at once. A null queue or an empty block is a programming
// error and ends the process, as on the platform.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

// Queues `work(context)` on `queue` and returns at once. A null queue or function ends the process.
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

// Queues `block` on `queue` and returns once it has run. Waiting on the queue the calling task runs
// on (or on the main queue from the main thread) would never end: the process ends instead, with a
// message, as the platform's does.
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);

}  // extern "C"

inline dispatch_queue_t dispatch_get_main_queue() { return &_dispatch_main_q; }

#endif  // STANDIN_INCLUDE_DISPATCH_DISPATCH_H_
