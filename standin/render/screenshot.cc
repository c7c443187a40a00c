/*
 * Renders the desktop, or one window, to a PNG file. WriteScreenshot picks a region (the one
 * given, or the bounds of all screens) and builds a canvas with a y-up point space. It paints
 * black, then each screen's wallpaper, menu bar and Dock, then the on-screen windows through a
 * Painter. WriteWindowImage paints a single window without its shadow, on a canvas the size of its
 * frame. Both must run on the main thread, wrap painting in an autorelease pool and end in Finish,
 * which streams the PNG to a file descriptor and reports the system's error text.
 */
#include "standin/screenshot.h"

#include <AppKit/NSWindow.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "../appkit/main_thread_check.h"
#include "painter.h"
#include "standin/screens.h"
#include "standin/windows.h"

namespace standin {
namespace {

// The same 16384-pixel cap that PaintBlurredPath puts on its masks.
constexpr int kLargestSide = 16384;

void Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

CGFloat Right(CGRect r) { return r.origin.x + r.size.width; }
CGFloat Top(CGRect r) { return r.origin.y + r.size.height; }

// One closed sub-path, so it can be filled on its own or together with others.
void RoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The Dock along one edge of the screen, in the band `band`: a translucent shelf with a row of
// application icons.
void PaintDock(cairo_t* cr, CGRect band, bool horizontal) {
  const double thickness = horizontal ? band.size.height : band.size.width;
  if (thickness < 8) return;
  const double icon = thickness - 16;
  const int icons = 8;
  // A thickness of 64 gives 48-point icons and a shelf 8 × (48 + 8) + 8 = 456 points long.
  const double length = icons * (icon + 8) + 8;
  const double along = horizontal ? band.size.width : band.size.height;
  // The shelf is centred along the band.
  const double start = (horizontal ? band.origin.x : band.origin.y) + (along - length) / 2;
  // The shelf is inset 4 points from the band's outer edge and is thickness − 8 deep, which leaves
  // 4 points on each side.
  const double across = (horizontal ? band.origin.y : band.origin.x) + 4;
  if (horizontal) {
    RoundedRect(cr, start, across, length, thickness - 8, 14);
  } else {
    RoundedRect(cr, across, start, thickness - 8, length, 14);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 0.28);
  cairo_fill(cr);
  const double hues[icons][3] = {{0.25, 0.55, 0.95}, {0.95, 0.45, 0.25}, {0.35, 0.78, 0.40},
                                 {0.96, 0.78, 0.20}, {0.62, 0.40, 0.90}, {0.90, 0.30, 0.45},
                                 {0.30, 0.75, 0.80}, {0.55, 0.55, 0.60}};
  for (int i = 0; i < icons; ++i) {
    const double offset = start + 8 + i * (icon + 8);
    if (horizontal) {
      RoundedRect(cr, offset, across + 4, icon, icon, icon * 0.22);
    } else {
      RoundedRect(cr, across + 4, offset, icon, icon, icon * 0.22);
    }
    cairo_set_source_rgb(cr, hues[i][0], hues[i][1], hues[i][2]);
    cairo_fill(cr);
  }
}

// A screen: its wallpaper, the menu bar above the visible frame and the Dock beside it.
void PaintScreen(cairo_t* cr, const ScreenSpec& screen) {
  const CGRect frame = screen.frame;
  const CGRect visible = screen.visible_frame;
  cairo_pattern_t* wallpaper =
      cairo_pattern_create_linear(frame.origin.x, Top(frame), Right(frame), frame.origin.y);
  cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.16, 0.27, 0.49);
  cairo_pattern_add_color_stop_rgb(wallpaper, 0.55, 0.42, 0.43, 0.66);
  cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.88, 0.62, 0.56);
  cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
  cairo_set_source(cr, wallpaper);
  cairo_fill(cr);
  cairo_pattern_destroy(wallpaper);

  // The menu bar fills the gap between the top of the visible frame and the top of the screen.
  const double menu_bar = Top(frame) - Top(visible);
  if (menu_bar > 0) {
    cairo_rectangle(cr, frame.origin.x, Top(visible), frame.size.width, menu_bar);
    cairo_set_source_rgba(cr, 0.96, 0.96, 0.97, 0.82);
    cairo_fill(cr);
  }
  // A Dock is drawn in every band the visible frame leaves along the bottom, left or right edge,
  // so more than one can appear.
  if (visible.origin.y > frame.origin.y) {
    PaintDock(cr,
              CGRectMake(frame.origin.x, frame.origin.y, frame.size.width,
                         visible.origin.y - frame.origin.y),
              true);
  }
  if (visible.origin.x > frame.origin.x) {
    PaintDock(cr,
              CGRectMake(frame.origin.x, visible.origin.y, visible.origin.x - frame.origin.x,
                         visible.size.height),
              false);
  }
  if (Right(visible) < Right(frame)) {
    PaintDock(cr,
              CGRectMake(Right(visible), visible.origin.y, Right(frame) - Right(visible),
                         visible.size.height),
              false);
  }
}

