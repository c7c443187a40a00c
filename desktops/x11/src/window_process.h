// Which process made a window: asked of the X server (X-Resource's client ids, for clients on this
// machine), else read from _NET_WM_PID of the window or of a window above it.
//
// Threads: uses only the XCB connection and the interned EWMH atoms, both safe on any thread.
#ifndef X11DESKTOP_SRC_WINDOW_PROCESS_H_
#define X11DESKTOP_SRC_WINDOW_PROCESS_H_

#include <sys/types.h>
#include <xcb/xcb.h>

#include <optional>

#include "x11desktop/connection.h"

namespace x11desktop {

// Nothing when the window is gone or neither source names a process.
std::optional<pid_t> ProcessOfWindow(Connection& connection, xcb_window_t window);

}  // namespace x11desktop

#endif  // X11DESKTOP_SRC_WINDOW_PROCESS_H_
