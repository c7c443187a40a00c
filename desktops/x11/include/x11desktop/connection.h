// One XCB connection to an X server, with the EWMH atoms, property reads and event waits the rest
// of the library builds on.
//
// XCB never ends the process on an X error: a request's error comes back with its reply (turned
// into a Status here), and errors of requests sent without a reply arrive as events, which
// WaitForEvent drops. A connection the server closed makes every later call fail with a
// text.
//
// Threads: one thread at a time uses a Connection, except Flush and the xcb_connection_t itself
// (XCB is thread-safe); each object of this library that waits for events owns its own connection.
#ifndef X11DESKTOP_CONNECTION_H_
#define X11DESKTOP_CONNECTION_H_

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "x11desktop/status.h"

namespace x11desktop {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Frees what XCB hands out with malloc (replies, events, errors).
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;
using Event = XcbPtr<xcb_generic_event_t>;

// The text of an X error, naming the request that caused it.
std::string DescribeError(const xcb_generic_error_t& error);

class Connection {
 public:
  // Connects to `display` (nullptr: $DISPLAY).
  static Result<std::unique_ptr<Connection>> Open(const char* display = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* xcb() const { return xcb_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  xcb_window_t root() const { return screen_->root; }
  // Success while the connection works; the reason once it does not.
  Status Healthy() const;

  // The EWMH atoms and the root windows, interned in one batch when the connection opened; for
  // xcb_ewmh's requests and replies.
  xcb_ewmh_connection_t* ewmh() { return &ewmh_; }

  // Interns every atom of `atoms` (its name and where the atom goes) in one batch: all requests
  // are sent before the first reply is read.
  Status InternAtoms(std::initializer_list<std::pair<std::string_view, xcb_atom_t*>> atoms);
  // The atoms of `names`, in their order, interned in one batch. Safe on any thread.
  Result<std::vector<xcb_atom_t>> InternAtoms(const std::vector<std::string>& names);

  // Reads a property through one of xcb-util's `xcb_ewmh_..._reply` or `xcb_icccm_..._reply`
  // functions, called as `read(&error)`: true when the window has the property with the type the
  // function expects, false when it lacks it, the error when the window does not exist or the
  // connection broke.
  template <typename Read>
  Result<bool> ReadProperty(Read&& read) {
    xcb_generic_error_t* error = nullptr;
    const bool found = read(&error) != 0;
    if (error != nullptr) {
      const std::string text = DescribeError(*error);
      std::free(error);
      return Result<bool>::Error(text);
    }
    if (!found) {
      if (Status healthy = Healthy(); !healthy.ok()) return healthy;
    }
    return found;
  }

  // Waits for the result of a request sent with a checked call (`xcb_..._checked`).
  Status Check(xcb_void_cookie_t cookie);
  // Makes sure the server has processed every request sent so far (one round trip).
  Status Sync();
  void Flush() { xcb_flush(xcb_); }

  // The next event, waiting until `deadline`; nothing on timeout or a broken connection. Error
  // events are skipped.
  Event WaitForEvent(Deadline deadline);
  // Handles events with `handle` until it returns true (then true) or the deadline passes (false).
  bool WaitUntil(Deadline deadline, const std::function<bool(const xcb_generic_event_t&)>& handle);

  // The file descriptor to poll for events, for callers with a loop of their own.
  int fd() const { return xcb_get_file_descriptor(xcb_); }

 private:
  Connection(xcb_connection_t* xcb, int screen_number);

  xcb_connection_t* xcb_;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_;
  xcb_ewmh_connection_t ewmh_{};
};

// The event type without the bit that marks events sent by clients.
inline uint8_t EventType(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

// How long from now a timeout ends.
inline Deadline After(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

}  // namespace x11desktop

#endif  // X11DESKTOP_CONNECTION_H_
