/*
 * Reads the root window's pixels over XCB into an Image of 32-bit values, and writes such an image
 * as a PNG through cairo. CaptureScreen takes the whole screen unless a region is given. It
 * accepts only roots 24 or 32 bits deep and clears each pixel's top byte. CaptureScreenToPng joins
 * the two steps.
 */
#include "x11desktop/screen_capture.h"

#include <cairo.h>

#include <cstring>

namespace x11desktop {

Status Image::WritePng(const std::string& path) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo's stride can be larger than width times 4, so each row is copied to its own offset.
  for (int y = 0; y < height; ++y) {
    std::memcpy(data + static_cast<size_t>(y) * stride, &pixels[static_cast<size_t>(y) * width],
                static_cast<size_t>(width) * 4);
  }
  // Tells cairo its data was changed directly; the flush above made it safe to touch that data.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return Status::Error("cannot write " + path + ": " + cairo_status_to_string(status));
  }
  return Status();
}

Result<Image> CaptureScreen(Connection& connection, std::optional<Rect> region) {
  const xcb_screen_t* screen = connection.screen();
  const Rect area = region.value_or(Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  if (screen->root_depth != 24 && screen->root_depth != 32) {
    return Result<Image>::Error("the root window is not 24 or 32 bits deep");
  }
  xcb_connection_t* xcb = connection.xcb();
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      xcb,
      xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), ~0u),
      &error));
  if (error != nullptr) {
    auto result = Result<Image>::Error("cannot read the screen: " + DescribeError(*error));
    std::free(error);
    return result;
  }
  if (reply == nullptr) return connection.Healthy();
  const size_t count = static_cast<size_t>(area.width) * area.height;
  // For a 1920 by 1080 area the count is 2,073,600 pixels, so the reply must hold at least
  // 8,294,400 bytes, four for each pixel.
  if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < count * 4) {
    return Result<Image>::Error("the screen's pixels are not 32 bits each");
  }
  Image image{area.width, area.height, std::vector<uint32_t>(count)};
  std::memcpy(image.pixels.data(), xcb_get_image_data(reply.get()), count * 4);
  // Leaves only the three colour bytes that RGB24 reads, whatever the server put in the top byte.
  for (uint32_t& pixel : image.pixels) pixel &= 0x00ffffff;
  return image;
}

Status CaptureScreenToPng(Connection& connection, const std::string& path) {
  auto image = CaptureScreen(connection);
  if (!image.ok()) return image.status();
  return image->WritePng(path);
}

}  // namespace x11desktop
