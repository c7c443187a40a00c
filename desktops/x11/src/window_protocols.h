// The protocols a window's client takes part in (WM_PROTOCOLS), and the _NET_WM_PING round trip
// that tells when a client has handled every event the server sent it before.
//
// Threads: as the connection's.
#ifndef X11DESKTOP_SRC_WINDOW_PROTOCOLS_H_
#define X11DESKTOP_SRC_WINDOW_PROTOCOLS_H_

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

// The atoms of `window`'s WM_PROTOCOLS (WM_TAKE_FOCUS, _NET_WM_PING...); empty when it has none.
// Fails when the window does not exist.
Result<std::vector<xcb_atom_t>> ReadProtocols(Connection& connection, xcb_window_t window);

// Sends `window`'s client a _NET_WM_PING marked `stamp` and waits for its answer, which clients
// send to the root: `connection` must have selected substructure and structure notifications there
// (GTK sends it for the one, Qt for the other). Events of
// other kinds that arrive meanwhile are dropped.
Status PingClient(Connection& connection, xcb_window_t window, uint32_t stamp, Deadline deadline);

}  // namespace x11desktop

#endif  // X11DESKTOP_SRC_WINDOW_PROTOCOLS_H_
