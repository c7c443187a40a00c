#include "window_presenter.h"

#include <dispatch/dispatch.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <utility>

#include "desktops/desktop_backend.h"
#include "lost_connection.h"
#include "standin/screens.h"
#include "standin/window_painting.h"

namespace x11backend {
namespace {

constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

// How far the window's frame is above the bottom of the main screen's visible frame, in points.
double BottomMargin(NSWindow* window) {
  const std::vector<standin::ScreenSpec> screens = standin::Screens();
  const std::optional<size_t> main = standin::MainScreenIndex();
  if (screens.empty()) return 0;
  const CGRect visible = screens[main.value_or(0)].visible_frame;
  return std::max(0.0, window->frame().origin.y - visible.origin.y);
}

}  // namespace

WindowPresenter::WindowPresenter(std::string display)
    : display_(std::move(display)),
      clock_(kFramePeriod, [this] { Tick(); }),
      watcher_([this] { Watch(); }) {}

WindowPresenter::~WindowPresenter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.Wake();
  dispatched_.notify_all();
  watcher_.join();
}

WindowPresenter::Presented* WindowPresenter::Find(NSWindow* window) {
  auto it = std::find_if(presented_.begin(), presented_.end(),
                         [&](const Presented& p) { return p.window.get() == window; });
  return it == presented_.end() ? nullptr : &*it;
}

void WindowPresenter::Report(x11desktop::IndicatorWindow& window, const std::string& what,
                             const x11desktop::Status& status) {
  if (status.ok()) return;
  if (ReportIfLost(window.connection(), display_)) {
    StopForGood();
    return;
  }
  std::cerr << "x11 desktop: " << what << ": " << status.error() << "\n";
}

bool WindowPresenter::Lost() {
  if (!lost_ && desktops::DesktopLost()) StopForGood();
  return lost_;
}

void WindowPresenter::StopForGood() {
  if (lost_) return;
  lost_ = true;
  clock_.Stop();
  {
    std::lock_guard lock(mutex_);
    watched_fds_.clear();
  }
  wake_.Wake();
}

WindowPresenter::Presented* WindowPresenter::Make(NSWindow* window) {
  const CGRect frame = window->frame();
  x11desktop::IndicatorOptions options;
  options.width = frame.size.width;
  options.height = frame.size.height;
  options.corner_radius = std::min(frame.size.width, frame.size.height) / 2;
  options.bottom_margin = BottomMargin(window);
  options.name = "Ondrel";
  auto canvas = std::make_unique<FrameCanvas>();
  auto made = x11desktop::IndicatorWindow::Create(
      display_.empty() ? nullptr : display_.c_str(), options,
      [window, canvas = canvas.get()](cairo_t* cr, double width, double height) {
        canvas->Paint(window, cr, width, height);
      });
  if (!made.ok()) {
    std::cerr << "x11 desktop: cannot make a window for the panel: " << made.error() << "\n";
    return nullptr;
  }
  presented_.push_back({objc::StrongRef<NSWindow>(window), std::move(canvas), std::move(*made)});
  UpdateWatchedConnections();
  return &presented_.back();
}

void WindowPresenter::OrderedFront(NSWindow* window) {
  if (window->canBecomeKeyWindow() || !window->ignoresMouseEvents() || Lost()) return;
  Presented* presented = Find(window);
  if (presented == nullptr) presented = Make(window);
  if (presented == nullptr) return;
  // Ordered front again after its phase or caption changed, say: its kept frames are stale.
  presented->canvas->Forget();
  x11desktop::IndicatorWindow& x_window = *presented->x_window;
  Report(x_window, "cannot show the panel", x_window.Show());
  // Events read while Show waited for the server sit in the connection's queue, where the watcher
  // cannot see them.
  if (!lost_) Report(x_window, "cannot handle the panel's events", x_window.DispatchEvents());
  if (!lost_ && standin::WindowHasAnimations(window)) clock_.Start();
}

void WindowPresenter::OrderedOut(NSWindow* window) {
  if (Lost()) return;
  if (Presented* presented = Find(window)) {
    Report(*presented->x_window, "cannot hide the panel", presented->x_window->Hide());
  }
}

void WindowPresenter::Tick() {
  bool animating = false;
  for (Presented& presented : presented_) {
    if (Lost()) return;
    x11desktop::IndicatorWindow& x_window = *presented.x_window;
    if (!x_window.shown() || !standin::WindowHasAnimations(presented.window)) continue;
    animating = true;
    Report(x_window, "cannot paint the panel", x_window.Repaint());
    if (!lost_) Report(x_window, "cannot handle the panel's events", x_window.DispatchEvents());
  }
  if (!animating) clock_.Stop();
}

void WindowPresenter::DispatchEvents() {
  for (Presented& presented : presented_) {
    if (Lost()) return;
    Report(*presented.x_window, "cannot handle the panel's events",
           presented.x_window->DispatchEvents());
  }
}

void WindowPresenter::UpdateWatchedConnections() {
  {
    std::lock_guard lock(mutex_);
    watched_fds_.clear();
    for (const Presented& presented : presented_) watched_fds_.push_back(presented.x_window->fd());
  }
  wake_.Wake();
}

void WindowPresenter::Watch() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}};
    for (int fd : watched_fds_) fds.push_back({fd, POLLIN, 0});
    lock.unlock();
    const int ready = poll(fds.data(), fds.size(), -1);
    lock.lock();
    if (ready < 0) continue;  // EINTR
    if ((fds[0].revents & POLLIN) != 0) {
      wake_.Clear();
      continue;
    }
    // Events wait on a connection: the main thread reads them; until it has, the connection stays
    // readable, so the watcher waits for it rather than polling again.
    dispatch_queued_ = true;
    dispatch_async(dispatch_get_main_queue(), [this] {
      DispatchEvents();
      std::lock_guard guard(mutex_);
      dispatch_queued_ = false;
      dispatched_.notify_all();
    });
    dispatched_.wait(lock, [&] { return ending_ || !dispatch_queued_; });
  }
}

}  // namespace x11backend
