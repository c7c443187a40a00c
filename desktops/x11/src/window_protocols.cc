/*
 * Reads a window's WM_PROTOCOLS atoms through xcb-icccm, and runs a _NET_WM_PING round trip.
 * PingClient sends the ping straight to the window's client, then watches the connection's events
 * for the matching answer on the root.
 */
#include "window_protocols.h"

#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstring>

namespace x11desktop {

Result<std::vector<xcb_atom_t>> ReadProtocols(Connection& connection, xcb_window_t window) {
  const xcb_get_property_cookie_t cookie =
      xcb_icccm_get_wm_protocols(connection.xcb(), window, connection.ewmh()->WM_PROTOCOLS);
  xcb_icccm_get_wm_protocols_reply_t protocols{};
  auto found = connection.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_icccm_get_wm_protocols_reply(connection.xcb(), cookie, &protocols, e);
  });
  if (!found.ok()) return found.status();
  std::vector<xcb_atom_t> atoms;
  // A missing property leaves the list empty; the reply is wiped only when it was filled.
  if (*found) {
    atoms.assign(protocols.atoms, protocols.atoms + protocols.atoms_len);
    xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
  }
  return atoms;
}

Status PingClient(Connection& connection, xcb_window_t window, uint32_t stamp, Deadline deadline) {
  const xcb_atom_t protocols = connection.ewmh()->WM_PROTOCOLS;
  const xcb_atom_t ping = connection.ewmh()->_NET_WM_PING;
  // Sent by hand: xcb_ewmh's ping goes out with the substructure masks, which reach the window
  // manager instead of the window's client.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  // xcb_send_event takes the event as 32 raw bytes, so the message is copied into this buffer.
  char buffer[32] = {};
  static_assert(sizeof message == sizeof buffer);
  std::memcpy(buffer, &message, sizeof message);
  if (Status status = connection.Check(
          xcb_send_event_checked(connection.xcb(), 0, window, XCB_EVENT_MASK_NO_EVENT, buffer));
      !status.ok()) {
    return status;
  }
  const bool answered = connection.WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
    if (EventType(event) != XCB_CLIENT_MESSAGE) return false;
    const auto& reply = reinterpret_cast<const xcb_client_message_event_t&>(event);
    // The stamp, and the window in the third word, tell this answer apart from answers to other
    // pings.
    return reply.window == connection.root() && reply.type == protocols &&
           reply.data.data32[0] == ping && reply.data.data32[1] == stamp &&
           reply.data.data32[2] == window;
  });
  if (!answered) return Status::Error("its client did not answer a ping");
  return Status();
}

}  // namespace x11desktop
