/*
 * Wraps one XCB connection and its screen and EWMH atoms. It turns X errors into readable text and
 * waits for events until a deadline. Open fails rather than return a Connection whose screen or
 * EWMH atoms are missing. Most methods send all their requests first and then collect the replies.
 * They end with Healthy, so a connection that broke part way through is reported even when each
 * reply looked fine.
 */
#include "x11desktop/connection.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace x11desktop {
namespace {

// Maps the codes of xcb_connection_has_error to short text; any other nonzero code falls through
// to the generic connect message.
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
  // Core error codes 0 to 17 index the table directly; a higher code comes from an extension and
  // gets a generic name.
  return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "extension error";
}

}  // namespace

// Gives the name, then the numeric code, the request as major.minor and the resource in hex. Code
// 3 on request 20.0 reads as: BadWindow (error 3, request 20.0, resource 0x400001).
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
  // xcb_connect hands back a connection object even when it fails, and that object must still go
  // to xcb_disconnect.
  if (const int code = xcb_connection_has_error(xcb); code != 0) {
    xcb_disconnect(xcb);
    // A null display means xcb read DISPLAY, so that is the name the message shows.
    const char* name = display != nullptr ? display : std::getenv("DISPLAY");
    return Result<std::unique_ptr<Connection>>::Error(std::string(ConnectionErrorText(code)) +
                                                      " (display " +
                                                      (name != nullptr ? name : "unset") + ")");
  }
  std::unique_ptr<Connection> connection(new Connection(xcb, screen_number));
  // screen_ stays null when the screen number xcb_connect gave matches no root in the setup.
  if (connection->screen_ == nullptr) {
    return Result<std::unique_ptr<Connection>>::Error("no such screen on the X server");
  }
  // Every EWMH atom in one batch: xcb_ewmh sends all the requests, then reads the replies.
  xcb_generic_error_t* error = nullptr;
  const bool interned =
      xcb_ewmh_init_atoms_replies(&connection->ewmh_, xcb_ewmh_init_atoms(xcb, &connection->ewmh_),
                                  &error) != 0;
  if (!interned) {
    // xcb_ewmh freed these on failure without clearing them; the destructor frees them again.
    connection->ewmh_.screens = nullptr;
    connection->ewmh_._NET_WM_CM_Sn = nullptr;
  }
  // A server error is reported ahead of the plain failure because it carries more detail.
  if (error != nullptr) {
    const std::string text = DescribeError(*error);
    std::free(error);
    return Result<std::unique_ptr<Connection>>::Error("cannot intern the EWMH atoms: " + text);
  }
  if (!interned) {
    Status healthy = connection->Healthy();
    return Result<std::unique_ptr<Connection>>::Error(
        "cannot intern the EWMH atoms: " +
        (healthy.ok() ? std::string("the X server did not answer") : healthy.error()));
  }
  return connection;
}

Connection::Connection(xcb_connection_t* xcb, int screen_number)
    : xcb_(xcb), screen_number_(screen_number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb_));
  // Walks every root and keeps the one at screen_number; it.rem counts the roots still left.
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == screen_number) screen_ = it.data;
  }
}

Connection::~Connection() {
  xcb_ewmh_connection_wipe(&ewmh_);
  xcb_disconnect(xcb_);
}

Status Connection::Healthy() const {
  const int code = xcb_connection_has_error(xcb_);
  return code == 0 ? Status() : Status::Error(ConnectionErrorText(code));
}

// Every cookie is sent before the first reply is read, and each atom is filled in even after an
// error. An atom with no reply gets XCB_ATOM_NONE, and only the first error is kept.
Status Connection::InternAtoms(
    std::initializer_list<std::pair<std::string_view, xcb_atom_t*>> atoms) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(atoms.size());
  for (const auto& [name, atom] : atoms) {
    cookies.push_back(xcb_intern_atom(xcb_, 0, static_cast<uint16_t>(name.size()), name.data()));
  }
  Status first_error;
  size_t i = 0;
  for (const auto& [name, atom] : atoms) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb_, cookies[i++], &error));
    if (error != nullptr && first_error.ok()) {
      first_error = Status::Error("cannot intern the atom " + std::string(name) + ": " +
                                  DescribeError(*error));
    }
    // free on a null pointer does nothing, so the error is freed on every pass without a check.
    std::free(error);
    *atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  if (!first_error.ok()) return first_error;
  return Healthy();
}

// Batches its requests the same way as the overload above, and returns the atoms in the order of
// `names`.
Result<std::vector<xcb_atom_t>> Connection::InternAtoms(const std::vector<std::string>& names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (const std::string& name : names) {
    cookies.push_back(xcb_intern_atom(xcb_, 0, static_cast<uint16_t>(name.size()), name.data()));
  }
  std::vector<xcb_atom_t> atoms;
  std::string first_error;
  for (size_t i = 0; i < names.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb_, cookies[i], &error));
    if (error != nullptr && first_error.empty()) {
      first_error = "cannot intern the atom " + names[i] + ": " + DescribeError(*error);
    }
    std::free(error);
    atoms.push_back(reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
  }
  if (!first_error.empty()) return Result<std::vector<xcb_atom_t>>::Error(first_error);
  if (Status healthy = Healthy(); !healthy.ok()) return healthy;
  return atoms;
}

// A checked request's own error is described when there is one; otherwise the connection's state
// decides.
Status Connection::Check(xcb_void_cookie_t cookie) {
  XcbPtr<xcb_generic_error_t> error(xcb_request_check(xcb_, cookie));
  if (error != nullptr) return Status::Error(DescribeError(*error));
  return Healthy();
}

// GetInputFocus serves as a cheap round trip: once its reply arrives, the server has handled every
// request sent before it.
Status Connection::Sync() {
  XcbPtr<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
  return reply != nullptr ? Status() : Healthy();
}

Event Connection::WaitForEvent(Deadline deadline) {
  for (;;) {
    Event event(xcb_poll_for_event(xcb_));
    if (event != nullptr) {
      // Response type 0 marks an error for a request nobody checked, and such errors are dropped
      // here.
      if (event->response_type == 0) continue;
      return event;
    }
    if (xcb_connection_has_error(xcb_) != 0) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    // Requests still buffered are flushed before sleeping; otherwise a reply being waited for
    // might never be asked for.
    xcb_flush(xcb_);
    pollfd fd{xcb_get_file_descriptor(xcb_), POLLIN, 0};
    // Milliseconds rounded up, so a wait never spins before its deadline.
    const int result = poll(&fd, 1, static_cast<int>(left) + 1);
    // An interrupted poll just loops again; any other poll failure ends the wait the same way a
    // timeout does.
    if (result < 0 && errno != EINTR) return nullptr;
  }
}

// Returns true once `handle` accepts an event, and false on timeout or a broken connection. Events
// that `handle` rejects are used up.
bool Connection::WaitUntil(Deadline deadline,
                           const std::function<bool(const xcb_generic_event_t&)>& handle) {
  for (;;) {
    Event event = WaitForEvent(deadline);
    if (event == nullptr) return false;
    if (handle(*event)) return true;
  }
}

}  // namespace x11desktop
