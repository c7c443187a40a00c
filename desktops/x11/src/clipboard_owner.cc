#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "hidden_window.h"
#include "x11desktop/clipboard.h"

namespace x11desktop {
namespace {

// How long a requestor may take to fetch one piece of an incremental transfer before the transfer
// is given up.
constexpr auto kPieceTimeout = std::chrono::seconds(10);

void Wake(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::unique_ptr<ClipboardOwner>> ClipboardOwner::Create(const char* display) {
  auto connection = Connection::Open(display);
  if (!connection.ok()) return connection.status();
  std::unique_ptr<ClipboardOwner> owner(
      new ClipboardOwner(display != nullptr ? display : "", std::move(*connection)));
  // A quarter of the largest request (BIG-REQUESTS where the server has it), which counts in
  // 4-byte units: a property that size leaves room to spare in its request.
  owner->incremental_threshold_ =
      std::max<size_t>(xcb_get_maximum_request_length(owner->connection_->xcb()), size_t{4096});
  if (Status status = owner->Start(); !status.ok()) return status;
  return owner;
}

ClipboardOwner::ClipboardOwner(std::string display, std::unique_ptr<Connection> connection)
    : display_(std::move(display)), connection_(std::move(connection)) {}

Status ClipboardOwner::Start() {
  Connection& c = *connection_;
  atoms_.utf8_string = c.ewmh()->UTF8_STRING;
  if (Status status = c.InternAtoms({{"CLIPBOARD", &atoms_.clipboard},
                                     {"TARGETS", &atoms_.targets},
                                     {"TIMESTAMP", &atoms_.timestamp},
                                     {"TEXT", &atoms_.text},
                                     {"INCR", &atoms_.incr},
                                     {"_X11DESKTOP_CLIPBOARD_TIME", &atoms_.marker}});
      !status.ok()) {
    return status;
  }
  window_ = CreateHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  if (Status status = c.Sync(); !status.ok()) return status;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return Status::Error("cannot create an eventfd");
  transfers_.clear();
  thread_ = std::thread([this] { Serve(); });
  return Status();
}

void ClipboardOwner::StopServing() {
  if (thread_.joinable()) {
    Wake(wake_fd_);
    thread_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

ClipboardOwner::~ClipboardOwner() { StopServing(); }

Status ClipboardOwner::Reconnect() {
  StopServing();
  auto connection = Connection::Open(display_.empty() ? nullptr : display_.c_str());
  if (!connection.ok()) return connection.status();
  connection_ = std::move(*connection);
  {
    std::lock_guard lock(mutex_);
    serving_ended_ = false;
  }
  return Start();
}

bool ClipboardOwner::ServingEnded() const {
  std::lock_guard lock(mutex_);
  return serving_ended_;
}

Status ClipboardOwner::Offer(std::string text, std::chrono::milliseconds timeout) {
  std::lock_guard offering(offer_mutex_);
  auto shared = std::make_shared<const std::string>(std::move(text));
  // The X server may have closed the connection since the last call, or close it during this
  // one: a new connection gets one more try.
  for (int attempt = 0;; ++attempt) {
    if (ServingEnded()) {
      if (Status reconnected = Reconnect(); !reconnected.ok()) {
        return Status::Error("the clipboard cannot reach the X server: " + reconnected.error());
      }
    }
    Status offered = OfferOnce(shared, timeout);
    if (offered.ok() || attempt == 1 || !ServingEnded()) return offered;
  }
}

Status ClipboardOwner::OfferOnce(std::shared_ptr<const std::string> text,
                                 std::chrono::milliseconds timeout) {
  uint64_t offer;
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    offer = ++offer_;
    text_requests_ = 0;
    texts_delivered_ = 0;
    first_text_request_.reset();
  }
  // ICCCM wants a real timestamp for SetSelectionOwner: the server stamps the PropertyNotify of
  // this empty append, and the serving thread takes ownership with that time.
  xcb_change_property(connection_->xcb(), XCB_PROP_MODE_APPEND, window_, atoms_.marker,
                      XCB_ATOM_STRING, 8, 0, nullptr);
  connection_->Flush();
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return offer_served_ >= offer || serving_ended_; })) {
    return Status::Error("the clipboard's serving thread did not take the selection in time");
  }
  if (serving_ended_) return Status::Error(offer_error_);
  if (!offer_error_.empty()) return Status::Error(offer_error_);
  return Status();
}

bool ClipboardOwner::WaitUntilLost(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return !owned_; });
}

