/*
 * Runs a callback on a thread of its own each time the root window's _NET_ACTIVE_WINDOW property
 * changes. Start opens a separate connection, selects property-change events on the root and
 * starts Listen; the destructor ends Listen through wake_ and joins the thread.
 */
#include "x11desktop/active_window_watch.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace x11desktop {

Result<std::unique_ptr<ActiveWindowWatch>> ActiveWindowWatch::Start(std::function<void()> changed,
                                                                    const char* display) {
  auto connection = Connection::Open(display);
  if (!connection.ok()) {
    return Status::Error("cannot watch the active window: " + connection.error());
  }
  std::unique_ptr<ActiveWindowWatch> watch(
      new ActiveWindowWatch(std::move(changed), std::move(*connection)));
  Connection& c = *watch->connection_;
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c.xcb(), c.root(), XCB_CW_EVENT_MASK, &mask);
  if (Status synced = c.Sync(); !synced.ok()) {
    return Status::Error("cannot watch the active window: " + synced.error());
  }
  if (!watch->wake_.ok()) {
    return Status::Error(std::string("cannot watch the active window: ") +
                         std::strerror(watch->wake_.error()));
  }
  // The thread keeps this raw pointer; the object stays at the same address when the unique_ptr is
  // moved into the returned Result.
  ActiveWindowWatch* listening = watch.get();
  try {
    watch->thread_ = std::thread([listening] { listening->Listen(); });
  } catch (const std::system_error& error) {
    return Status::Error(std::string("cannot watch the active window: ") + error.what());
  }
  return watch;
}

ActiveWindowWatch::~ActiveWindowWatch() {
  if (thread_.joinable()) {
    wake_.Wake();
    thread_.join();
  }
}

void ActiveWindowWatch::Listen() {
  xcb_connection_t* xcb = connection_->xcb();
  const xcb_atom_t active = connection_->ewmh()->_NET_ACTIVE_WINDOW;
  for (;;) {
    // Changes that came together are told once: the callback reads the window in front now.
    bool changed = false;
    // Events are drained before polling because xcb may already hold read events in its queue,
    // which a poll on the socket would not report.
    while (Event event = Event(xcb_poll_for_event(xcb))) {
      if (EventType(*event) != XCB_PROPERTY_NOTIFY) continue;
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
      if (notify.window == connection_->root() && notify.atom == active) changed = true;
    }
    if (changed) changed_();
    if (!connection_->Healthy().ok()) return;
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // A wake ends listening even when X events are also waiting.
    if (fds[1].revents & POLLIN) return;
  }
}

}  // namespace x11desktop
