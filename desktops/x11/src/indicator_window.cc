/*
 * Shows a small, click-through indicator window near the bottom centre of the primary monitor's
 * work area, drawn by a caller-supplied paint function through cairo. Create opens a private
 * connection, and Initialise checks for SHAPE and XFIXES and derives a scale from the display DPI
 * before Build creates the window. When a compositor owns the screen's _NET_WM_CM_Sn selection,
 * Build picks a 32-bit visual with a transparent background; otherwise it uses the root visual and
 * cuts rounded corners with SHAPE bands. Handle reacts to root events: it re-raises over other
 * windows, re-places on work-area, desktop or RandR changes, and tears down and rebuilds when the
 * compositor appears or goes away.
 */
#include "x11desktop/indicator_window.h"

#include <cairo-xcb.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace x11desktop {
namespace {

// The visual of `depth` whose class is TrueColor, with its id; nullptr when the screen has none.
xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, uint8_t depth, xcb_visualid_t wanted) {
  // A depth of 0 accepts every depth. A non-zero `wanted` matches by visual id whatever the class,
  // and only a zero `wanted` matches by the TrueColor class. The first hit in the screen's own
  // order wins.
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    if (depth != 0 && d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (wanted != 0 ? v.data->visual_id == wanted
                      : v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
        return v.data;
      }
    }
  }
  return nullptr;
}

// Horizontal bands covering a width x height rectangle with corners rounded by `radius`, top to
// bottom, as the SHAPE extension takes them.
std::vector<xcb_rectangle_t> RoundedBands(int width, int height, double radius) {
  // Clamping to half the shorter side keeps sqrt's argument non-negative for every row.
  radius = std::min({radius, width / 2.0, height / 2.0});
  std::vector<xcb_rectangle_t> bands;
  // Each pixel row is inset by how far the corner circle lies from the edge at that row's centre.
  // For example, with radius 4 and height 20, row 0 has centre 0.5 and dy 3.5, so the inset is
  // round(4 - sqrt(3.75)) = 2. Row 3 has dy 0.5 and an inset of round(0.03) = 0, and the middle
  // rows have dy 0.
  for (int y = 0; y < height; ++y) {
    const double centre = y + 0.5;
    double dy = 0;
    if (centre < radius) dy = radius - centre;
    if (centre > height - radius) dy = centre - (height - radius);
    const int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    // Runs of rows with the same inset merge into one taller band, which keeps the list in the
    // YX-banded order that the SHAPE request declares.
    if (!bands.empty() && bands.back().x == inset) {
      ++bands.back().height;
      continue;
    }
    bands.push_back(xcb_rectangle_t{static_cast<int16_t>(inset), static_cast<int16_t>(y),
                                    static_cast<uint16_t>(std::max(0, width - 2 * inset)), 1});
  }
  return bands;
}

}  // namespace

// The indicator owns its connection, so events for it come only from DispatchEvents or
// DispatchUntil on this object.
Result<std::unique_ptr<IndicatorWindow>> IndicatorWindow::Create(const char* display,
                                                                 IndicatorOptions options,
                                                                 PaintFunction paint) {
  auto connection = Connection::Open(display);
  if (!connection.ok()) return connection.status();
  std::unique_ptr<IndicatorWindow> indicator(
      new IndicatorWindow(std::move(*connection), options, std::move(paint)));
  if (Status status = indicator->Initialise(); !status.ok()) return status;
  return indicator;
}

IndicatorWindow::IndicatorWindow(std::unique_ptr<Connection> connection, IndicatorOptions options,
                                 PaintFunction paint)
    : connection_(std::move(connection)), options_(options), paint_(std::move(paint)) {}

// The device is referenced before Destroy, because destroying the surface may drop cairo's last
// hold on it.
IndicatorWindow::~IndicatorWindow() {
  cairo_device_t* device =
      surface_ != nullptr ? cairo_device_reference(cairo_surface_get_device(surface_)) : nullptr;
  Destroy();
  // cairo keeps per-connection state keyed by the connection's address; it must go before the
  // connection does, or a later connection at the same address draws with stale resources.
  if (device != nullptr) {
    cairo_device_finish(device);
    cairo_device_destroy(device);
  }
}