uint64_t ClipboardOwner::text_requests() const {
  std::lock_guard lock(mutex_);
  return text_requests_;
}

std::optional<Clock::time_point> ClipboardOwner::first_text_request() const {
  std::lock_guard lock(mutex_);
  return first_text_request_;
}

bool ClipboardOwner::WaitForTextRequest(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return texts_delivered_ > 0; });
}

void ClipboardOwner::Serve() {
  xcb_connection_t* xcb = connection_->xcb();
  for (;;) {
    while (Event event = Event(xcb_poll_for_event(xcb))) {
      const uint8_t type = EventType(*event);
      if (event->response_type == 0) {
        // A requestor whose window went away in the middle of a transfer.
        EndTransfersTo(reinterpret_cast<const xcb_generic_error_t&>(*event).resource_id);
      } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        if (notify.window == window_ && notify.atom == atoms_.marker) {
          TakeOwnership(notify.time);
        } else if (notify.state == XCB_PROPERTY_DELETE) {
          HandlePropertyDeleted(notify);
        }
      } else if (type == XCB_SELECTION_REQUEST) {
        HandleRequest(reinterpret_cast<const xcb_selection_request_event_t&>(*event));
      } else if (type == XCB_SELECTION_CLEAR) {
        std::lock_guard lock(mutex_);
        owned_ = false;
        changed_.notify_all();
      }
    }
    EndStalledTransfers();
    xcb_flush(xcb);
    if (xcb_connection_has_error(xcb) != 0) {
      EndServing("the connection to the X server broke");
      return;
    }
    int timeout = -1;
    for (const Transfer& transfer : transfers_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now());
      const int rounded_up = static_cast<int>(std::max<int64_t>(0, left.count()) + 1);
      timeout = timeout < 0 ? rounded_up : std::min(timeout, rounded_up);
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      EndServing(std::string("cannot wait for the X server: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents & POLLIN) return;
  }
}

void ClipboardOwner::EndServing(const std::string& reason) {
  transfers_.clear();
  std::lock_guard lock(mutex_);
  owned_ = false;
  serving_ended_ = true;
  offer_served_ = offer_;
  offer_error_ = reason;
  changed_.notify_all();
}

void ClipboardOwner::TakeOwnership(xcb_timestamp_t time) {
  xcb_connection_t* xcb = connection_->xcb();
  xcb_set_selection_owner(xcb, window_, atoms_.clipboard, time);
  XcbPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atoms_.clipboard), nullptr));
  const bool owns = owner != nullptr && owner->owner == window_;
  owned_since_ = time;
  std::lock_guard lock(mutex_);
  owned_ = owns;
  offer_served_ = offer_;
  offer_error_ = owns ? "" : "the X server did not make this the clipboard's owner";
  changed_.notify_all();
}

