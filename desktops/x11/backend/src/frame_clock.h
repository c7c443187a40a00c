// A timer on the main queue: while started, it queues `tick` on the main dispatch queue once per
// period, never more than one tick at a time (a tick not yet run is not queued again), so a busy
// main thread skips frames rather than piling them up.
//
// Threads: Start and Stop from any thread; `tick` runs on the main thread. The clock's thread waits
// for the next frame time; the clock must outlive the main queue's tasks, so it lives as long as
// the process.
#ifndef X11BACKEND_FRAME_CLOCK_H_
#define X11BACKEND_FRAME_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace x11backend {

class FrameClock {
 public:
  FrameClock(std::chrono::nanoseconds period, std::function<void()> tick);
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  void Start();
  void Stop();

 private:
  void Run();

  const std::chrono::nanoseconds period_;
  const std::function<void()> tick_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;      // guarded by mutex_
  bool tick_queued_ = false;  // guarded by mutex_
  bool ending_ = false;       // guarded by mutex_
  std::thread thread_;
};

}  // namespace x11backend

#endif  // X11BACKEND_FRAME_CLOCK_H_
