// Pictures of the screen: the root window's pixels as the user sees them (with a compositor, what
// it composited), to read single pixels in tests or to write a PNG.
//
// Threads: plain functions of one Connection; one thread at a time per connection.
#ifndef X11DESKTOP_SCREEN_CAPTURE_H_
#define X11DESKTOP_SCREEN_CAPTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/monitor.h"
#include "x11desktop/status.h"

namespace x11desktop {

// Pixels as 0x00RRGGBB, row by row from the top left.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  Status WritePng(const std::string& path) const;
};

// The root window's pixels in `region` (nothing: the whole screen). Needs a 24- or 32-bit TrueColor
// root.
Result<Image> CaptureScreen(Connection& connection, std::optional<Rect> region = std::nullopt);
// Writes the whole screen to a PNG file.
Status CaptureScreenToPng(Connection& connection, const std::string& path);

// Parts of a 0x00RRGGBB pixel.
inline int Red(uint32_t pixel) { return (pixel >> 16) & 0xff; }
inline int Green(uint32_t pixel) { return (pixel >> 8) & 0xff; }
inline int Blue(uint32_t pixel) { return pixel & 0xff; }

}  // namespace x11desktop

#endif  // X11DESKTOP_SCREEN_CAPTURE_H_
