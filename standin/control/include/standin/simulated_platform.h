// The simulated platform as one object: the desktop (applications, focus, clipboard, held keys,
// input stream, activation log), the screens, the window server, the privacy settings, the main
// queue and failure injection belong to it, and Reset puts all of them back to the state of a new
// process at once, so a test starts from a clean platform whatever ran before it in the process.
//
// The per-area functions (simulated_desktop/desktop.h, screens.h, windows.h, privacy.h,
// main_queue.h, faults.h) act on this object's state. The zone list is the process's allocator
// rather than the simulated desktop and is reset on its own (standin/zones.h).
//
// Threads: Get from any thread; Reset on the main thread only, outside any main-queue task.
#ifndef STANDIN_INCLUDE_STANDIN_SIMULATED_PLATFORM_H_
#define STANDIN_INCLUDE_STANDIN_SIMULATED_PLATFORM_H_

namespace standin {

namespace internal {
struct PlatformState;
}  // namespace internal

class SimulatedPlatform {
 public:
  // The process's simulated platform, made on first use and never destroyed.
  static SimulatedPlatform& Get();

  SimulatedPlatform(const SimulatedPlatform&) = delete;
  SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;

  // Back to a new process's platform, in this order: the queued main-queue tasks are dropped
  // unrun, the implicit transaction is forgotten uncommitted, every window is ordered out (windows
  // still held elsewhere stay alive and listed), no screen, an empty desktop (process identifiers
  // from 1001 again), the initial privacy settings, and every fault disarmed.
  void Reset();

  // The state the platform's own areas work on.
  internal::PlatformState& state() { return *state_; }

 private:
  SimulatedPlatform();

  internal::PlatformState* const state_;  // never destroyed
};

// Resets the simulated platform when made and again when it goes, so what a test leaves behind
// (windows on screen, queued tasks, armed faults, applications) never reaches the next one. Main
// thread only.
class ScopedCleanPlatform {
 public:
  ScopedCleanPlatform() { SimulatedPlatform::Get().Reset(); }
  ~ScopedCleanPlatform() { SimulatedPlatform::Get().Reset(); }
  ScopedCleanPlatform(const ScopedCleanPlatform&) = delete;
  ScopedCleanPlatform& operator=(const ScopedCleanPlatform&) = delete;
};

}  // namespace standin

#endif  // STANDIN_INCLUDE_STANDIN_SIMULATED_PLATFORM_H_
