// Ondrel's window and its tray icon on a real desktop. With a freedesktop system tray (trayer) the
// icon docks in it, closing the window hides it there while Ondrel keeps running, a click on the
// icon or its menu's Show Ondrel shows the window again, and Ctrl+Q quits. Without a tray, closing
// the window quits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_desktop.h"
#include "x11desktop/programs.h"

namespace x11desktop::testing {
namespace {

// Ondrel brings up Chromium before its window maps: slower than the desktop's own programs.
constexpr std::chrono::seconds kStartPatience{90};
constexpr Keysym kKeysymQ = 0x0071;

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every window on the display below `top`, parents before their children.
std::vector<xcb_window_t> Descendants(Connection& connection, xcb_window_t top) {
  std::vector<xcb_window_t> found;
  std::vector<xcb_window_t> pending = {top};
  while (!pending.empty()) {
    const xcb_window_t window = pending.back();
    pending.pop_back();
    XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.xcb(), xcb_query_tree(connection.xcb(), window), nullptr));
    if (tree == nullptr) continue;  // gone meanwhile
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      found.push_back(children[i]);
      pending.push_back(children[i]);
    }
  }
  return found;
}

// The process that made `window`, by its _NET_WM_PID; 0 when it names none or is gone.
pid_t ProcessOf(Connection& connection, xcb_window_t window) {
  uint32_t pid = 0;
  if (xcb_ewmh_get_wm_pid_reply(connection.ewmh(), xcb_ewmh_get_wm_pid(connection.ewmh(), window),
                                &pid, nullptr) == 0) {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

bool Viewable(Connection& connection, xcb_window_t window) {
  XcbPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection.xcb(), xcb_get_window_attributes(connection.xcb(), window), nullptr));
  return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

class TrayTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    auto watch = Connection::Open();
    ASSERT_TRUE(watch.ok()) << watch.error();
    watch_ = std::move(*watch);
    ASSERT_TRUE(watch_->InternAtoms({{"_NET_SYSTEM_TRAY_S0", &tray_selection_}}).ok());
    work_ = home() + "/ondrel";
    std::filesystem::create_directories(work_);
  }

  // Ondrel and the tray end before the desktop checks that no window is left.
  void TearDown() override {
    ondrel_.reset();
    tray_.reset();
    DesktopTest::TearDown();
  }

  // Waits until `holds` is true: checked at once and again after every change to the display's
  // windows (created, moved into another, mapped or unmapped, a property set) and every message
  // sent to the root window, such as a tray announcing itself.
  bool WaitForDisplay(Deadline deadline, const std::function<bool()>& holds) {
    constexpr uint32_t kMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (;;) {
      // Watching every window before checking: a change after the check wakes the wait.
      xcb_change_window_attributes(watch_->xcb(), watch_->root(), XCB_CW_EVENT_MASK, &kMask);
      for (xcb_window_t window : Descendants(*watch_, watch_->root())) {
        xcb_change_window_attributes(watch_->xcb(), window, XCB_CW_EVENT_MASK, &kMask);
      }
      if (!watch_->Sync().ok()) return false;
      if (holds()) return true;
      if (watch_->WaitForEvent(deadline) == nullptr) return false;
    }
  }

  xcb_window_t TrayOwner() {
    XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection().xcb(), xcb_get_selection_owner(connection().xcb(), tray_selection_), nullptr));
    return owner == nullptr ? XCB_NONE : owner->owner;
  }

  // Starts trayer at the top of the screen and waits until it owns the tray and its panel is
  // managed; the panel window, or XCB_NONE after a failure.
  xcb_window_t StartTray() {
    auto tray = StartWithWindow(applications(),
                                {"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "32", "--SetDockType", "true"},
                                After(kPatience), {"HOME=" + home()});
    if (!tray.ok()) {
      ADD_FAILURE() << "trayer: " << tray.error();
      return XCB_NONE;
    }
    tray_ = std::move(tray->program);
    EXPECT_TRUE(WaitForDisplay(After(kPatience), [&] { return TrayOwner() != XCB_NONE; }))
        << "trayer did not take the tray's selection";
    return tray->window;
  }

  // Trayer and Ondrel, started, and Ondrel's icon docked in the tray; XCB_NONE in each that is
  // missing after a failure (said).
  struct Docked {
    xcb_window_t tray = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    xcb_window_t icon = XCB_NONE;
  };
  Docked StartDocked() {
    Docked docked;
    docked.tray = StartTray();
    if (docked.tray == XCB_NONE) return docked;
    docked.window = StartOndrel();
    if (docked.window == XCB_NONE) return docked;
    if (!WaitForDisplay(After(kPatience),
                        [&] { return (docked.icon = DockedIcon(docked.tray)) != XCB_NONE; })) {
      ADD_FAILURE() << "Ondrel's icon did not dock in the tray\n" << Errors();
    }
    return docked;
  }

  // Starts Ondrel's window mode without a session and waits until its window shows the page. Qt
  // replaces the window it mapped first once the engine's view joins it, so the window is taken
  // only once the page is painted in it; XCB_NONE after a failure.
  xcb_window_t StartOndrel() {
    const std::string errors_path = work_ + "/standard-error.txt";
    const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(errors, 0);
    auto started =
        Program::Start({ONDREL_LAUNCHER_PATH, "--window", "--output-dir", work_},
                       {"DISPLAY=" + std::string(getenv("DISPLAY")), "HOME=" + work_,
                        "XDG_CONFIG_HOME=" + work_ + "/config", "XDG_DATA_HOME=" + work_ + "/data",
                        "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                       errors);
    close(errors);
    if (!started.ok()) {
      ADD_FAILURE() << started.error();
      return XCB_NONE;
    }
    ondrel_ = std::move(*started);
    const Deadline deadline = After(kStartPatience);
    while (Clock::now() < deadline) {
      auto window = applications().WaitForWindowOf(ondrel_->pid(), deadline);
      if (!window.ok()) break;
      if (ShowsMoreThanOneColour(*window)) {
        auto painted = applications().WaitForWindowOf(ondrel_->pid(), deadline);
        if (painted.ok()) return *painted;
      }
    }
    ADD_FAILURE() << "Ondrel's window did not show the page\n" << Errors() << Log();
    return XCB_NONE;
  }

  // Whether the screen where `window` lies holds more than one colour: an empty window is filled
  // with one.
  bool ShowsMoreThanOneColour(xcb_window_t window) {
    xcb_connection_t* xcb = connection().xcb();
    XcbPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr));
    XcbPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        xcb, xcb_translate_coordinates(xcb, window, connection().root(), 0, 0), nullptr));
    if (geometry == nullptr || origin == nullptr) return false;
    auto image = CaptureScreen(
        connection(), Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height});
    if (!image.ok()) return false;
    return std::any_of(image->pixels.begin(), image->pixels.end(),
                       [&](uint32_t pixel) { return pixel != image->pixels.front(); });
  }

  // A window of Ondrel's that is shown inside `tray`'s panel, or XCB_NONE.
  xcb_window_t DockedIcon(xcb_window_t tray) {
    for (xcb_window_t window : Descendants(connection(), tray)) {
      if (ProcessOf(connection(), window) == ondrel_->pid() && Viewable(connection(), window)) {
        return window;
      }
    }
    return XCB_NONE;
  }

  bool Managed(xcb_window_t window) {
    auto clients = applications().ClientWindows();
    return clients.ok() && std::find(clients->begin(), clients->end(), window) != clients->end();
  }

  // Asks the window manager to close `window`, as its title bar's close button does; the window
  // manager sends the window WM_DELETE_WINDOW.
  void CloseThroughWindowManager(xcb_window_t window) {
    xcb_ewmh_request_close_window(connection().ewmh(), connection().screen_number(), window,
                                  XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    ASSERT_TRUE(connection().Sync().ok());
  }

  // Moves the pointer into `window`, across the middle and `down` of its height from its top, and
  // clicks `button` there, through XTEST.
  void Click(xcb_window_t window, uint8_t button = 1, double down = 0.5) {
    xcb_connection_t* xcb = connection().xcb();
    XcbPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr));
    XcbPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        xcb, xcb_translate_coordinates(xcb, window, connection().root(), 0, 0), nullptr));
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(origin, nullptr);
    const int x = origin->dst_x + geometry->width / 2;
    const int y = origin->dst_y + static_cast<int>(geometry->height * down);
    xcb_test_fake_input(xcb, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection().root(),
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    xcb_test_fake_input(xcb, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(xcb, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    ASSERT_TRUE(connection().Sync().ok());
  }

  // A menu of Ondrel's on screen: a window of its own above the others, outside the window
  // manager's care; XCB_NONE when none is shown.
  xcb_window_t ShownMenu() {
    xcb_connection_t* xcb = connection().xcb();
    XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(xcb, xcb_query_tree(xcb, connection().root()), nullptr));
    if (tree == nullptr) return XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      XcbPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          xcb, xcb_get_window_attributes(xcb, children[i]), nullptr));
      if (attributes != nullptr && attributes->override_redirect &&
          attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
          ProcessOf(connection(), children[i]) == ondrel_->pid()) {
        return children[i];
      }
    }
    return XCB_NONE;
  }

  std::optional<int> WaitForOndrelToEnd() { return ondrel_->Wait(After(kPatience)); }
  std::string Errors() { return FileText(work_ + "/standard-error.txt"); }
  // Qt's and the engine's messages, for failures.
  std::string Log() { return "Ondrel's log:\n" + FileText(work_ + "/ondrel.log"); }

  std::unique_ptr<Connection> watch_;  // only the waits select events on it
  xcb_atom_t tray_selection_ = XCB_ATOM_NONE;
  std::string work_;
  std::unique_ptr<Program> tray_;
  std::unique_ptr<Program> ondrel_;
};