// A picture of `region` (desktop points) at `scale`, user space set to desktop points, y upwards.
cairo_surface_t* MakeCanvas(CGRect region, double scale, cairo_t** cr, std::string* error) {
  const double width = std::ceil(region.size.width * scale);
  const double height = std::ceil(region.size.height * scale);
  // The negated comparisons also reject NaN scales and sizes.
  if (!(scale > 0) || !(width >= 1) || !(height >= 1)) {
    Fail(error, "the picture would be empty");
    return nullptr;
  }
  if (width > kLargestSide || height > kLargestSide) {
    Fail(error, "the picture would be larger than 16384 pixels a side");
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  *cr = cairo_create(surface);
  cairo_matrix_t matrix;
  // The matrix maps x to (x − origin.x)·scale and y to (origin.y + height − y)·scale. For a 100 ×
  // 50 region at (0,0) and a scale of 2, the point (0,50) lands on pixel (0,0) and (100,0) on
  // pixel (200,100).
  cairo_matrix_init(&matrix, scale, 0, 0, -scale, -region.origin.x * scale,
                    (region.origin.y + region.size.height) * scale);
  cairo_set_matrix(*cr, &matrix);
  return surface;
}

// The PNG file cairo writes to, and the system's error number of the first write that failed.
struct PngFile {
  int fd = -1;
  int error = 0;
};

cairo_status_t WritePngBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<PngFile*>(closure);
  while (length > 0) {
    const ssize_t written = write(file->fd, data, length);
    // A write interrupted by a signal is retried. A write of 0 bytes counts as EIO, so the loop
    // cannot spin forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file->error = written < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    // Partial writes move on through the buffer until every byte is out.
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Writes the picture to `png_path`; a failure names the system's reason (no such folder, no space,
// permission denied...).
bool Finish(cairo_surface_t* surface, cairo_t* cr, const std::string& png_path,
            std::string* error) {
  // Finish owns both objects: the context is destroyed and the surface is flushed before encoding,
  // and the surface is freed on every path.
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  PngFile file;
  // The mode 0666 is narrowed by the process umask.
  file.fd = open(png_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  cairo_status_t status = CAIRO_STATUS_WRITE_ERROR;
  if (file.fd < 0) {
    file.error = errno;
  } else {
    status = cairo_surface_write_to_png_stream(surface, &WritePngBytes, &file);
    // A close failure counts only when nothing failed before, so the first error is the one
    // reported.
    if (close(file.fd) != 0 && file.error == 0 && status == CAIRO_STATUS_SUCCESS) {
      file.error = errno;
      status = CAIRO_STATUS_WRITE_ERROR;
    }
  }
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    Fail(error, "cannot write " + png_path + ": " +
                    (file.error != 0 ? std::strerror(file.error) : cairo_status_to_string(status)));
    return false;
  }
  return true;
}

}  // namespace

bool WriteScreenshot(const std::string& png_path, const ScreenshotOptions& options,
                     std::string* error) {
  appkit::RequireMainThread("standin::WriteScreenshot");
  const std::vector<ScreenSpec> screens = Screens();
  CGRect region = CGRectZero;
  if (options.region) {
    region = *options.region;
  } else if (!screens.empty()) {
    // The region is the bounding box of all screens. A 1440-wide screen at x 0 beside a 1920-wide
    // one at x 1440 gives a width of 3360.
    CGFloat left = screens[0].frame.origin.x, bottom = screens[0].frame.origin.y;
    CGFloat right = Right(screens[0].frame), top = Top(screens[0].frame);
    for (const ScreenSpec& screen : screens) {
      left = std::min(left, screen.frame.origin.x);
      bottom = std::min(bottom, screen.frame.origin.y);
      right = std::max(right, Right(screen.frame));
      top = std::max(top, Top(screen.frame));
    }
    region = CGRectMake(left, bottom, right - left, top - bottom);
  } else {
    Fail(error, "the desktop has no screen and no region was given");
    return false;
  }
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = MakeCanvas(region, options.scale, &cr, error);
  if (surface == nullptr) return false;
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The black shows wherever the region lies outside every screen.
  cairo_paint(cr);
  for (const ScreenSpec& screen : screens) PaintScreen(cr, screen);
  // The time is sampled once, so every window's animations are shown at the same instant.
  render::Painter painter(cr, options.time.value_or(CACurrentMediaTime()));
  // The pool releases objects autoreleased while painting, such as the sublayer arrays.
  void* pool = objc_autoreleasePoolPush();
  std::vector<NSWindow*> windows = OnScreenWindows();
  // Windows are painted from the list's end to its start, so the first window in the list ends up
  // on top.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) painter.PaintWindow(*it, true);
  objc_autoreleasePoolPop(pool);
  // Finish takes over the surface and the context, whatever its outcome.
  return Finish(surface, cr, png_path, error);
}

bool WriteWindowImage(NSWindow* window, const std::string& png_path, const RenderOptions& options,
                      std::string* error) {
  appkit::RequireMainThread("standin::WriteWindowImage");
  if (window == nullptr) {
    Fail(error, "no window");
    return false;
  }
  cairo_t* cr = nullptr;
  // The canvas is exactly the window's frame, so a shadow would fall outside it; none is painted.
  cairo_surface_t* surface = MakeCanvas(window->frame(), options.scale, &cr, error);
  if (surface == nullptr) return false;
  render::Painter painter(cr, options.time.value_or(CACurrentMediaTime()));
  void* pool = objc_autoreleasePoolPush();
  painter.PaintWindow(window, false);
  objc_autoreleasePoolPop(pool);
  return Finish(surface, cr, png_path, error);
}

}  // namespace standin
