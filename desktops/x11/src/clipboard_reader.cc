#include <xcb/xcb.h>

#include <string>
#include <utility>

#include "hidden_window.h"
#include "x11desktop/clipboard.h"

namespace x11desktop {
namespace {

// A property's type and bytes.
struct Property {
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
};

// Reads the whole of `property` on `window` and deletes it, which tells an owner sending
// incrementally that the next piece may come.
Result<Property> TakeProperty(Connection& c, xcb_window_t window, xcb_atom_t property) {
  xcb_generic_error_t* error = nullptr;
  // The length counts 4-byte units: this asks for all there is.
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c.xcb(), xcb_get_property(c.xcb(), 1, window, property, XCB_ATOM_ANY, 0, 0x3fffffff),
      &error));
  if (error != nullptr) {
    const std::string text = DescribeError(*error);
    std::free(error);
    return Result<Property>::Error("cannot read the clipboard's text: " + text);
  }
  if (reply == nullptr) return c.Healthy();
  return Property{reply->type,
                  std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              static_cast<size_t>(xcb_get_property_value_length(reply.get())))};
}

// Reads an incremental answer: each piece arrives as a new value of `property`, and an empty one
// ends the text.
Result<std::string> ReadPieces(Connection& c, xcb_window_t window, xcb_atom_t property,
                               std::chrono::milliseconds timeout) {
  std::string text;
  for (;;) {
    const bool arrived = c.WaitUntil(After(timeout), [&](const xcb_generic_event_t& event) {
      if (EventType(event) != XCB_PROPERTY_NOTIFY) return false;
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      return notify.window == window && notify.atom == property &&
             notify.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!arrived) {
      if (Status healthy = c.Healthy(); !healthy.ok()) return healthy;
      return Result<std::string>::Error(
          "the clipboard's owner stopped sending its text before the end");
    }
    auto piece = TakeProperty(c, window, property);
    if (!piece.ok()) return piece.status();
    if (piece->bytes.empty()) return text;
    text += piece->bytes;
  }
}

}  // namespace

Result<std::string> ReadClipboard(const char* display, std::chrono::milliseconds timeout) {
  auto opened = Connection::Open(display);
  if (!opened.ok()) return opened.status();
  Connection& c = **opened;
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  xcb_atom_t incr = XCB_ATOM_NONE;
  if (Status status = c.InternAtoms(
          {{"CLIPBOARD", &clipboard}, {"_X11DESKTOP_CLIPBOARD_READ", &property}, {"INCR", &incr}});
      !status.ok()) {
    return status;
  }
  // Property changes are selected before asking, so that no piece of an incremental answer is
  // missed.
  const xcb_window_t window = CreateHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  for (const xcb_atom_t target : {c.ewmh()->UTF8_STRING, xcb_atom_t{XCB_ATOM_STRING}}) {
    xcb_convert_selection(c.xcb(), window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_atom_t answered = XCB_NONE;
    const bool notified = c.WaitUntil(After(timeout), [&](const xcb_generic_event_t& event) {
      if (EventType(event) != XCB_SELECTION_NOTIFY) return false;
      answered = reinterpret_cast<const xcb_selection_notify_event_t&>(event).property;
      return true;
    });
    if (!notified) {
      if (Status healthy = c.Healthy(); !healthy.ok()) return healthy;
      return Result<std::string>::Error("the clipboard's owner did not answer in time");
    }
    if (answered == XCB_NONE) continue;  // refused: try the next target
    auto value = TakeProperty(c, window, answered);
    if (!value.ok()) return value.status();
    if (value->type == incr) return ReadPieces(c, window, answered, timeout);
    return std::move(value->bytes);
  }
  return Result<std::string>::Error("the clipboard is empty or holds no text");
}

}  // namespace x11desktop