void ClipboardOwner::HandleRequest(const xcb_selection_request_event_t& request) {
  xcb_connection_t* xcb = connection_->xcb();
  // Clients older than ICCCM 2 name no property: the target is the property then.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  bool answered = request.selection == atoms_.clipboard && owned_;
  std::optional<uint64_t> delivered_offer;  // a whole text answered at once
  if (answered && request.target == atoms_.targets) {
    const xcb_atom_t targets[] = {atoms_.targets, atoms_.timestamp, atoms_.utf8_string,
                                  XCB_ATOM_STRING, atoms_.text};
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        sizeof targets / sizeof targets[0], targets);
  } else if (answered && request.target == atoms_.timestamp) {
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &owned_since_);
  } else if (answered && (request.target == atoms_.utf8_string || request.target == atoms_.text ||
                          request.target == XCB_ATOM_STRING)) {
    std::shared_ptr<const std::string> text;
    uint64_t offer;
    {
      std::lock_guard lock(mutex_);
      // Counted before the answer goes out: a requestor that has the text finds it counted.
      ++text_requests_;
      if (!first_text_request_) first_text_request_ = Clock::now();
      text = text_ != nullptr ? text_ : std::make_shared<const std::string>();
      offer = offer_;
    }
    const xcb_atom_t type =
        request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : atoms_.utf8_string;
    if (text->size() > incremental_threshold_) {
      // Too large for one property: the answer is INCR with a lower bound of the size, and the
      // requestor's deletions of the property fetch the pieces.
      for (size_t i = transfers_.size(); i-- > 0;) {
        if (transfers_[i].requestor == request.requestor && transfers_[i].property == property) {
          EndTransfer(i);
        }
      }
      const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(xcb, request.requestor, XCB_CW_EVENT_MASK, &events);
      const uint32_t size = static_cast<uint32_t>(
          std::min<size_t>(text->size(), std::numeric_limits<uint32_t>::max()));
      xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms_.incr, 32,
                          1, &size);
      transfers_.push_back(
          {request.requestor, property, type, std::move(text), offer, 0, After(kPieceTimeout)});
    } else {
      xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                          static_cast<uint32_t>(text->size()), text->data());
      delivered_offer = offer;
    }
  } else {
    answered = false;
  }
  // A requestor that has gone away makes these fail; the errors arrive as events.
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = answered ? property : XCB_NONE;
  char buffer[32] = {};
  static_assert(sizeof notify <= sizeof buffer);
  std::memcpy(buffer, &notify, sizeof notify);
  xcb_send_event(xcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
  if (delivered_offer) CountTextDelivered(*delivered_offer);
  xcb_flush(xcb);
}

void ClipboardOwner::HandlePropertyDeleted(const xcb_property_notify_event_t& notify) {
  for (size_t i = 0; i < transfers_.size(); ++i) {
    Transfer& transfer = transfers_[i];
    if (transfer.requestor != notify.window || transfer.property != notify.atom) continue;
    if (!SendNextPiece(transfer)) {
      const uint64_t offer = transfer.offer;
      EndTransfer(i);
      CountTextDelivered(offer);
    }
    return;
  }
}

bool ClipboardOwner::SendNextPiece(Transfer& transfer) {
  const size_t piece = std::min(transfer.text->size() - transfer.sent, incremental_threshold_);
  xcb_change_property(connection_->xcb(), XCB_PROP_MODE_REPLACE, transfer.requestor,
                      transfer.property, transfer.type, 8, static_cast<uint32_t>(piece),
                      transfer.text->data() + transfer.sent);
  transfer.sent += piece;
  transfer.deadline = After(kPieceTimeout);
  return piece > 0;
}

void ClipboardOwner::EndTransfer(size_t index) {
  const xcb_window_t requestor = transfers_[index].requestor;
  transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
  const bool others = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
  if (!others && requestor != window_) {
    const uint32_t events = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_->xcb(), requestor, XCB_CW_EVENT_MASK, &events);
  }
}

void ClipboardOwner::EndTransfersTo(xcb_window_t requestor) {
  for (size_t i = transfers_.size(); i-- > 0;) {
    if (transfers_[i].requestor == requestor) EndTransfer(i);
  }
}

void ClipboardOwner::EndStalledTransfers() {
  const Clock::time_point now = Clock::now();
  for (size_t i = transfers_.size(); i-- > 0;) {
    if (transfers_[i].deadline <= now) EndTransfer(i);
  }
}

void ClipboardOwner::CountTextDelivered(uint64_t offer) {
  // After a round trip the server has queued everything sent before for the requestor.
  if (!connection_->Sync().ok()) return;
  std::lock_guard lock(mutex_);
  if (offer != offer_) return;
  ++texts_delivered_;
  changed_.notify_all();
}

}  // namespace x11desktop
