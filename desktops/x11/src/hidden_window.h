// An invisible window for the clipboard's conversations: selections are owned by a window and
// answers arrive as properties on one.
//
// Threads: as the connection's.
#ifndef X11DESKTOP_SRC_HIDDEN_WINDOW_H_
#define X11DESKTOP_SRC_HIDDEN_WINDOW_H_

#include <xcb/xcb.h>

#include <cstdint>

#include "x11desktop/connection.h"

namespace x11desktop {

// An unmapped input-only window on the root that delivers `events` (an XCB_EVENT_MASK_ set).
inline xcb_window_t CreateHiddenWindow(Connection& connection, uint32_t events) {
  const xcb_window_t window = xcb_generate_id(connection.xcb());
  xcb_create_window(connection.xcb(), XCB_COPY_FROM_PARENT, window, connection.root(), -1, -1, 1, 1,
                    0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &events);
  return window;
}

}  // namespace x11desktop

#endif  // X11DESKTOP_SRC_HIDDEN_WINDOW_H_
