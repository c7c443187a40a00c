#include "screens.h"

#include "standin/screens.h"

namespace x11backend {

CGRect DesktopRect(const x11desktop::Rect& pixels, int root_height, double scale) {
  return CGRectMake(pixels.x / scale, (root_height - pixels.y - pixels.height) / scale,
                    pixels.width / scale, pixels.height / scale);
}

x11desktop::Status ArrangePlatformScreens(x11desktop::Connection& connection) {
  auto monitor = x11desktop::PrimaryMonitor(connection);
  if (!monitor.ok()) return monitor.status();
  const int root_height = connection.screen()->height_in_pixels;
  const double scale = monitor->dpi / 96.0;
  standin::ArrangeScreens({{DesktopRect(monitor->bounds, root_height, scale),
                            DesktopRect(monitor->work_area, root_height, scale)}},
                          0);
  return {};
}

}  // namespace x11backend
