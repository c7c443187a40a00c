// The platform's screens on X11: the RandR primary monitor as the one screen NSScreen reports, with
// its work area as the visible frame, in points with the origin at the bottom left of the root
// window and y growing upwards.
//
// Threads: one thread at a time per connection.
#ifndef X11BACKEND_SCREENS_H_
#define X11BACKEND_SCREENS_H_

#include <CoreGraphics/CGGeometry.h>

#include "x11desktop/connection.h"
#include "x11desktop/monitor.h"
#include "x11desktop/status.h"

namespace x11backend {

// A rectangle of the root window in pixels as a desktop rectangle in points, `scale` pixels a
// point.
CGRect DesktopRect(const x11desktop::Rect& pixels, int root_height, double scale);

// Makes the primary monitor the platform's only (and main) screen.
x11desktop::Status ArrangePlatformScreens(x11desktop::Connection& connection);

}  // namespace x11backend

#endif  // X11BACKEND_SCREENS_H_
