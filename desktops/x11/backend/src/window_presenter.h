// This process's panels on the X11 screen: a window the platform's window server orders front is
// shown as an indicator window (override-redirect, click-through, never focused, kept on top) at
// the bottom centre of the primary monitor's work area, as far above its bottom as the panel is
// above its screen's visible frame, and painted by the platform's painter (through a frame canvas,
// which keeps the frames of a repeating pulse). While a shown window has animations, a frame clock
// repaints it 60 times a second; ordering it front again takes it as changed.
//
// The windows' X events (exposure, restacking, a compositor or the monitors changing) are handled
// on the main thread: a watcher thread waits on the windows' connections and queues their handling
// on the main queue, without polling.
//
// Only windows that can never become key and let clicks through are shown: the X11 desktop has no
// ordinary windows of this process to show. Others stay on the platform's screen alone.
//
// When the X server ends, the presenter reports the desktop lost (once, for the platform) and stops
// painting and watching: nothing it would do can reach a screen any more.
//
// Threads: OrderedFront and OrderedOut on the main thread. Lives as long as the process.
#ifndef X11BACKEND_WINDOW_PRESENTER_H_
#define X11BACKEND_WINDOW_PRESENTER_H_

#include <AppKit/NSWindow.h>
#include <objc/strong_ref.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_canvas.h"
#include "frame_clock.h"
#include "x11desktop/indicator_window.h"
#include "x11desktop/wake_signal.h"

namespace x11backend {

class WindowPresenter {
 public:
  // `display`: the X display to show windows on (empty: $DISPLAY).
  explicit WindowPresenter(std::string display);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  void OrderedFront(NSWindow* window);
  void OrderedOut(NSWindow* window);

 private:
  struct Presented {
    objc::StrongRef<NSWindow> window;
    std::unique_ptr<FrameCanvas> canvas;  // before the X window, whose paint function uses it
    std::unique_ptr<x11desktop::IndicatorWindow> x_window;
  };

  Presented* Find(NSWindow* window);
  Presented* Make(NSWindow* window);
  // Main thread: a failure of `window` to standard error, or the loss of the desktop when its
  // connection broke.
  void Report(x11desktop::IndicatorWindow& window, const std::string& what,
              const x11desktop::Status& status);
  // Main thread: whether the desktop is gone; the first time, stops the clock and the watch.
  bool Lost();
  void StopForGood();
  // Main thread: repaints the animated windows; stops the clock when none is.
  void Tick();
  // Main thread: handles the X events that arrived for every window.
  void DispatchEvents();
  // Lets the watcher know the set of connections changed.
  void UpdateWatchedConnections();
  void Watch();

  const std::string display_;
  std::vector<Presented> presented_;  // main thread only
  bool lost_ = false;                 // main thread only
  FrameClock clock_;

  std::mutex mutex_;
  std::condition_variable dispatched_;
  std::vector<int> watched_fds_;  // guarded by mutex_
  bool dispatch_queued_ = false;  // guarded by mutex_
  bool ending_ = false;           // guarded by mutex_
  x11desktop::WakeSignal wake_;   // the watched set changed, or the watcher is to end
  std::thread watcher_;
};

}  // namespace x11backend

#endif  // X11BACKEND_WINDOW_PRESENTER_H_
