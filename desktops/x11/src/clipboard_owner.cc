#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "hidden_window.h"
#include "window_process.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/clipboard_snapshot.h"

namespace x11desktop {
namespace {

// How long a requestor may take to fetch one piece of an incremental transfer before the transfer
// is given up.
constexpr auto kPieceTimeout = std::chrono::seconds(10);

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
  if (!wake_.ok()) return Status::Error("cannot create an eventfd");
  // A wake that ended the last serving thread is not for this one.
  wake_.Clear();
  transfers_.clear();
  thread_ = std::thread([this] { Serve(); });
  return Status();
}

void ClipboardOwner::StopServing() {
  if (thread_.joinable()) {
    wake_.Wake();
    thread_.join();
  }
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
  auto data = std::make_shared<const std::string>(std::move(text));
  const xcb_atom_t utf8 = atoms_.utf8_string;
  auto offered =
      std::make_shared<const OfferedSet>(OfferedSet{{utf8, utf8, 8, data},
                                                    {XCB_ATOM_STRING, XCB_ATOM_STRING, 8, data},
                                                    {atoms_.text, utf8, 8, data}});
  return OfferSet(std::move(offered), timeout);
}

Status ClipboardOwner::Offer(ClipboardContents contents, std::chrono::milliseconds timeout) {
  if (contents.empty()) return Status::Error("there is nothing to offer on the clipboard");
  std::vector<std::string> names;
  for (const ClipboardItem& item : contents) {
    if (item.format != 8 && item.format != 16 && item.format != 32) {
      return Status::Error("the clipboard's " + item.target + " has " +
                           std::to_string(item.format) + "-bit units, which X cannot carry");
    }
    if (item.data.size() % (item.format / 8) != 0 ||
        item.data.size() > std::numeric_limits<uint32_t>::max()) {
      return Status::Error("the clipboard's " + item.target + " is not a whole number of units");
    }
    names.push_back(item.target);
    names.push_back(item.type);
  }
  std::lock_guard offering(offer_mutex_);
  if (Status serving = ServeAgainIfEnded(); !serving.ok()) return serving;
  // Atoms belong to the server, so these stay right even if the connection is replaced below.
  auto atoms = connection_->InternAtoms(names);
  if (!atoms.ok()) return Status::Error("the clipboard cannot name its data: " + atoms.error());
  OfferedSet offered;
  for (size_t i = 0; i < contents.size(); ++i) {
    offered.push_back({(*atoms)[2 * i], (*atoms)[2 * i + 1], contents[i].format,
                       std::make_shared<const std::string>(std::move(contents[i].data))});
  }
  return OfferSet(std::make_shared<const OfferedSet>(std::move(offered)), timeout);
}

Status ClipboardOwner::Restore(ClipboardSnapshot snapshot, std::chrono::milliseconds timeout) {
  switch (snapshot.state) {
    case ClipboardSnapshot::State::kKept:
      return Offer(std::move(snapshot.contents), timeout);
    case ClipboardSnapshot::State::kNoOwner:
      return Release();
    case ClipboardSnapshot::State::kNotKept:
      break;
  }
  return Status::Error(snapshot.reason);
}

Status ClipboardOwner::Release() {
  std::lock_guard offering(offer_mutex_);
  if (!owned_) return Status();
  // With the time this became the owner, the request does nothing when another client has taken
  // the selection since (the server compares it with the last change).
  xcb_set_selection_owner(connection_->xcb(), XCB_NONE, atoms_.clipboard, owned_since_);
  if (Status synced = connection_->Sync(); !synced.ok()) {
    return Status::Error("the clipboard cannot reach the X server: " + synced.error());
  }
  // The server tells the serving thread with a SelectionClear, sent before the Sync's answer.
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, After(std::chrono::seconds(3)), [&] { return !owned_; });
  owned_ = false;
  return Status();
}

Status ClipboardOwner::ServeAgainIfEnded() {
  if (!ServingEnded()) return Status();
  if (Status reconnected = Reconnect(); !reconnected.ok()) {
    return Status::Error("the clipboard cannot reach the X server: " + reconnected.error());
  }
  return Status();
}

Status ClipboardOwner::OfferSet(std::shared_ptr<const OfferedSet> offered,
                                std::chrono::milliseconds timeout) {
  // The X server may have closed the connection since the last call, or close it during this
  // one: a new connection gets one more try.
  for (int attempt = 0;; ++attempt) {
    if (Status serving = ServeAgainIfEnded(); !serving.ok()) return serving;
    Status result = OfferOnce(offered, timeout);
    if (result.ok() || attempt == 1 || !ServingEnded()) return result;
  }
}

