// Helpers for the overlay suite: a clean platform and an autorelease pool for the test body, screen
// arrangements, and PNG pictures read back with their pixels addressed in desktop points.
#ifndef TESTS_OVERLAY_OVERLAY_TEST_SUPPORT_H_
#define TESTS_OVERLAY_OVERLAY_TEST_SUPPORT_H_

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "standin/platform_test.h"

namespace overlay_testing {

// Each test starts on a clean simulated platform and its body runs inside an autorelease pool, as
// main-thread code does on the platform.
class PoolTest : public standin::PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  void* pool_ = nullptr;
};

// Runs `body` in a new process of this test binary, which makes the test's fixture as usual, and
// fails the test when `body` fails there (its failures are printed from there). For what holds only
// in a process where the indicator was never shown: the library makes its panel once per process
// and keeps it.
void ExpectInNewProcess(const std::function<void()>& body);

// A 1440 × 900 screen at the origin with a 24-point menu bar and a 70-point Dock.
void ArrangeLaptopScreen();

// Where a test's picture goes: <build>/tests/overlay/pictures/<name>.
std::string PicturePath(const std::string& name);

// One pixel, not premultiplied, components 0 to 255.
struct Pixel {
  int red = 0, green = 0, blue = 0, alpha = 0;
};
std::ostream& operator<<(std::ostream& out, const Pixel& pixel);

// A PNG picture of the desktop rectangle `area` drawn at `scale` pixels per point.
class Picture {
 public:
  // Fails the test (and leaves the picture empty) when the file cannot be read.
  Picture(const std::string& path, CGRect area, double scale);
  ~Picture();

  bool loaded() const { return surface_ != nullptr; }
  int width() const;
  int height() const;
  // The pixel covering the desktop point `point`.
  Pixel At(CGPoint point) const;
  // How many pixels inside the desktop rectangle `rect` pass `test`.
  template <typename Test>
  int Count(CGRect rect, Test test) const {
    int count = 0;
    for (double y = rect.origin.y + 0.5 / scale_; y < rect.origin.y + rect.size.height;
         y += 1 / scale_) {
      for (double x = rect.origin.x + 0.5 / scale_; x < rect.origin.x + rect.size.width;
           x += 1 / scale_) {
        if (test(At(CGPoint{x, y}))) ++count;
      }
    }
    return count;
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  CGRect area_;
  double scale_;
};

}  // namespace overlay_testing

#endif  // TESTS_OVERLAY_OVERLAY_TEST_SUPPORT_H_
