// Where things go on the screen: the primary monitor, the window manager's work area on it, and the
// display's resolution for scaling sizes given in points.
//
// Threads: plain functions of one Connection; one thread at a time per connection.
#ifndef X11DESKTOP_MONITOR_H_
#define X11DESKTOP_MONITOR_H_

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

// A rectangle in pixels of the root window, origin at the top left.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  Rect bounds;      // the monitor (RandR's primary, else the first, else the whole screen)
  Rect work_area;   // the part of it not covered by panels (_NET_WORKAREA), else the bounds
  double dpi = 96;  // Xft.dpi when set, else the screen's size in millimetres, else 96
};

Result<Monitor> PrimaryMonitor(Connection& connection);
// The display's dots per inch (see Monitor::dpi).
double DisplayDpi(Connection& connection);
// A width x height rectangle centred horizontally in `area`, `margin` above its bottom.
Rect BottomCentre(const Rect& area, int width, int height, int margin);

}  // namespace x11desktop

#endif  // X11DESKTOP_MONITOR_H_