Status IndicatorWindow::Initialise() {
  xcb_connection_t* xcb = connection_->xcb();
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(xcb, &xcb_shape_id);
  if (shape == nullptr || !shape->present) {
    return Status::Error("the X server lacks the SHAPE extension");
  }
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(xcb, &xcb_xfixes_id);
  if (xfixes == nullptr || !xfixes->present) {
    return Status::Error("the X server lacks the XFIXES extension");
  }
  // XFixes answers requests only after the client said which version it speaks; regions as input
  // shapes need 2.0.
  XcbPtr<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(xcb, xcb_xfixes_query_version(xcb, 5, 0), nullptr));
  if (version == nullptr || version->major_version < 2) {
    return Status::Error("the X server's XFIXES extension is older than 2.0");
  }
  // Handle recognises XFixes events by adding event codes to this base.
  xfixes_event_base_ = xfixes->first_event;

  const uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  // SUBSTRUCTURE_NOTIFY reports other top-level windows being mapped or moved, for Raise, and
  // PROPERTY_CHANGE reports the work area and the current desktop, for Place. The checked request
  // makes a refusal fail Initialise.
  if (Status status = connection_->Check(xcb_change_window_attributes_checked(
          xcb, connection_->root(), XCB_CW_EVENT_MASK, &root_events));
      !status.ok()) {
    return status;
  }
  compositor_selection_ = connection_->ewmh()->_NET_WM_CM_Sn[connection_->screen_number()];
  // Watching the selection begins before CompositorRunning reads its owner, so a change in between
  // still arrives as an event.
  xcb_xfixes_select_selection_input(xcb, connection_->root(), compositor_selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb, &xcb_randr_id);
  if (randr != nullptr && randr->present) {
    has_randr_ = true;
    randr_event_base_ = randr->first_event;
    // The reply is not read further; the request states the version that the client speaks.
    XcbPtr<xcb_randr_query_version_reply_t> randr_version(
        xcb_randr_query_version_reply(xcb, xcb_randr_query_version(xcb, 1, 5), nullptr));
    xcb_randr_select_input(xcb, connection_->root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
  }

  // At 96 DPI the scale is 1.0, and at 144 DPI it is 1.5.
  scale_ = DisplayDpi(*connection_) / 96.0;
  composited_ = CompositorRunning();
  return Build();
}

bool IndicatorWindow::CompositorRunning() {
  xcb_connection_t* xcb = connection_->xcb();
  XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      xcb, xcb_get_selection_owner(xcb, compositor_selection_), nullptr));
  return owner != nullptr && owner->owner != XCB_NONE;
}

