/*
 * Implements the overlay suite's helpers. PoolTest brackets each test with an autorelease pool,
 * pushed in SetUp and popped in TearDown. ExpectInNewProcess reruns a body in a fresh process of
 * the test binary through a gtest death test, and that process reports its collected failures and
 * turns them into its exit code. Picture loads a PNG with cairo and maps desktop points, whose y
 * grows upward, to image rows, whose y grows downward, returning components with alpha divided
 * out.
 */
#include "overlay_test_support.h"

#include <Foundation/NSObject.h>
#include <cairo.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/screens.h"

namespace overlay_testing {

// The handle is kept so that TearDown pops exactly this pool, releasing what the test body
// autoreleased.
void PoolTest::SetUp() { pool_ = objc_autoreleasePoolPush(); }

void PoolTest::TearDown() { objc_autoreleasePoolPop(pool_); }

namespace {

// Runs `body` with its results collected, writes each failure to standard error, where the parent
// reads it, and ends the process: 0 when nothing failed.
[[noreturn]] void RunAndReport(const std::function<void()>& body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter collect(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    // Every test part result from any thread lands in `results` instead of the real reporter, so
    // failures are only counted and printed once the body returns.
    body();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    // Successful parts are recorded too; only failed ones count and are printed.
    if (!result.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                 result.line_number(), result.message());
  }
  // std::_Exit runs no destructors or exit handlers and does not flush streams, so the flush has
  // to come first for the parent to see every line; HasFailure also covers failures recorded
  // outside the intercepting scope.
  std::fflush(stderr);
  std::_Exit(failures == 0 && !::testing::Test::HasFailure() ? 0 : 1);
}

}  // namespace

void ExpectInNewProcess(const std::function<void()>& body) {
  // A new process of the binary rather than a fork: the fixture may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any standard error; the test passes only on exit code 0, and the
  // threadsafe style re-executes the binary to run just this test up to here.
  EXPECT_EXIT(RunAndReport(body), ::testing::ExitedWithCode(0), "")
      << "the test failed in its new process (its failures are the message above)";
}

void ArrangeLaptopScreen() {
  standin::ArrangeScreens({standin::ScreenWithBars(CGRectMake(0, 0, 1440, 900), 24, 70)});
}

std::string PicturePath(const std::string& name) {
  // ONDREL_OVERLAY_PICTURES is a directory fixed at compile time; the name is appended after a
  // slash.
  return std::string(ONDREL_OVERLAY_PICTURES) + "/" + name;
}

std::ostream& operator<<(std::ostream& out, const Pixel& pixel) {
  return out << "rgba(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", "
             << pixel.alpha << ")";
}

Picture::Picture(const std::string& path, CGRect area, double scale) : area_(area), scale_(scale) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // cairo returns an error surface rather than null, so it is destroyed here and surface_ stays
  // null, which makes width, height and At all give zeros.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    ADD_FAILURE() << "cannot read " << path;
    cairo_surface_destroy(surface);
    return;
  }
  surface_ = surface;
  // The file must match the area at the scale, rounded up: 148 × 36 points at scale 2 needs 296 ×
  // 72 pixels.
  EXPECT_EQ(width(), static_cast<int>(std::ceil(area.size.width * scale)));
  EXPECT_EQ(height(), static_cast<int>(std::ceil(area.size.height * scale)));
}

Picture::~Picture() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

int Picture::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }

int Picture::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

Pixel Picture::At(CGPoint point) const {
  if (surface_ == nullptr) return {};
  // Rows count down from the area's top edge: with area (0, 0, 148, 36) at scale 2, point (19, 18)
  // gives x = 38 and y = floor((36 − 18) × 2) = 36.
  const int x = static_cast<int>(std::floor((point.x - area_.origin.x) * scale_));
  const int y =
      static_cast<int>(std::floor((area_.origin.y + area_.size.height - point.y) * scale_));
  if (x < 0 || y < 0 || x >= width() || y >= height()) {
    ADD_FAILURE() << "point (" << point.x << ", " << point.y << ") lies outside the picture";
    return {};
  }
  // cairo requires a flush before its pixel data is read directly.
  cairo_surface_flush(surface_);
  const unsigned char* row =
      cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  uint32_t argb = 0;
  // ARGB32 pixels are native-endian 32-bit words, so reading the word whole and shifting finds
  // alpha in the top byte on any byte order.
  std::memcpy(&argb, row + 4 * x, 4);
  Pixel pixel;
  pixel.alpha = static_cast<int>(argb >> 24);
  // Stored channels are premultiplied by alpha: a red of 64 at alpha 128 gives round(64 × 255 /
  // 128) = 128; fully transparent pixels report zero components.
  auto unpremultiply = [&](uint32_t value) {
    return pixel.alpha == 0 ? 0 : static_cast<int>(std::lround(value * 255.0 / pixel.alpha));
  };
  pixel.red = unpremultiply((argb >> 16) & 0xFF);
  pixel.green = unpremultiply((argb >> 8) & 0xFF);
  pixel.blue = unpremultiply(argb & 0xFF);
  return pixel;
}

}  // namespace overlay_testing
