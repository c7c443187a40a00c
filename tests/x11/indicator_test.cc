// The indicator as a real window: it takes no focus and no clicks, stays on top, sits at the bottom
// centre of the work area, and is rounded with and without a compositor.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <cmath>
#include <iostream>

#include "test_desktop.h"
#include "x11desktop/indicator_window.h"

namespace x11desktop::testing {
namespace {

// The capsule the tests draw: dark grey at 90% over the whole window, fully rounded.
void PaintCapsule(cairo_t* cr, double width, double height) {
  const double r = height / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - r, r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.11, 0.11, 0.11, 0.9);
  cairo_fill(cr);
}

class IndicatorTest : public DesktopTest {
 protected:
  std::unique_ptr<IndicatorWindow> CreateIndicator() {
    auto indicator = IndicatorWindow::Create(nullptr, IndicatorOptions{}, PaintCapsule);
    EXPECT_TRUE(indicator.ok()) << indicator.error();
    return indicator.ok() ? std::move(*indicator) : nullptr;
  }
  // Whether `window` is the topmost child of the root.
  bool IsTopmost(xcb_window_t window) {
    XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
        connection().xcb(), xcb_query_tree(connection().xcb(), connection().root()), nullptr));
    const int count = xcb_query_tree_children_length(tree.get());
    return count > 0 && xcb_query_tree_children(tree.get())[count - 1] == window;
  }
  // Starts xcompmgr and waits until the indicator has rebuilt itself for it.
  std::unique_ptr<Program> StartCompositor(IndicatorWindow& indicator) {
    auto compositor = Program::Start({"xcompmgr"});
    EXPECT_TRUE(compositor.ok()) << compositor.error();
    EXPECT_TRUE(indicator.DispatchUntil(After(kPatience), [&] { return indicator.composited(); }));
    return compositor.ok() ? std::move(*compositor) : nullptr;
  }
};

TEST_F(IndicatorTest, ShowsWithoutTakingFocusAtTheBottomCentreOfTheWorkArea) {
  Started editor = Start(Mousepad());
  XcbPtr<xcb_get_input_focus_reply_t> before(xcb_get_input_focus_reply(
      connection().xcb(), xcb_get_input_focus(connection().xcb()), nullptr));

  auto indicator = CreateIndicator();
  ASSERT_NE(indicator, nullptr);
  const auto start = Clock::now();
  ASSERT_TRUE(indicator->Show().ok());
  std::cout << "show -> first frame on the server in "
            << std::chrono::duration<double, std::milli>(Clock::now() - start).count() << " ms\n";
  EXPECT_GE(indicator->frames_painted(), 1u);
  ASSERT_TRUE(indicator->DispatchEvents().ok());

  XcbPtr<xcb_get_input_focus_reply_t> after(xcb_get_input_focus_reply(
      connection().xcb(), xcb_get_input_focus(connection().xcb()), nullptr));
  // Focus may move between the editor's own windows, never to the indicator's client.
  const uint32_t client_bits = ~xcb_get_setup(connection().xcb())->resource_id_mask;
  EXPECT_EQ(after->focus & client_bits, before->focus & client_bits);
  EXPECT_EQ(after->focus & client_bits, editor.window & client_bits);
  EXPECT_EQ(*applications().ActiveWindow(), editor.window);
  // A keystroke still reaches the editor: the window manager did not move focus either.
  EXPECT_TRUE(applications().Ping(editor.window, After(kPatience)).ok());
  EXPECT_EQ(*applications().ActiveWindow(), editor.window);

  auto monitor = PrimaryMonitor(connection());
  ASSERT_TRUE(monitor.ok());
  const Rect frame = indicator->frame();
  EXPECT_EQ(frame, BottomCentre(monitor->work_area, frame.width, frame.height,
                                static_cast<int>(std::lround(20 * indicator->scale()))));
  XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
      connection().xcb(), xcb_get_geometry(connection().xcb(), indicator->window()), nullptr));
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->x, frame.x);
  EXPECT_EQ(geometry->y, frame.y);
}

