/*
 * Finds the primary monitor's bounds, its usable work area and the display DPI, and positions a
 * box at the bottom centre of an area. The bounds come from the RandR 1.5 monitor list when there
 * is one, and otherwise from the whole screen. The work area is the EWMH _NET_WORKAREA of the
 * current desktop clipped to those bounds. The DPI comes from the Xft.dpi resource, then from the
 * screen's physical size, then defaults to 96.
 */
#include "x11desktop/monitor.h"

#include <xcb/randr.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_xrm.h>

#include <algorithm>
#include <cstdlib>

namespace x11desktop {
namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that do not overlap, or only touch, give an all-zero Rect. For example, {0,0,10,10}
  // and {10,0,5,5} give a right edge equal to the left edge, so the result is empty.
  if (right <= left || bottom <= top) return Rect{};
  return Rect{left, top, right - left, bottom - top};
}

// The primary RandR monitor, else the first one; nothing without RandR 1.5 or monitors.
std::optional<Rect> RandrMonitor(Connection& connection) {
  xcb_connection_t* xcb = connection.xcb();
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb, &xcb_randr_id);
  if (randr == nullptr || !randr->present) return std::nullopt;
  XcbPtr<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(xcb, xcb_randr_query_version(xcb, 1, 5), nullptr));
  // Version 1.4 and older lack the monitor requests. Any major version above 1 passes.
  if (version == nullptr || (version->major_version == 1 && version->minor_version < 5)) {
    return std::nullopt;
  }
  XcbPtr<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
      xcb, xcb_randr_get_monitors(xcb, connection.root(), 1), nullptr));
  if (monitors == nullptr) return std::nullopt;
  std::optional<Rect> first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const Rect rect{it.data->x, it.data->y, it.data->width, it.data->height};
    // A primary monitor wins wherever it appears in the list; without one, the first listed
    // monitor is used.
    if (it.data->primary) return rect;
    if (!first) first = rect;
  }
  return first;
}

}  // namespace

double DisplayDpi(Connection& connection) {
  if (xcb_xrm_database_t* database = xcb_xrm_database_from_default(connection.xcb())) {
    char* value = nullptr;
    double dpi = 0;
    if (xcb_xrm_resource_get_string(database, "Xft.dpi", nullptr, &value) >= 0 &&
        value != nullptr) {
      // A value that is not a number gives 0, which falls through to the screen's physical size.
      dpi = std::atof(value);
    }
    std::free(value);
    xcb_xrm_database_free(database);
    if (dpi > 0) return dpi;
  }
  const xcb_screen_t* screen = connection.screen();
  if (screen->width_in_millimeters > 0) {
    // For example, 1920 pixels across 508 mm gives 1920 × 25.4 / 508 = 96.
    return screen->width_in_pixels * 25.4 / screen->width_in_millimeters;
  }
  return 96;
}

Result<Monitor> PrimaryMonitor(Connection& connection) {
  if (Status status = connection.Healthy(); !status.ok()) return status;
  Monitor monitor;
  const xcb_screen_t* screen = connection.screen();
  monitor.bounds = RandrMonitor(connection)
                       .value_or(Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  monitor.work_area = monitor.bounds;

  // Both requests go out before either reply is read.
  xcb_ewmh_connection_t* ewmh = connection.ewmh();
  const xcb_get_property_cookie_t desktop_cookie =
      xcb_ewmh_get_current_desktop(ewmh, connection.screen_number());
  const xcb_get_property_cookie_t areas_cookie =
      xcb_ewmh_get_workarea(ewmh, connection.screen_number());
  uint32_t desktop = 0;
  auto has_desktop = connection.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_current_desktop_reply(ewmh, desktop_cookie, &desktop, e);
  });
  // When there is no readable current desktop, desktop 0's work area is used.
  if (!has_desktop.ok() || !*has_desktop) desktop = 0;
  xcb_ewmh_get_workarea_reply_t areas{};
  auto has_areas = connection.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_workarea_reply(ewmh, areas_cookie, &areas, e);
  });
  if (has_areas.ok() && *has_areas) {
    // A desktop index beyond the listed areas leaves the work area equal to the monitor's bounds.
    if (desktop < areas.workarea_len) {
      const xcb_ewmh_geometry_t& area = areas.workarea[desktop];
      const Rect work = Intersect(
          monitor.bounds, Rect{static_cast<int>(area.x), static_cast<int>(area.y),
                               static_cast<int>(area.width), static_cast<int>(area.height)});
      // A work area lying entirely outside this monitor intersects to zero width, and the bounds
      // are kept instead.
      if (work.width > 0) monitor.work_area = work;
    }
    xcb_ewmh_get_workarea_reply_wipe(&areas);
  }
  monitor.dpi = DisplayDpi(connection);
  return monitor;
}

Rect BottomCentre(const Rect& area, int width, int height, int margin) {
  // For example, an area of {0, 0, 1920, 1080} with a 300 × 60 box and a margin of 48 gives x =
  // 810 and y = 1080 - 48 - 60 = 972. A box wider than the area gets an x left of the area.
  return Rect{area.x + (area.width - width) / 2, area.y + area.height - margin - height, width,
              height};
}

}  // namespace x11desktop
