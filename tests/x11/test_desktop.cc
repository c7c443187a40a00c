#include "test_desktop.h"

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "x11desktop/monitor.h"

namespace x11desktop::testing {

const TestApp& Mousepad() {
  static const TestApp app{"mousepad", {"mousepad", "--disable-server"}};
  return app;
}

const TestApp& FeatherPad() {
  static const TestApp app{"featherpad", {"featherpad", "--standalone"}};
  return app;
}

const TestApp& ZenityEntry() {
  static const TestApp app{"zenity", {"zenity", "--entry", "--text=Text"}};
  return app;
}

void DesktopTest::SetUp() {
  auto connection = Connection::Open();
  ASSERT_TRUE(connection.ok()) << connection.error() << " (run under scripts/with-xvfb)";
  connection_ = std::move(*connection);
  auto applications = Applications::Create(*connection_, DesktopEntryIndex::LoadInstalled());
  ASSERT_TRUE(applications.ok()) << applications.error();
  applications_ = std::move(*applications);
  ASSERT_TRUE(applications_->WaitForWindowManager(After(kPatience)).ok());
  auto keyboard = Keyboard::Create(*connection_);
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  keyboard_ = std::move(*keyboard);

  char folder[] = "/tmp/x11-test-home.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  home_ = folder;
}

void DesktopTest::TearDown() {
  if (keyboard_ != nullptr) {
    EXPECT_TRUE(keyboard_->ReleaseModifiers().ok());
  }
  // The programs' windows are gone once the window manager lists no window.
  for (auto& program : programs_) program->Terminate(After(kPatience));
  programs_.clear();
  if (layout_changed_) SetLayout("us");
  if (applications_ != nullptr) {
    (void)applications_->SwitchToDesktop(0, After(kPatience));
    applications_->WaitForRootChange(After(kPatience), [&] {
      auto clients = applications_->ClientWindows();
      return clients.ok() && clients->empty();
    });
  }
  if (!home_.empty()) std::filesystem::remove_all(home_);
}

DesktopTest::Started DesktopTest::Start(const TestApp& app) {
  auto started = StartWithWindow(*applications_, app.argv, After(kPatience),
                                 {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
                                  "XDG_CACHE_HOME=" + home_ + "/.cache", "GSETTINGS_BACKEND=memory",
                                  "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  if (!started.ok()) {
    ADD_FAILURE() << started.error();
    return {};
  }
  Started result{started->program.get(), started->window};
  programs_.push_back(std::move(started->program));
  Status active = applications_->WaitForActive(result.window, After(kPatience));
  EXPECT_TRUE(active.ok()) << app.label << ": " << active.error();
  // Active is not yet ready: the application may still be setting up its widgets and focus. GTK and
  // Qt answer pings once they have handled what came before.
  (void)applications_->Ping(result.window, After(std::chrono::seconds(2)));
  // Some applications give the focus away and take it back while they start; this one must hold it.
  Status settled = applications_->Activate(result.window, {.timeout = kPatience});
  EXPECT_TRUE(settled.ok()) << app.label << ": " << settled.error();
  return result;
}

xcb_window_t DesktopTest::CreateBackdrop(Connection& connection, const Rect& where,
                                         uint32_t pixel) {
  const xcb_window_t window = xcb_generate_id(connection.xcb());
  const uint32_t values[] = {pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(connection.xcb(), XCB_COPY_FROM_PARENT, window, connection.root(),
                    static_cast<int16_t>(where.x), static_cast<int16_t>(where.y),
                    static_cast<uint16_t>(where.width), static_cast<uint16_t>(where.height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(connection.xcb(), window);
  EXPECT_TRUE(connection.Sync().ok());
  return window;
}

Image DesktopTest::CaptureUntil(const Rect& region,
                                const std::function<bool(const Image&)>& holds) {
  const Deadline deadline = After(kPatience);
  for (;;) {
    auto image = CaptureScreen(*connection_, region);
    if (!image.ok()) {
      ADD_FAILURE() << image.error();
      return {};
    }
    if (holds(*image) || Clock::now() >= deadline) return *image;
  }
}

void DesktopTest::SetLayout(const std::string& layout, const std::string& variant) {
  std::vector<std::string> argv = {"setxkbmap", "-layout", layout};
  if (!variant.empty()) argv.insert(argv.end(), {"-variant", variant});
  auto program = Program::Start(argv);
  ASSERT_TRUE(program.ok()) << program.error();
  EXPECT_EQ((*program)->Wait(After(kPatience)), 0);
  layout_changed_ = layout != "us" || !variant.empty();
}

std::vector<xcb_keysym_t> DesktopTest::KeyboardMap() {
  xcb_connection_t* xcb = connection_->xcb();
  const xcb_setup_t* setup = xcb_get_setup(xcb);
  XcbPtr<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      xcb,
      xcb_get_keyboard_mapping(xcb, setup->min_keycode,
                               static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
      nullptr));
  if (mapping == nullptr) {
    ADD_FAILURE() << "cannot read the keyboard map";
    return {};
  }
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  return std::vector<xcb_keysym_t>(
      keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
}

IndicatorPixels::IndicatorPixels(const std::string& png) {
  auto connection = Connection::Open();
  if (!connection.ok()) {
    ADD_FAILURE() << connection.error();
    return;
  }
  auto monitor = PrimaryMonitor(**connection);
  if (!monitor.ok()) {
    ADD_FAILURE() << monitor.error();
    return;
  }
  scale_ = DisplayDpi(**connection) / 96.0;
  const Rect area = BottomCentre(monitor->work_area, static_cast<int>(std::lround(148 * scale_)),
                                 static_cast<int>(std::lround(36 * scale_)),
                                 static_cast<int>(std::lround(20 * scale_)));
  left_ = area.x;
  top_ = area.y;
  cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    ADD_FAILURE() << "cannot read " << png;
    cairo_surface_destroy(picture);
    return;
  }
  picture_ = picture;
}

IndicatorPixels::~IndicatorPixels() {
  if (picture_ != nullptr) cairo_surface_destroy(picture_);
}

uint32_t IndicatorPixels::At(double x, double y) const {
  const unsigned char* row =
      cairo_image_surface_get_data(picture_) +
      (top_ + static_cast<int>(y * scale_)) * cairo_image_surface_get_stride(picture_);
  uint32_t value = 0;
  std::memcpy(&value, row + (left_ + static_cast<int>(x * scale_)) * 4, 4);
  return value & 0xffffff;
}

}  // namespace x11desktop::testing
