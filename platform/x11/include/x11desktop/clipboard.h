// The CLIPBOARD selection: owning it with a text that other applications paste, and reading what
// another application copied.
//
// Threads: a ClipboardOwner answers requests on a thread of its own over a connection of its own;
// its public functions may be called from any thread. ReadClipboard opens a connection per call.
#ifndef X11DESKTOP_CLIPBOARD_H_
#define X11DESKTOP_CLIPBOARD_H_

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

class ClipboardOwner {
 public:
  // Connects to `display` (nullptr: $DISPLAY) and starts the serving thread; owns nothing yet.
  static Result<std::unique_ptr<ClipboardOwner>> Create(const char* display = nullptr);
  // Stops the thread; the selection is let go with the connection.
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Takes the CLIPBOARD with `text` (UTF-8) and returns once the server made this the owner. From
  // then on TARGETS, UTF8_STRING, STRING, TEXT and TIMESTAMP requests are answered with it.
  Status Offer(std::string text, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Whether this is the owner still (another application copying something ends that).
  bool owned() const { return owned_; }
  // Waits until another client takes the selection.
  bool WaitUntilLost(Deadline deadline);
  // Requests for the text (not TARGETS) received since the last Offer, counted before the answer
  // goes out, and when the first arrived.
  uint64_t text_requests() const;
  std::optional<Clock::time_point> first_text_request() const;
  // Waits until some client has asked for the text since the last Offer and the X server has
  // delivered the answer, so that whatever the caller sends next reaches that client after the
  // text.
  bool WaitForTextRequest(Deadline deadline);

 private:
  explicit ClipboardOwner(std::unique_ptr<Connection> connection);
  Status Start();
  void Serve();
  void HandleRequest(const xcb_selection_request_event_t& request);

  std::unique_ptr<Connection> connection_;
  // Interned before the thread starts and only read after.
  struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, utf8_string, text, marker;
  } atoms_{};
  xcb_window_t window_ = XCB_NONE;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;  // serving thread only
  int wake_fd_ = -1;                                // eventfd that ends Serve
  std::thread thread_;
  std::atomic<bool> owned_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;              // guarded by mutex_
  uint64_t offer_ = 0;            // guarded by mutex_: Offer calls so far
  uint64_t offer_served_ = 0;     // guarded by mutex_: the last Offer the thread acted on
  std::string offer_error_;       // guarded by mutex_
  uint64_t text_requests_ = 0;    // guarded by mutex_
  uint64_t texts_delivered_ = 0;  // guarded by mutex_
  std::optional<Clock::time_point> first_text_request_;  // guarded by mutex_
};

// Asks the CLIPBOARD's owner for its text as UTF8_STRING (else STRING) and waits for the answer.
// Fails when nobody owns it, the owner refuses, or it does not answer in time.
Result<std::string> ReadClipboard(const char* display = nullptr,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace x11desktop

#endif  // X11DESKTOP_CLIPBOARD_H_
