// Tells, as it happens, that the window manager made another window the active one (its
// _NET_ACTIVE_WINDOW on the root window changed), so that whoever keeps track of the application
// in front need not ask over and over.
//
// Threads: the object waits for the root window's changes on a thread of its own, over a
// connection of its own, and runs the callback there, once per change. The callback must not
// throw or destroy the object. Made and destroyed on any one thread.
#ifndef X11DESKTOP_ACTIVE_WINDOW_WATCH_H_
#define X11DESKTOP_ACTIVE_WINDOW_WATCH_H_

#include <functional>
#include <memory>
#include <thread>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"
#include "x11desktop/wake_signal.h"

namespace x11desktop {

class ActiveWindowWatch {
 public:
  // Connects to `display` (nullptr: $DISPLAY) and starts telling `changed` of each change of the
  // active window. Once the connection breaks, it tells nothing more: the end of the X server is
  // the desktop's to report.
  static Result<std::unique_ptr<ActiveWindowWatch>> Start(std::function<void()> changed,
                                                          const char* display = nullptr);
  // Stops the thread; no callback runs after this returns.
  ~ActiveWindowWatch();
  ActiveWindowWatch(const ActiveWindowWatch&) = delete;
  ActiveWindowWatch& operator=(const ActiveWindowWatch&) = delete;

 private:
  ActiveWindowWatch(std::function<void()> changed, std::unique_ptr<Connection> connection)
      : changed_(std::move(changed)), connection_(std::move(connection)) {}
  void Listen();

  const std::function<void()> changed_;
  const std::unique_ptr<Connection> connection_;
  WakeSignal wake_;  // ends Listen
  std::thread thread_;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_ACTIVE_WINDOW_WATCH_H_
