// The CLIPBOARD selection: owning it with a text that other applications paste, or with what
// another application had offered (kept by SnapshotClipboard, clipboard_snapshot.h), and reading
// what another application copied.
//
// Data of any size goes both ways. A text larger than a quarter of the X server's largest request
// (about 4 MiB with BIG-REQUESTS) travels incrementally (INCR), one piece per property, as the
// ICCCM describes; a single property that size would make the server close the connection.
//
// Threads: a ClipboardOwner answers requests on a thread of its own over a connection of its own;
// its public functions may be called from any thread. ReadClipboard opens a connection per call.
#ifndef X11DESKTOP_CLIPBOARD_H_
#define X11DESKTOP_CLIPBOARD_H_

#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"
#include "x11desktop/wake_signal.h"

namespace x11desktop {

// One target of the clipboard and the data its owner gives for it, as the X server carried it, so
// that it can be offered again byte for byte.
struct ClipboardItem {
  std::string target;  // the target's atom name: "UTF8_STRING", "image/png"
  std::string type;    // the type the owner answered with, an atom name (often the target's)
  uint8_t format = 8;  // bits per unit of `data`: 8, 16 or 32
  std::string data;    // whole units of `format`

  bool operator==(const ClipboardItem&) const = default;
};
using ClipboardContents = std::vector<ClipboardItem>;

struct ClipboardSnapshot;

// Who fetched what was offered: the client that first asked for offered data.
struct ClipboardFetch {
  xcb_window_t requestor = XCB_NONE;  // the window the client had the answer written to
  Clock::time_point time;             // when its request arrived
  // The client's process, looked up for the offer's first request while the client waited for
  // the answer: the X server's answer for clients on this machine (X-Resource), else
  // _NET_WM_PID of the requestor window or of a window above it; nothing when neither says (the
  // window went away, or a client on another machine names none).
  std::optional<pid_t> pid;
};

class ClipboardOwner {
 public:
  // Connects to `display` (nullptr: $DISPLAY) and starts the serving thread; owns nothing yet.
  static Result<std::unique_ptr<ClipboardOwner>> Create(const char* display = nullptr);
  // Stops the thread; the selection is let go with the connection.
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Takes the CLIPBOARD with `text` (UTF-8) and returns once the server made this the owner. From
  // then on TARGETS, UTF8_STRING, STRING, TEXT and TIMESTAMP requests are answered with it. A
  // connection the X server closed is replaced first; the call fails only when no new one can be
  // made.
  Status Offer(std::string text, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Takes the CLIPBOARD with `contents`: TARGETS lists TARGETS, TIMESTAMP and each item's target,
  // and each target is answered with its item's type, format and data. Fails as Offer(text) does,
  // or when `contents` is empty or an item's format or size is not one X can carry.
  Status Offer(ClipboardContents contents,
               std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Puts back the clipboard `snapshot` saw: what it kept is offered again; a clipboard that had no
  // owner is let go of (Release), so that it is empty again. A snapshot that kept nothing leaves
  // the clipboard as it is, and the call fails with the snapshot's reason.
  Status Restore(ClipboardSnapshot snapshot,
                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Gives up the CLIPBOARD if this is still its owner; the selection has no owner then. Another
  // client that has taken it meanwhile keeps it.
  Status Release();
  // Whether this is the owner still (another application copying something ends that).
  bool owned() const { return owned_; }
  // Waits until another client takes the selection.
  bool WaitUntilLost(Deadline deadline);
  // Requests for the offered data (not TARGETS or TIMESTAMP) received since the last Offer,
  // counted before the answer goes out, and when the first arrived.
  uint64_t text_requests() const;
  std::optional<Clock::time_point> first_text_request() const;
  // Waits until some client has asked for the text since the last Offer and the X server has
  // delivered all of it, so that whatever the caller sends next reaches that client after the text.
  bool WaitForTextRequest(Deadline deadline);
  // As WaitForTextRequest, and says which client fetched the data first: a paste's confirmation.
  // Nothing when no client has fetched it by the deadline.
  std::optional<ClipboardFetch> WaitForFetch(Deadline deadline);
  // Texts longer than this many bytes are sent incrementally, in pieces of this size.
  size_t incremental_threshold() const { return incremental_threshold_; }

 private:
  // One offered target: the data it is answered with.
  struct Offered {
    xcb_atom_t target;
    xcb_atom_t type;
    uint8_t format;
    std::shared_ptr<const std::string> data;
  };
  using OfferedSet = std::vector<Offered>;

  // Data sent incrementally to one requestor: the next piece goes out when the requestor has
  // deleted the property holding the last one.
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    Offered offered;
    uint64_t offer;  // the Offer whose data this is
    size_t sent = 0;
    Deadline deadline;  // for the requestor's next deletion
    ClipboardFetch fetch;
  };

  ClipboardOwner(std::string display, std::unique_ptr<Connection> connection);
  // Interns the atoms, makes the window and starts the serving thread on `connection_`.
  Status Start();
  void StopServing();
  // Replaces a connection the X server closed, with its window and thread.
  Status Reconnect();
  // Replaces a connection the X server closed; with offer_mutex_ held.
  Status ServeAgainIfEnded();
  // Offers `offered`, connecting again once when the connection breaks; with offer_mutex_ held.
  Status OfferSet(std::shared_ptr<const OfferedSet> offered, std::chrono::milliseconds timeout);
  Status OfferOnce(std::shared_ptr<const OfferedSet> offered, std::chrono::milliseconds timeout);
  bool ServingEnded() const;

  // The serving thread's work.
  void Serve();
  // Marks the thread's end for good, with the reason an Offer waiting for it fails with.
  void EndServing(const std::string& reason);
  void TakeOwnership(xcb_timestamp_t time);
  void HandleRequest(const xcb_selection_request_event_t& request);
  void HandlePropertyDeleted(const xcb_property_notify_event_t& notify);
  // Sends the next piece of `transfer`, or the empty one that ends it; false once that has gone.
  bool SendNextPiece(Transfer& transfer);
  void EndTransfer(size_t index);
  void EndTransfersTo(xcb_window_t requestor);
  void EndStalledTransfers();
  // Counts data of `offer` delivered to `fetch`'s client, once the server has processed what was
  // sent for it.
  void CountTextDelivered(uint64_t offer, const ClipboardFetch& fetch);

  const std::string display_;  // empty: $DISPLAY
  std::mutex offer_mutex_;     // one Offer at a time: it may replace the connection
  std::unique_ptr<Connection> connection_;
  // Interned before the thread starts and only read after.
  struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, utf8_string, text, incr, marker;
  } atoms_{};
  xcb_window_t window_ = XCB_NONE;
  size_t incremental_threshold_ = 0;
  // When this became the owner: written by the serving thread, read by Release.
  std::atomic<xcb_timestamp_t> owned_since_{XCB_CURRENT_TIME};
  std::vector<Transfer> transfers_;  // serving thread only
  WakeSignal wake_;                  // ends Serve
  std::thread thread_;
  std::atomic<bool> owned_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const OfferedSet> offered_;  // guarded by mutex_
  uint64_t offer_ = 0;                         // guarded by mutex_: Offer calls so far
  uint64_t offer_served_ = 0;     // guarded by mutex_: the last Offer the thread acted on
  std::string offer_error_;       // guarded by mutex_
  bool serving_ended_ = false;    // guarded by mutex_: the connection broke
  uint64_t text_requests_ = 0;    // guarded by mutex_
  uint64_t texts_delivered_ = 0;  // guarded by mutex_
  std::optional<Clock::time_point> first_text_request_;  // guarded by mutex_
  std::optional<ClipboardFetch> first_fetch_;            // guarded by mutex_: delivered first
};

// Asks the CLIPBOARD's owner for its text as UTF8_STRING (else STRING) and waits for the answer,
// reading an incremental answer piece by piece (`timeout` applies to each step). Fails when nobody
// owns it, the owner refuses, or it does not answer in time.
Result<std::string> ReadClipboard(const char* display = nullptr,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace x11desktop

#endif  // X11DESKTOP_CLIPBOARD_H_
