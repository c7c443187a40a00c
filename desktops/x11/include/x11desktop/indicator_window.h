// A small floating window that shows without taking anything from the user: override-redirect (the
// window manager neither focuses nor decorates it), with an empty input shape (clicks go to the
// window below), kept above every other window, at the bottom centre of the primary monitor's work
// area.
//
// With a compositing manager running it uses a 32-bit ARGB visual, so what the painter leaves
// transparent is transparent (rounded corners, translucency); without one it is cut to a rounded
// rectangle by the SHAPE extension. It is built again when a compositor starts or stops.
//
// Drawing is the caller's: a paint function draws each frame on a cairo context.
//
// Threads: one thread at a time (the window system's thread), including the paint function's calls.
// The window has a connection of its own; the caller runs its events through DispatchEvents when
// fd() is readable, or through DispatchUntil.
#ifndef X11DESKTOP_INDICATOR_WINDOW_H_
#define X11DESKTOP_INDICATOR_WINDOW_H_

#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "x11desktop/connection.h"
#include "x11desktop/monitor.h"
#include "x11desktop/status.h"

namespace x11desktop {

// Draws one frame. The context's user space is in points (scaled by the display's resolution), with
// the origin at the top left and y growing downwards; it starts cleared to transparent and clipped
// to the window's `width` x `height` points.
using PaintFunction = std::function<void(cairo_t* cr, double width, double height)>;

struct IndicatorOptions {
  double width = 148;              // points
  double height = 36;              // points
  double corner_radius = 18;       // points: the shape the window is cut to without a compositor
  double bottom_margin = 20;       // points between the window and the bottom of the work area
  const char* name = "indicator";  // WM_NAME and WM_CLASS, for tools that list windows
};

class IndicatorWindow {
 public:
  // Connects to `display` (nullptr: $DISPLAY). Fails when the server lacks SHAPE or XFixes.
  static Result<std::unique_ptr<IndicatorWindow>> Create(const char* display,
                                                         IndicatorOptions options,
                                                         PaintFunction paint);
  ~IndicatorWindow();
  IndicatorWindow(const IndicatorWindow&) = delete;
  IndicatorWindow& operator=(const IndicatorWindow&) = delete;

  // Places the window, puts it on top and paints a frame; returns once the server has it on screen.
  // Showing a shown window places it, raises it and paints again.
  Status Show();
  // Takes the window off the screen; nothing when hidden.
  Status Hide();
  // Paints a frame now (for animation), when shown.
  Status Repaint();

  // Handles the events that have arrived, without waiting: exposure, windows mapped or raised above
  // this one, a compositor starting or stopping, the work area or the monitors changing.
  Status DispatchEvents();
  // Handles events as they come until `done` holds (checked first and after each event), or the
  // deadline passes (false).
  bool DispatchUntil(Deadline deadline, const std::function<bool()>& done);

  int fd() const { return connection_->fd(); }
  Connection& connection() { return *connection_; }
  xcb_window_t window() const { return window_; }
  bool shown() const { return shown_; }
  // Whether the window was built for a running compositor.
  bool composited() const { return composited_; }
  // Where the window is, in pixels of the root window.
  Rect frame() const { return frame_; }
  // Pixels per point.
  double scale() const { return scale_; }
  // Frames painted so far; the number of times the window was built.
  uint64_t frames_painted() const { return frames_painted_; }
  uint64_t builds() const { return builds_; }

 private:
  IndicatorWindow(std::unique_ptr<Connection> connection, IndicatorOptions options,
                  PaintFunction paint);
  Status Initialise();
  bool CompositorRunning();
  Status Build();
  void Destroy();
  Status Place();
  Status Raise();
  Status Paint();
  Status Handle(const xcb_generic_event_t& event);

  std::unique_ptr<Connection> connection_;
  IndicatorOptions options_;
  PaintFunction paint_;
  xcb_atom_t compositor_selection_ = XCB_ATOM_NONE;
  uint8_t xfixes_event_base_ = 0;
  uint8_t randr_event_base_ = 0;
  bool has_randr_ = false;
  xcb_window_t window_ = XCB_NONE;
  xcb_colormap_t colormap_ = XCB_NONE;
  cairo_surface_t* surface_ = nullptr;
  bool composited_ = false;
  bool shown_ = false;
  Rect frame_;
  double scale_ = 1;
  uint64_t frames_painted_ = 0;
  uint64_t builds_ = 0;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_INDICATOR_WINDOW_H_