Status IndicatorWindow::Build() {
  xcb_connection_t* xcb = connection_->xcb();
  const xcb_screen_t* screen = connection_->screen();
  xcb_visualtype_t* visual = nullptr;
  uint8_t depth = screen->root_depth;
  if (composited_) {
    visual = FindVisual(screen, 32, 0);
    if (visual != nullptr) {
      depth = 32;
    } else {
      composited_ = false;  // no ARGB visual: cut the shape instead
    }
  }
  if (visual == nullptr) visual = FindVisual(screen, 0, screen->root_visual);
  if (visual == nullptr) return Status::Error("the screen has no visual for its root");

  // Option sizes are in 96-DPI units. For example, a width of 200 at scale 1.5 becomes 300 pixels,
  // and the result never drops below 1.
  const int width = std::max(1, static_cast<int>(std::lround(options_.width * scale_)));
  const int height = std::max(1, static_cast<int>(std::lround(options_.height * scale_)));
  frame_.width = width;
  frame_.height = height;
  // Place keeps the width and height set just above and fills in x and y from the monitor's work
  // area.
  if (Status status = Place(); !status.ok()) return status;

  window_ = xcb_generate_id(xcb);
  uint32_t mask = XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  // X reads the values in the order of the mask's bits: back pixel, border pixel,
  // override-redirect, event mask, then colormap. The pushes below follow that order.
  std::vector<uint32_t> values;
  if (composited_) {
    mask |= XCB_CW_BACK_PIXEL;
    values.push_back(0);  // transparent until painted
  }
  values.push_back(0);  // border
  values.push_back(1);  // override-redirect: no focus, no frame, no placement by the window manager
  values.push_back(XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  // A window whose depth differs from the root's needs a colormap of its own visual; without it
  // the server rejects the creation.
  if (depth != screen->root_depth) {
    colormap_ = xcb_generate_id(xcb);
    xcb_create_colormap(xcb, XCB_COLORMAP_ALLOC_NONE, colormap_, screen->root, visual->visual_id);
    mask |= XCB_CW_COLORMAP;
    values.push_back(colormap_);
  }
  if (Status status = connection_->Check(xcb_create_window_checked(
          xcb, depth, window_, screen->root, static_cast<int16_t>(frame_.x),
          static_cast<int16_t>(frame_.y), static_cast<uint16_t>(width),
          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, mask,
          values.data()));
      !status.ok()) {
    window_ = XCB_NONE;
    return status;
  }

  if (!composited_) {
    const auto bands = RoundedBands(width, height, options_.corner_radius * scale_);
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         window_, 0, 0, static_cast<uint32_t>(bands.size()), bands.data());
  }
  // An empty input shape: pointer events fall through to whatever is below.
  const xcb_xfixes_region_t empty = xcb_generate_id(xcb);
  xcb_xfixes_create_region(xcb, empty, 0, nullptr);
  xcb_xfixes_set_window_shape_region(xcb, window_, XCB_SHAPE_SK_INPUT, 0, 0, empty);
  xcb_xfixes_destroy_region(xcb, empty);

  const std::string name = options_.name;
  // WM_CLASS holds an instance name and a class name, each ending in NUL. Both are the same name
  // here.
  const std::string wm_class = name + '\0' + name + '\0';
  xcb_ewmh_connection_t* ewmh = connection_->ewmh();
  xcb_icccm_set_wm_name(xcb, window_, XCB_ATOM_STRING, 8, static_cast<uint32_t>(name.size()),
                        name.data());
  xcb_ewmh_set_wm_name(ewmh, window_, static_cast<uint32_t>(name.size()), name.data());
  xcb_icccm_set_wm_class(xcb, window_, static_cast<uint32_t>(wm_class.size()), wm_class.data());
  xcb_atom_t type = ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION;
  xcb_ewmh_set_wm_window_type(ewmh, window_, 1, &type);
  // The window takes no keyboard input, should a window manager ever look at it.
  xcb_icccm_wm_hints_t hints{};
  xcb_icccm_wm_hints_set_input(&hints, 0);
  xcb_icccm_set_wm_hints(xcb, window_, &hints);

  // The surface takes the same visual and pixel size as the window, and Paint maps option units
  // onto it with the scale.
  surface_ = cairo_xcb_surface_create(xcb, window_, visual, width, height);
  ++builds_;
  return connection_->Sync();
}

// The surface is finished first, so cairo's pending drawing goes out before the window it targets
// is destroyed. It is safe to call twice, because every handle is reset to its empty value.
void IndicatorWindow::Destroy() {
  if (surface_ != nullptr) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (window_ != XCB_NONE) xcb_destroy_window(connection_->xcb(), window_);
  if (colormap_ != XCB_NONE) xcb_free_colormap(connection_->xcb(), colormap_);
  window_ = XCB_NONE;
  colormap_ = XCB_NONE;
  connection_->Flush();
}