Status ClipboardOwner::OfferOnce(std::shared_ptr<const OfferedSet> offered,
                                 std::chrono::milliseconds timeout) {
  uint64_t offer;
  {
    std::lock_guard lock(mutex_);
    offered_ = std::move(offered);
    offer = ++offer_;
    text_requests_ = 0;
    texts_delivered_ = 0;
    first_text_request_.reset();
    first_fetch_.reset();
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

std::optional<ClipboardFetch> ClipboardOwner::WaitForFetch(Deadline deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return first_fetch_.has_value(); });
  return first_fetch_;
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
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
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
  std::shared_ptr<const OfferedSet> offered;
  uint64_t offer = 0;
  if (answered) {
    std::lock_guard lock(mutex_);
    offered = offered_ != nullptr ? offered_ : std::make_shared<const OfferedSet>();
    offer = offer_;
  }
  const Offered* data = nullptr;  // what the request asks for
  if (answered) {
    for (const Offered& o : *offered) {
      if (o.target == request.target) data = &o;
    }
  }
  std::optional<ClipboardFetch> delivered;  // data answered at once
  if (answered && request.target == atoms_.targets) {
    std::vector<xcb_atom_t> targets = {atoms_.targets, atoms_.timestamp};
    for (const Offered& o : *offered) targets.push_back(o.target);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(targets.size()), targets.data());
  } else if (answered && request.target == atoms_.timestamp) {
    const xcb_timestamp_t since = owned_since_;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &since);
  } else if (answered && data != nullptr) {
    ClipboardFetch fetch{request.requestor, Clock::now(), std::nullopt};
    bool first;
    {
      std::lock_guard lock(mutex_);
      // Counted before the answer goes out: a requestor that has the data finds it counted.
      first = text_requests_++ == 0;
      if (!first_text_request_) first_text_request_ = fetch.time;
    }
    // Asked while the requestor waits for the answer, so that its window still exists (a reader
    // such as xclip destroys it as soon as it has the data); one round trip, for an offer's first
    // request only.
    if (first) fetch.pid = ProcessOfWindow(*connection_, request.requestor);
    const uint32_t unit = data->format / 8u;
    if (data->data->size() > incremental_threshold_) {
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
          std::min<size_t>(data->data->size(), std::numeric_limits<uint32_t>::max()));
      xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms_.incr, 32,
                          1, &size);
      transfers_.push_back(
          {request.requestor, property, *data, offer, 0, After(kPieceTimeout), fetch});
    } else {
      xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, data->type,
                          data->format, static_cast<uint32_t>(data->data->size() / unit),
                          data->data->data());
      delivered = fetch;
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
  if (delivered) CountTextDelivered(offer, *delivered);
  xcb_flush(xcb);
}

void ClipboardOwner::HandlePropertyDeleted(const xcb_property_notify_event_t& notify) {
  for (size_t i = 0; i < transfers_.size(); ++i) {
    Transfer& transfer = transfers_[i];
    if (transfer.requestor != notify.window || transfer.property != notify.atom) continue;
    if (!SendNextPiece(transfer)) {
      const uint64_t offer = transfer.offer;
      const ClipboardFetch fetch = transfer.fetch;
      EndTransfer(i);
      CountTextDelivered(offer, fetch);
    }
    return;
  }
}

bool ClipboardOwner::SendNextPiece(Transfer& transfer) {
  const std::string& data = *transfer.offered.data;
  const size_t unit = transfer.offered.format / 8u;
  // Whole units only: a piece of 16- or 32-bit data cannot end inside one.
  const size_t piece = std::min(data.size() - transfer.sent, incremental_threshold_ / unit * unit);
  xcb_change_property(connection_->xcb(), XCB_PROP_MODE_REPLACE, transfer.requestor,
                      transfer.property, transfer.offered.type, transfer.offered.format,
                      static_cast<uint32_t>(piece / unit), data.data() + transfer.sent);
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

void ClipboardOwner::CountTextDelivered(uint64_t offer, const ClipboardFetch& fetch) {
  // After a round trip the server has queued everything sent before for the requestor.
  if (!connection_->Sync().ok()) return;
  std::lock_guard lock(mutex_);
  if (offer != offer_) return;
  ++texts_delivered_;
  if (!first_fetch_) first_fetch_ = fetch;
  changed_.notify_all();
}

}  // namespace x11desktop