TEST_F(TrayTest, ClosingHidesTheWindowInTheTrayItsIconShowsItAndCtrlQQuits) {
  const auto [tray, window, icon] = StartDocked();
  ASSERT_NE(icon, XCB_NONE);

  CloseThroughWindowManager(window);
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return !Managed(window); }))
      << "closing did not hide the window";
  // Hidden, not ended: a click on the icon shows the same window again.
  Click(icon);
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return Managed(window); }))
      << "a click on the icon did not show the window\n"
      << Log();

  // The icon's menu: Start dictation, Show Ondrel, a separator, Quit Ondrel. The second item
  // lies between 1/3 and 1/2 of the menu's height whatever the separator's height.
  CloseThroughWindowManager(window);
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return !Managed(window); }));
  Click(icon, 3);
  xcb_window_t menu = XCB_NONE;
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return (menu = ShownMenu()) != XCB_NONE; }))
      << "a right click on the icon did not show its menu";
  Click(menu, 1, 0.42);
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return Managed(window); }))
      << "the menu's Show Ondrel did not show the window\n"
      << Log();

  ASSERT_TRUE(applications().Activate(window, {.timeout = kPatience}).ok());
  const Keysym control[] = {kKeysymControlL};
  ASSERT_TRUE(keyboard().SendChord(control, kKeysymQ).ok());
  EXPECT_EQ(WaitForOndrelToEnd(), 0) << Errors();
  EXPECT_EQ(Errors(), "");
}

