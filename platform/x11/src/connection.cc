#include "x11desktop/connection.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace x11desktop {
namespace {

const char* ConnectionErrorText(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection to the X server broke";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the X server lacks an extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "request too long for the X server";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "cannot parse the display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "no such screen on the X server";
    default:
      return "cannot connect to the X server";
  }
}

const char* ErrorName(uint8_t code) {
  static const char* const kNames[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "extension error";
}

}  // namespace

std::string DescribeError(const xcb_generic_error_t& error) {
  std::string text = ErrorName(error.error_code);
  text += " (error " + std::to_string(error.error_code) + ", request " +
          std::to_string(error.major_code) + "." + std::to_string(error.minor_code) +
          ", resource 0x";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", error.resource_id);
  return text + hex + ")";
}

Result<std::unique_ptr<Connection>> Connection::Open(const char* display) {
  int screen_number = 0;
  xcb_connection_t* xcb = xcb_connect(display, &screen_number);
  if (const int code = xcb_connection_has_error(xcb); code != 0) {
    xcb_disconnect(xcb);
    const char* name = display != nullptr ? display : std::getenv("DISPLAY");
    return Result<std::unique_ptr<Connection>>::Error(std::string(ConnectionErrorText(code)) +
                                                      " (display " +
                                                      (name != nullptr ? name : "unset") + ")");
  }
  std::unique_ptr<Connection> connection(new Connection(xcb, screen_number));
  if (connection->screen_ == nullptr) {
    return Result<std::unique_ptr<Connection>>::Error("no such screen on the X server");
  }
  return connection;
}

Connection::Connection(xcb_connection_t* xcb, int screen_number)
    : xcb_(xcb), screen_number_(screen_number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb_));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == screen_number) screen_ = it.data;
  }
}

Connection::~Connection() { xcb_disconnect(xcb_); }

Status Connection::Healthy() const {
  const int code = xcb_connection_has_error(xcb_);
  return code == 0 ? Status() : Status::Error(ConnectionErrorText(code));
}

xcb_atom_t Connection::Atom(std::string_view name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      xcb_, xcb_intern_atom(xcb_, 0, static_cast<uint16_t>(name.size()), name.data()), &error));
  std::free(error);
  if (reply == nullptr) return XCB_ATOM_NONE;
  atoms_.emplace(std::string(name), reply->atom);
  return reply->atom;
}

namespace {

// Reads a whole property (up to 1 MiB); nullptr with the error text on failure.
XcbPtr<xcb_get_property_reply_t> ReadProperty(xcb_connection_t* xcb, xcb_window_t window,
                                              xcb_atom_t property, xcb_atom_t type,
                                              std::string* error_text) {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      xcb, xcb_get_property(xcb, 0, window, property, type, 0, 1 << 18), &error));
  if (error != nullptr) {
    *error_text = DescribeError(*error);
    std::free(error);
    return nullptr;
  }
  if (reply == nullptr) *error_text = "the connection to the X server broke";
  return reply;
}

}  // namespace

Result<std::vector<uint32_t>> Connection::GetCardinals(xcb_window_t window, xcb_atom_t property,
                                                       xcb_atom_t type) {
  std::string error;
  auto reply = ReadProperty(xcb_, window, property, type, &error);
  if (reply == nullptr) return Result<std::vector<uint32_t>>::Error(error);
  std::vector<uint32_t> items;
  if (reply->format == 32 && reply->type != XCB_ATOM_NONE) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    items.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
  }
  return items;
}

Result<std::string> Connection::GetBytes(xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
  std::string error;
  auto reply = ReadProperty(xcb_, window, property, type, &error);
  if (reply == nullptr) return Result<std::string>::Error(error);
  if (reply->format != 8) return std::string();
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

Result<std::optional<uint32_t>> Connection::GetCardinal(xcb_window_t window, xcb_atom_t property,
                                                        xcb_atom_t type) {
  auto items = GetCardinals(window, property, type);
  if (!items.ok()) return items.status();
  if (items->empty()) return std::optional<uint32_t>();
  return std::optional<uint32_t>(items->front());
}

Status Connection::SendRootMessage(xcb_window_t window, xcb_atom_t type,
                                   std::vector<uint32_t> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  data.resize(5);
  for (size_t i = 0; i < 5; ++i) message.data.data32[i] = data[i];
  // Buffer of 32 bytes, as SendEvent expects.
  char buffer[32] = {};
  static_assert(sizeof message == sizeof buffer);
  std::memcpy(buffer, &message, sizeof message);
  return Check(xcb_send_event_checked(
      xcb_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
      buffer));
}

Status Connection::Check(xcb_void_cookie_t cookie) {
  XcbPtr<xcb_generic_error_t> error(xcb_request_check(xcb_, cookie));
  if (error != nullptr) return Status::Error(DescribeError(*error));
  return Healthy();
}

Status Connection::Sync() {
  XcbPtr<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
  return reply != nullptr ? Status() : Healthy();
}

Event Connection::WaitForEvent(Deadline deadline) {
  for (;;) {
    Event event(xcb_poll_for_event(xcb_));
    if (event != nullptr) {
      if (event->response_type == 0) continue;
      return event;
    }
    if (xcb_connection_has_error(xcb_) != 0) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    xcb_flush(xcb_);
    pollfd fd{xcb_get_file_descriptor(xcb_), POLLIN, 0};
    // Milliseconds rounded up, so a wait never spins before its deadline.
    const int result = poll(&fd, 1, static_cast<int>(left) + 1);
    if (result < 0 && errno != EINTR) return nullptr;
  }
}

bool Connection::WaitUntil(Deadline deadline,
                           const std::function<bool(const xcb_generic_event_t&)>& handle) {
  for (;;) {
    Event event = WaitForEvent(deadline);
    if (event == nullptr) return false;
    if (handle(*event)) return true;
  }
}

}  // namespace x11desktop
