#include "x11desktop/clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace x11desktop {
namespace {

xcb_window_t CreateHiddenWindow(Connection& connection, uint32_t events) {
  const xcb_window_t window = xcb_generate_id(connection.xcb());
  xcb_create_window(connection.xcb(), XCB_COPY_FROM_PARENT, window, connection.root(), -1, -1, 1, 1,
                    0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &events);
  return window;
}

}  // namespace

Result<std::unique_ptr<ClipboardOwner>> ClipboardOwner::Create(const char* display) {
  auto connection = Connection::Open(display);
  if (!connection.ok()) return connection.status();
  std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner(std::move(*connection)));
  if (Status status = owner->Start(); !status.ok()) return status;
  return owner;
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

Status ClipboardOwner::Start() {
  Connection& c = *connection_;
  atoms_ = {c.Atom("CLIPBOARD"),   c.Atom("TARGETS"), c.Atom("TIMESTAMP"),
            c.Atom("UTF8_STRING"), c.Atom("TEXT"),    c.Atom("_X11DESKTOP_CLIPBOARD_TIME")};
  window_ = CreateHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  if (Status status = c.Sync(); !status.ok()) return status;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return Status::Error("cannot create an eventfd");
  thread_ = std::thread([this] { Serve(); });
  return Status();
}

ClipboardOwner::~ClipboardOwner() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

Status ClipboardOwner::Offer(std::string text, std::chrono::milliseconds timeout) {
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
  if (!changed_.wait_for(lock, timeout, [&] { return offer_served_ >= offer; })) {
    return Status::Error("the clipboard's serving thread did not take the selection in time");
  }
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
      if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        if (notify.atom != atoms_.marker) continue;
        xcb_set_selection_owner(xcb, window_, atoms_.clipboard, notify.time);
        XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            xcb, xcb_get_selection_owner(xcb, atoms_.clipboard), nullptr));
        const bool owns = owner != nullptr && owner->owner == window_;
        owned_since_ = notify.time;
        std::lock_guard lock(mutex_);
        owned_ = owns;
        offer_served_ = offer_;
        offer_error_ = owns ? "" : "the X server did not make this the clipboard's owner";
        changed_.notify_all();
      } else if (type == XCB_SELECTION_REQUEST) {
        HandleRequest(reinterpret_cast<const xcb_selection_request_event_t&>(*event));
      } else if (type == XCB_SELECTION_CLEAR) {
        std::lock_guard lock(mutex_);
        owned_ = false;
        changed_.notify_all();
      }
    }
    xcb_flush(xcb);
    if (xcb_connection_has_error(xcb) != 0) {
      std::lock_guard lock(mutex_);
      owned_ = false;
      offer_served_ = offer_;
      offer_error_ = "the connection to the X server broke";
      changed_.notify_all();
      return;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
  }
}

void ClipboardOwner::HandleRequest(const xcb_selection_request_event_t& request) {
  xcb_connection_t* xcb = connection_->xcb();
  // Clients older than ICCCM 2 name no property: the target is the property then.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  bool answered = request.selection == atoms_.clipboard && owned_;
  bool is_text = false;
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
    std::lock_guard lock(mutex_);
    // Counted before the answer goes out: a requestor that has the text finds it counted.
    ++text_requests_;
    if (!first_text_request_) first_text_request_ = Clock::now();
    const xcb_atom_t type =
        request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : atoms_.utf8_string;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                        static_cast<uint32_t>(text_.size()), text_.data());
    is_text = true;
  } else {
    answered = false;
  }
  // A requestor that has gone away makes these fail; the errors arrive as events and are dropped.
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
  if (is_text && connection_->Sync().ok()) {
    // The server has queued the answer for the requestor: whatever a waiter sends next reaches it
    // after the text.
    std::lock_guard lock(mutex_);
    ++texts_delivered_;
    changed_.notify_all();
  }
  xcb_flush(xcb);
}

Result<std::string> ReadClipboard(const char* display, std::chrono::milliseconds timeout) {
  auto opened = Connection::Open(display);
  if (!opened.ok()) return opened.status();
  Connection& c = **opened;
  const Deadline deadline = After(timeout);
  const xcb_atom_t clipboard = c.Atom("CLIPBOARD");
  const xcb_atom_t property = c.Atom("_X11DESKTOP_CLIPBOARD_READ");
  const xcb_window_t window = CreateHiddenWindow(c, XCB_EVENT_MASK_NO_EVENT);
  for (const xcb_atom_t target : {c.Atom("UTF8_STRING"), xcb_atom_t{XCB_ATOM_STRING}}) {
    xcb_convert_selection(c.xcb(), window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_atom_t answered = XCB_NONE;
    const bool notified = c.WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
      if (EventType(event) != XCB_SELECTION_NOTIFY) return false;
      answered = reinterpret_cast<const xcb_selection_notify_event_t&>(event).property;
      return true;
    });
    if (!notified)
      return Result<std::string>::Error("the clipboard's owner did not answer in time");
    if (answered == XCB_NONE) continue;  // refused: try the next target
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c.xcb(), xcb_get_property(c.xcb(), 1, window, property, XCB_ATOM_ANY, 0, 1 << 24),
        nullptr));
    if (reply == nullptr) return c.Healthy();
    if (reply->type == c.Atom("INCR")) {
      return Result<std::string>::Error("the clipboard's owner sends incrementally");
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }
  return Result<std::string>::Error("the clipboard is empty or holds no text");
}

}  // namespace x11desktop
