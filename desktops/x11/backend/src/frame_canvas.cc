#include "frame_canvas.h"

#include <QuartzCore/CABase.h>

#include <cmath>

#include "standin/window_painting.h"

namespace x11backend {
namespace {

// More frames than a pulse has at 60 frames a second; beyond, the content keeps changing anyway.
constexpr size_t kMostFrames = 256;
// Animated values are told apart to 1/32 (of a point of shadow radius, of opacity): closer ones
// draw frames no eye tells apart.
constexpr double kValueSteps = 32;

}  // namespace

FrameCanvas::~FrameCanvas() { Forget(); }

void FrameCanvas::Forget() {
  for (auto& [values, image] : frames_) cairo_surface_destroy(image);
  frames_.clear();
}

void FrameCanvas::Paint(NSWindow* window, cairo_t* cr, double width, double height) {
  double unit_x = 1, unit_y = 0;
  cairo_user_to_device_distance(cr, &unit_x, &unit_y);
  const double scale = std::hypot(unit_x, unit_y);
  const int pixels_wide = static_cast<int>(std::ceil(width * scale));
  const int pixels_high = static_cast<int>(std::ceil(height * scale));
  if (pixels_wide <= 0 || pixels_high <= 0) return;

  const CFTimeInterval now = CACurrentMediaTime();
  std::vector<int64_t> key = {pixels_wide, pixels_high};
  for (double value : standin::AnimatedValues(window, now)) {
    key.push_back(std::llround(value * kValueSteps));
  }
  auto kept = frames_.find(key);
  if (kept == frames_.end()) {
    if (frames_.size() >= kMostFrames) Forget();
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels_wide, pixels_high);
    cairo_t* image_cr = cairo_create(image);
    cairo_scale(image_cr, scale, scale);
    standin::PaintWindowContent(window, image_cr, now);
    cairo_destroy(image_cr);
    cairo_surface_flush(image);
    ++frames_drawn_;
    kept = frames_.emplace(std::move(key), image).first;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, kept->second, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace x11backend