// The tray went away after the icon docked: the window would be hidden where nobody can reach it.
TEST_F(TrayTest, ClosingTheWindowQuitsOnceTheTrayHasGone) {
  const auto [tray, window, icon] = StartDocked();
  ASSERT_NE(icon, XCB_NONE);

  tray_.reset();
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return TrayOwner() == XCB_NONE; }));
  CloseThroughWindowManager(window);
  EXPECT_EQ(WaitForOndrelToEnd(), 0) << Errors() << Log();
  EXPECT_EQ(Errors(), "");
}

// Hidden in a tray that then goes away, the window would be out of everyone's reach.
TEST_F(TrayTest, AWindowHiddenInTheTrayComesBackWhenTheTrayGoes) {
  const auto [tray, window, icon] = StartDocked();
  ASSERT_NE(icon, XCB_NONE);
  CloseThroughWindowManager(window);
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return !Managed(window); }));

  tray_.reset();
  ASSERT_TRUE(WaitForDisplay(After(kPatience), [&] { return Managed(window); }))
      << "the window stayed hidden once the tray had gone\n"
      << Log();
  // Shown again, it is closed as a window without a tray is.
  CloseThroughWindowManager(window);
  EXPECT_EQ(WaitForOndrelToEnd(), 0) << Errors() << Log();
}

TEST_F(TrayTest, WithoutATrayClosingTheWindowQuits) {
  ASSERT_EQ(TrayOwner(), XCB_NONE);
  const xcb_window_t window = StartOndrel();
  ASSERT_NE(window, XCB_NONE);
  CloseThroughWindowManager(window);
  EXPECT_EQ(WaitForOndrelToEnd(), 0) << Errors() << Log();
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace x11desktop::testing