TEST_F(IndicatorTest, LetsClicksThroughAndStaysAboveNewWindows) {
  auto indicator = CreateIndicator();
  ASSERT_NE(indicator, nullptr);
  ASSERT_TRUE(indicator->Show().ok());
  const Rect frame = indicator->frame();

  // A window mapped later, right where the indicator is.
  auto below_connection = Connection::Open();
  ASSERT_TRUE(below_connection.ok());
  Connection& below = **below_connection;
  const xcb_window_t backdrop = CreateBackdrop(
      below, Rect{frame.x - 20, frame.y - 20, frame.width + 40, frame.height + 40}, 0xffffff);
  ASSERT_TRUE(
      indicator->DispatchUntil(After(kPatience), [&] { return IsTopmost(indicator->window()); }));

  // A click in the middle of the indicator lands on the window below it.
  const int x = frame.x + frame.width / 2;
  const int y = frame.y + frame.height / 2;
  xcb_test_fake_input(connection().xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                      connection().root(), static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
  xcb_test_fake_input(connection().xcb(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(connection().xcb(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                      0);
  ASSERT_TRUE(connection().Sync().ok());
  EXPECT_TRUE(below.WaitUntil(After(kPatience), [&](const xcb_generic_event_t& event) {
    return EventType(event) == XCB_BUTTON_PRESS &&
           reinterpret_cast<const xcb_button_press_event_t&>(event).event == backdrop;
  }));
  EXPECT_TRUE(IsTopmost(indicator->window()));
}

TEST_F(IndicatorTest, IsRoundedAndTranslucentWithACompositorAndCutToShapeWithout) {
  auto indicator = CreateIndicator();
  ASSERT_NE(indicator, nullptr);
  const Rect frame = indicator->frame();
  auto below_connection = Connection::Open();
  ASSERT_TRUE(below_connection.ok());
  CreateBackdrop(**below_connection,
                 Rect{frame.x - 20, frame.y - 20, frame.width + 40, frame.height + 40}, 0xffffff);
  ASSERT_TRUE(indicator->Show().ok());
  ASSERT_FALSE(indicator->composited());

  const int cx = frame.width / 2;
  const int cy = frame.height / 2;
  auto corner_white_centre_dark = [&](int low, int high) {
    return [=](const Image& image) {
      const int centre = Red(image.At(cx, cy));
      return image.At(0, 0) == 0xffffff &&
             image.At(frame.width - 1, frame.height - 1) == 0xffffff && centre >= low &&
             centre <= high;
    };
  };
  // Without a compositor: opaque dark grey (90% of 0.11 over black), corners cut away.
  Image plain = CaptureUntil(frame, corner_white_centre_dark(15, 35));
  EXPECT_TRUE(corner_white_centre_dark(15, 35)(plain))
      << "centre " << std::hex << plain.At(cx, cy) << " topmost " << IsTopmost(indicator->window())
      << " frames " << indicator->frames_painted() << " frame " << std::dec << frame.x << ","
      << frame.y << " " << frame.width << "x" << frame.height;

  // With one: the same dark grey over the white below shows through (0.9 * 28 + 0.1 * 255 = 51).
  const uint64_t builds = indicator->builds();
  auto compositor = StartCompositor(*indicator);
  ASSERT_NE(compositor, nullptr);
  EXPECT_GT(indicator->builds(), builds);
  Image composited = CaptureUntil(frame, corner_white_centre_dark(40, 60));
  EXPECT_TRUE(corner_white_centre_dark(40, 60)(composited))
      << "centre " << std::hex << composited.At(cx, cy);

  // The compositor goes: cut to shape again.
  compositor.reset();
  ASSERT_TRUE(indicator->DispatchUntil(After(kPatience), [&] { return !indicator->composited(); }));
  Image again = CaptureUntil(frame, corner_white_centre_dark(15, 35));
  EXPECT_TRUE(corner_white_centre_dark(15, 35)(again)) << "centre " << std::hex << again.At(cx, cy);
}

}  // namespace
}  // namespace x11desktop::testing
