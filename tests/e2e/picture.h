// A PNG file read back with cairo, for the end-to-end tests' pixel checks.
#ifndef TESTS_E2E_PICTURE_H_
#define TESTS_E2E_PICTURE_H_

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ondrel::testing {

// A PNG read back with cairo, for pixel checks.
class Picture {
 public:
  explicit Picture(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

  struct Pixel {
    int r, g, b, a;
  };
  // The pixel at (x, y), y counted from the top, with the alpha divided out.
  Pixel At(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    uint32_t argb = 0;
    std::memcpy(&argb, row + 4 * x, 4);
    const int a = static_cast<int>(argb >> 24);
    auto channel = [&](int shift) {
      const int premultiplied = static_cast<int>((argb >> shift) & 0xFF);
      return a == 0 ? 0 : premultiplied * 255 / a;
    };
    return {channel(16), channel(8), channel(0), a};
  }

  // Whether some pixel in the rectangle is light (each channel above 200).
  bool HasLightPixel(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Pixel p = At(x, y);
        if (p.r > 200 && p.g > 200 && p.b > 200) return true;
      }
    }
    return false;
  }

 private:
  cairo_surface_t* surface_;
};

}  // namespace ondrel::testing

#endif  // TESTS_E2E_PICTURE_H_
