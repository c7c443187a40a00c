#include "frame_clock.h"

#include <dispatch/dispatch.h>

#include <utility>

namespace x11backend {

FrameClock::FrameClock(std::chrono::nanoseconds period, std::function<void()> tick)
    : period_(period), tick_(std::move(tick)), thread_([this] { Run(); }) {}

FrameClock::~FrameClock() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FrameClock::Start() {
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
  }
  changed_.notify_all();
}

void FrameClock::Stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

void FrameClock::Run() {
  std::unique_lock lock(mutex_);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || running_; });
    if (ending_) return;
    next = std::max(next + period_, std::chrono::steady_clock::now());
    // A timer's wait for its next frame; Stop lets it run out and the loop then waits above.
    changed_.wait_until(lock, next, [&] { return ending_; });
    if (ending_) return;
    if (!running_ || tick_queued_) continue;
    tick_queued_ = true;
    lock.unlock();
    dispatch_async(dispatch_get_main_queue(), [this] {
      {
        std::lock_guard guard(mutex_);
        tick_queued_ = false;
      }
      tick_();
    });
    lock.lock();
  }
}

}  // namespace x11backend
