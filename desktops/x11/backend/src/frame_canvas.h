// Paints a window of this process on the client side and hands the X server each finished frame as
// one image. Drawing the painter's paths, text and blurred shadows costs far more than sending an
// image, 60 times a second, so the frames are kept by the values the window's animations give their
// properties: a pulse that repeats paints each of its frames once. The frames are forgotten when
// the window's content may have changed (Forget) and when more than a few hundred pile up.
//
// Threads: main thread only (the painter's).
#ifndef X11BACKEND_FRAME_CANVAS_H_
#define X11BACKEND_FRAME_CANVAS_H_

#include <AppKit/NSWindow.h>
#include <cairo.h>

#include <cstdint>
#include <map>
#include <vector>

namespace x11backend {

class FrameCanvas {
 public:
  FrameCanvas() = default;
  ~FrameCanvas();
  FrameCanvas(const FrameCanvas&) = delete;
  FrameCanvas& operator=(const FrameCanvas&) = delete;

  // Paints `window` as it is now onto `cr`, whose user space is the window's `width` x `height`
  // points from its top left.
  void Paint(NSWindow* window, cairo_t* cr, double width, double height);
  // The window's content changed (its view's text, its layers' own properties): no frame painted
  // before is shown again.
  void Forget();
  // Frames drawn by the painter so far (not taken from those kept).
  uint64_t frames_drawn() const { return frames_drawn_; }

 private:
  std::map<std::vector<int64_t>, cairo_surface_t*> frames_;  // by the animated values, quantised
  uint64_t frames_drawn_ = 0;
};

}  // namespace x11backend

#endif  // X11BACKEND_FRAME_CANVAS_H_