// The margin is scaled like the size. frame_ is always updated, but the window is moved only when
// it exists.
Status IndicatorWindow::Place() {
  auto monitor = PrimaryMonitor(*connection_);
  if (!monitor.ok()) return monitor.status();
  const int margin = static_cast<int>(std::lround(options_.bottom_margin * scale_));
  frame_ = BottomCentre(monitor->work_area, frame_.width, frame_.height, margin);
  if (window_ == XCB_NONE) return Status();
  const uint32_t position[] = {static_cast<uint32_t>(frame_.x), static_cast<uint32_t>(frame_.y)};
  xcb_configure_window(connection_->xcb(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                       position);
  return Status();
}

Status IndicatorWindow::Raise() {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  // Without a sibling, the window goes to the top of the root's stacking order.
  xcb_configure_window(connection_->xcb(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  connection_->Flush();
  return connection_->Healthy();
}

Status IndicatorWindow::Paint() {
  // A hidden or unbuilt window is skipped. Show paints once it maps the window, and Expose events
  // paint it again afterwards.
  if (surface_ == nullptr || !shown_) return Status();
  cairo_t* cr = cairo_create(surface_);
  // Drawn off screen first, then copied in one step, so a frame never shows half drawn.
  cairo_push_group(cr);
  // Clearing the group first keeps an earlier frame from showing through where the new one is
  // transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The paint function draws in unscaled option units and is clipped to the option size.
  cairo_scale(cr, scale_, scale_);
  cairo_rectangle(cr, 0, 0, options_.width, options_.height);
  cairo_clip(cr);
  // Save and restore keep any state the callback leaves behind out of the final copy.
  cairo_save(cr);
  if (paint_) paint_(cr, options_.width, options_.height);
  cairo_restore(cr);
  cairo_pop_group_to_source(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  // SOURCE replaces the pixels, alpha included, instead of blending, so a transparent area stays
  // transparent on the ARGB window.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  // The status is read before cairo_destroy, while the context still exists.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  connection_->Flush();
  if (status != CAIRO_STATUS_SUCCESS) {
    return Status::Error(std::string("painting failed: ") + cairo_status_to_string(status));
  }
  ++frames_painted_;
  return connection_->Healthy();
}

Status IndicatorWindow::Show() {
  if (window_ == XCB_NONE) {
    if (Status status = Build(); !status.ok()) return status;
  }
  // Place runs on every Show, because the monitor or the work area may have changed while the
  // window was hidden.
  if (Status status = Place(); !status.ok()) return status;
  xcb_map_window(connection_->xcb(), window_);
  shown_ = true;
  if (Status status = Raise(); !status.ok()) return status;
  if (Status status = Paint(); !status.ok()) return status;
  return connection_->Sync();
}

Status IndicatorWindow::Hide() {
  // Hide keeps the window, so the next Show only re-places, maps and paints it.
  if (!shown_) return Status();
  shown_ = false;
  xcb_unmap_window(connection_->xcb(), window_);
  return connection_->Sync();
}

Status IndicatorWindow::Repaint() { return Paint(); }

Status IndicatorWindow::Handle(const xcb_generic_event_t& event) {
  const uint8_t type = EventType(event);
  if (type == XCB_EXPOSE) {
    const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
    // A count of 0 marks the last Expose of a series, so the whole series causes a single repaint.
    if (expose.window == window_ && expose.count == 0) return Paint();
    return Status();
  }
  if (type == XCB_MAP_NOTIFY) {
    const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
    // Any other window mapped or reconfigured on the root may cover the indicator, so it is raised
    // again while shown.
    if (shown_ && map.event == connection_->root() && map.window != window_) return Raise();
    return Status();
  }
  if (type == XCB_CONFIGURE_NOTIFY) {
    const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
    if (shown_ && configure.event == connection_->root() && configure.window != window_) {
      return Raise();
    }
    return Status();
  }
  if (type == XCB_PROPERTY_NOTIFY) {
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (property.window == connection_->root() &&
        (property.atom == connection_->ewmh()->_NET_WORKAREA ||
         property.atom == connection_->ewmh()->_NET_CURRENT_DESKTOP)) {
      return Place();
    }
    return Status();
  }
  // XFixes event codes are relative to the base saved in Initialise.
  if (type == xfixes_event_base_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.selection != compositor_selection_) return Status();
    const bool running = CompositorRunning();
    // The window is rebuilt only when compositing actually switches on or off. A change of owner
    // alone leaves it as it is.
    if (running == composited_) return Status();
    Destroy();
    composited_ = running;
    if (Status status = Build(); !status.ok()) return status;
    if (!shown_) return Status();
    shown_ = false;
    return Show();
  }
  // A screen change can move the primary monitor, so only the position is recomputed.
  if (has_randr_ && type == randr_event_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) return Place();
  return Status();
}

Status IndicatorWindow::DispatchEvents() {
  Status first_error;
  while (Event event = Event(xcb_poll_for_event(connection_->xcb()))) {
    // A response type of 0 is an X error rather than an event, and it is skipped here.
    if (event->response_type == 0) continue;
    Status status = Handle(*event);
    // Every queued event is still handled after a failure; only the first error is reported.
    if (first_error.ok() && !status.ok()) first_error = status;
  }
  connection_->Flush();
  if (!first_error.ok()) return first_error;
  return connection_->Healthy();
}

bool IndicatorWindow::DispatchUntil(Deadline deadline, const std::function<bool()>& done) {
  // When the condition already holds, the call returns without waiting. Errors from Handle are
  // dropped while waiting.
  if (done()) return true;
  return connection_->WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
    (void)Handle(event);
    return done();
  });
}

}  // namespace x11desktop
