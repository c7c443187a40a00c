// The desktop the X11 tests share: one connection with the application and keyboard helpers, the
// applications the tests start (in a home folder of their own, quit after each test), and condition
// waits on the screen's pixels.
//
// Threads: the test's thread only.
#ifndef TESTS_X11_TEST_DESKTOP_H_
#define TESTS_X11_TEST_DESKTOP_H_

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "x11desktop/applications.h"
#include "x11desktop/connection.h"
#include "x11desktop/keyboard.h"
#include "x11desktop/programs.h"
#include "x11desktop/screen_capture.h"

namespace x11desktop::testing {

// How long any one wait of the tests may take: generous, since nothing waits longer than needed.
inline constexpr std::chrono::seconds kPatience{20};

// An application the tests paste into or restore.
struct TestApp {
  const char* label;
  std::vector<std::string> argv;
};
const TestApp& Mousepad();     // GTK 3 text editor
const TestApp& FeatherPad();   // Qt 5 text editor
const TestApp& ZenityEntry();  // GTK 3 dialog with a one-line entry; prints the text on Return

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Quits what the test started, releases held keys, goes back to desktop 0 with the US layout.
  void TearDown() override;

  // An application the fixture started; the fixture owns the program and quits it after the test.
  struct Started {
    Program* program = nullptr;
    xcb_window_t window = XCB_NONE;
  };
  // Starts an application and waits until its window is managed and active.
  Started Start(const TestApp& app);
  // A plain override-redirect window filled with `pixel` (0xRRGGBB), mapped and drawn; it listens
  // to button presses on `connection`.
  xcb_window_t CreateBackdrop(Connection& connection, const Rect& where, uint32_t pixel);
  // Captures `region` until `holds` accepts it or the deadline passes; the last capture.
  Image CaptureUntil(const Rect& region, const std::function<bool(const Image&)>& holds);
  // Switches the keyboard layout with setxkbmap ("us", "us dvorak"...).
  void SetLayout(const std::string& layout, const std::string& variant = "");
  // The server's keyboard map: every keycode's keysyms, as GetKeyboardMapping gives them.
  std::vector<xcb_keysym_t> KeyboardMap();

  Connection& connection() { return *connection_; }
  Applications& applications() { return *applications_; }
  Keyboard& keyboard() { return *keyboard_; }
  const std::string& home() const { return home_; }

 private:
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Applications> applications_;
  std::unique_ptr<Keyboard> keyboard_;
  std::vector<std::unique_ptr<Program>> programs_;
  std::string home_;
  bool layout_changed_ = false;
};

// A PNG screenshot of the real screen, read where the indicator stands: the bottom centre of the
// primary monitor's work area, 148 x 36 points, 20 points above its bottom, scaled by the display's
// DPI. Fails the test when the picture or the display cannot be read.
class IndicatorPixels {
 public:
  explicit IndicatorPixels(const std::string& png);
  ~IndicatorPixels();
  IndicatorPixels(const IndicatorPixels&) = delete;
  IndicatorPixels& operator=(const IndicatorPixels&) = delete;

  // Whether the picture and the indicator's place were read; At may be called only then.
  bool ok() const { return picture_ != nullptr; }

  // The pixel x, y points from the indicator's top-left corner, as 0xRRGGBB.
  uint32_t At(double x, double y) const;

 private:
  cairo_surface_t* picture_ = nullptr;
  double scale_ = 1;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace x11desktop::testing

#endif  // TESTS_X11_TEST_DESKTOP_H_
