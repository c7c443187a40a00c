// Ondrel's window on the real X11 desktop as scripts/run-window runs it: the page in Qt WebEngine
// dictates into a real mousepad, the indicator floats over the editor while it listens, and the
// transcript the page put on the clipboard is pasted into the editor.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "test_desktop.h"
#include "x11desktop/monitor.h"
#include "x11desktop/programs.h"
#include "x11desktop/screen_capture.h"

namespace x11desktop::testing {
namespace {

TEST(WindowDemoTest, PageDictatesIntoARealEditorWithTheIndicatorOverIt) {
  char folder[] = "/tmp/x11-window-demo-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string work = folder;
  auto program =
      Program::Start({ONDREL_SOURCE_DIR "/scripts/run-window"},
                     {"ONDREL_RUN_WINDOW_BUILT=1", "ONDREL_LAUNCHER=" ONDREL_LAUNCHER_PATH,
                      "ONDREL_OUTPUT_DIR=" + work, "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(program.ok()) << program.error();
  const std::string transcript = (*program)->ReadOutput(After(std::chrono::seconds(150)));
  EXPECT_EQ((*program)->Wait(After(kPatience)).value_or(-1), 0) << transcript;

  EXPECT_NE(transcript.find("page: {\"state\":\"Listening…\"}\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("page: {\"state\":\"Pasted into Mousepad.\"}\n"), std::string::npos)
      << transcript;
  const std::regex pasted(
      "started Mousepad \\(org\\.xfce\\.mousepad\\) as process ([0-9]+)\n[\\s\\S]*"
      "document of process \\1: \"Meet at the station at nine\\.\"\n");
  EXPECT_TRUE(std::regex_search(transcript, pasted)) << transcript;
  EXPECT_NE(transcript.find("bridge: 9 calls, 9 answered, 0 waiting, 0 extra answers\n"),
            std::string::npos)
      << transcript;

  // While listening, the indicator's red dot at the bottom centre of the work area, and beside the
  // capsule the editor's white page rather than the bare screen.
  auto connection = Connection::Open();
  ASSERT_TRUE(connection.ok()) << connection.error();
  auto monitor = PrimaryMonitor(**connection);
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  const double scale = DisplayDpi(**connection) / 96.0;
  const Rect area = BottomCentre(monitor->work_area, static_cast<int>(std::lround(148 * scale)),
                                 static_cast<int>(std::lround(36 * scale)),
                                 static_cast<int>(std::lround(20 * scale)));
  cairo_surface_t* picture =
      cairo_image_surface_create_from_png((work + "/window-listening.png").c_str());
  ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
  const int stride = cairo_image_surface_get_stride(picture);
  auto pixel = [&](double x, double y) {
    const unsigned char* row =
        cairo_image_surface_get_data(picture) + (area.y + static_cast<int>(y * scale)) * stride;
    uint32_t value = 0;
    std::memcpy(&value, row + (area.x + static_cast<int>(x * scale)) * 4, 4);
    return value & 0xffffff;
  };
  EXPECT_GT(Red(pixel(19, 18)), 200);
  EXPECT_LT(Green(pixel(19, 18)), 120);
  EXPECT_GT(Green(pixel(-20, 18)), 200) << "the editor lies under the indicator";
  EXPECT_GT(Green(pixel(168, 18)), 200) << "the editor lies under the indicator";
  cairo_surface_destroy(picture);
  EXPECT_TRUE(std::filesystem::exists(work + "/window-pasted.png"));
  EXPECT_TRUE(std::filesystem::exists(work + "/window.png"));
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace x11desktop::testing
