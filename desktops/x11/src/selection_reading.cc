#include "selection_reading.h"

#include <cstring>
#include <utility>

namespace x11desktop {
namespace {

// Reads the whole of `property` on `window` and deletes it, which tells an owner sending
// incrementally that the next piece may come.
Result<PropertyValue> TakeProperty(Connection& c, xcb_window_t window, xcb_atom_t property) {
  xcb_generic_error_t* error = nullptr;
  // The length counts 4-byte units: this asks for all there is.
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c.xcb(), xcb_get_property(c.xcb(), 1, window, property, XCB_ATOM_ANY, 0, 0x3fffffff),
      &error));
  if (error != nullptr) {
    const std::string text = DescribeError(*error);
    std::free(error);
    return Result<PropertyValue>::Error("cannot read the clipboard's answer: " + text);
  }
  if (reply == nullptr) return c.Healthy();
  return PropertyValue{
      reply->type, reply->format == 0 ? uint8_t{8} : reply->format,
      std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                  static_cast<size_t>(xcb_get_property_value_length(reply.get())))};
}

// Waits for a new value of the requestor's property: the next piece of an incremental answer.
Status WaitForPiece(const SelectionRequestor& r, std::chrono::milliseconds timeout) {
  const bool arrived = r.connection.WaitUntil(After(timeout), [&](const xcb_generic_event_t& e) {
    if (EventType(e) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
    return notify.window == r.window && notify.atom == r.property &&
           notify.state == XCB_PROPERTY_NEW_VALUE;
  });
  if (arrived) return Status();
  if (Status healthy = r.connection.Healthy(); !healthy.ok()) return healthy;
  return Status::Error("the clipboard's owner stopped sending before the end");
}

// Reads an incremental answer: each piece arrives as a new value of the property, and an empty
// one ends it. `announced` is the owner's lower bound of the size.
Result<Conversion> ReadPieces(const SelectionRequestor& r, uint32_t announced,
                              std::chrono::milliseconds timeout, size_t limit) {
  Conversion conversion{Conversion::Outcome::kAnswered, {}};
  if (announced > limit) return Conversion{Conversion::Outcome::kTooLarge, {}};
  for (bool first = true;; first = false) {
    if (Status arrived = WaitForPiece(r, timeout); !arrived.ok()) return arrived;
    auto piece = TakeProperty(r.connection, r.window, r.property);
    if (!piece.ok()) return piece.status();
    if (first) {
      conversion.value.type = piece->type;
      conversion.value.format = piece->format;
    }
    if (piece->bytes.empty()) return conversion;
    if (piece->bytes.size() > limit - conversion.value.bytes.size()) {
      return Conversion{Conversion::Outcome::kTooLarge, {}};
    }
    conversion.value.bytes += piece->bytes;
  }
}

}  // namespace

Result<Conversion> ConvertSelection(const SelectionRequestor& r, xcb_atom_t selection,
                                    xcb_atom_t target, std::chrono::milliseconds timeout,
                                    size_t limit) {
  Connection& c = r.connection;
  xcb_convert_selection(c.xcb(), r.window, selection, target, r.property, XCB_CURRENT_TIME);
  xcb_atom_t answered = XCB_NONE;
  const bool notified = c.WaitUntil(After(timeout), [&](const xcb_generic_event_t& event) {
    if (EventType(event) != XCB_SELECTION_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    if (notify.requestor != r.window || notify.target != target) return false;
    answered = notify.property;
    return true;
  });
  if (!notified) {
    if (Status healthy = c.Healthy(); !healthy.ok()) return healthy;
    return Result<Conversion>::Error("the clipboard's owner did not answer in time");
  }
  if (answered == XCB_NONE) return Conversion{};
  auto value = TakeProperty(c, r.window, answered);
  if (!value.ok()) return value.status();
  if (value->type == r.incr) {
    uint32_t announced = 0;
    if (value->bytes.size() >= sizeof announced) {
      std::memcpy(&announced, value->bytes.data(), sizeof announced);
    }
    SelectionRequestor pieces = r;
    pieces.property = answered;
    return ReadPieces(pieces, announced, timeout, limit);
  }
  if (value->bytes.size() > limit) return Conversion{Conversion::Outcome::kTooLarge, {}};
  return Conversion{Conversion::Outcome::kAnswered, std::move(*value)};
}

}  // namespace x11desktop
