// The active application of a real desktop, and bringing a remembered one back to the front.
#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "test_desktop.h"
#include "x11desktop/active_window_watch.h"

namespace x11desktop::testing {
namespace {

using FrontmostTest = DesktopTest;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST_F(FrontmostTest, NamesTheActiveApplicationFromItsDesktopEntry) {
  struct Case {
    const TestApp& app;
    const char* app_id;
    const char* name;
  };
  for (const Case& c : {Case{Mousepad(), "org.xfce.mousepad", "Mousepad"},
                        Case{FeatherPad(), "featherpad", "FeatherPad"}}) {
    Started started = Start(c.app);
    auto active = applications().Active();
    ASSERT_TRUE(active.ok()) << active.error();
    ASSERT_TRUE(active->has_value()) << c.app.label;
    EXPECT_EQ((*active)->app_id, c.app_id);
    EXPECT_EQ((*active)->name, c.name);
    EXPECT_EQ((*active)->pid, started.program->pid());
    EXPECT_EQ((*active)->windows.front(), started.window);
    // GTK and Qt answer pings, each to the root in its own way.
    Status pinged = applications().Ping(started.window, After(kPatience));
    EXPECT_TRUE(pinged.ok()) << c.app.label << ": " << pinged.error();
  }
  auto running = applications().Running();
  ASSERT_TRUE(running.ok()) << running.error();
  ASSERT_EQ(running->size(), 2u);
  EXPECT_EQ((*running)[0].app_id, "org.xfce.mousepad");
  EXPECT_EQ((*running)[1].app_id, "featherpad");
}

TEST_F(FrontmostTest, RestoresARememberedApplication) {
  Started first = Start(Mousepad());
  auto snapshot = applications().Active();
  ASSERT_TRUE(snapshot.ok() && snapshot->has_value());
  Started second = Start(FeatherPad());
  ASSERT_EQ(*applications().ActiveWindow(), second.window);

  const auto start = Clock::now();
  Status restored = applications().Activate(**snapshot);
  std::cout << "restore -> window active and settled in " << MillisecondsSince(start) << " ms\n";
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*applications().ActiveWindow(), first.window);
}

// The watch tells of each change of the active window as the window manager makes it, unasked: at
// each telling the window in front is the new one.
TEST_F(FrontmostTest, AWatchIsToldOfEachChangeOfTheActiveWindow) {
  auto reader = Connection::Open();
  ASSERT_TRUE(reader.ok()) << reader.error();
  Connection& read_on_watch_thread = **reader;
  std::mutex mutex;
  std::condition_variable told;
  std::vector<xcb_window_t> fronts;  // guarded by mutex
  auto watch = ActiveWindowWatch::Start([&] {
    xcb_ewmh_connection_t* ewmh = read_on_watch_thread.ewmh();
    xcb_window_t front = XCB_NONE;
    xcb_ewmh_get_active_window_reply(
        ewmh, xcb_ewmh_get_active_window(ewmh, read_on_watch_thread.screen_number()), &front,
        nullptr);
    std::lock_guard lock(mutex);
    fronts.push_back(front);
    told.notify_all();
  });
  ASSERT_TRUE(watch.ok()) << watch.error();
  const auto told_of = [&](xcb_window_t window) {
    std::unique_lock lock(mutex);
    return told.wait_for(lock, kPatience,
                         [&] { return !fronts.empty() && fronts.back() == window; });
  };

  Started first = Start(Mousepad());
  EXPECT_TRUE(told_of(first.window));
  Started second = Start(FeatherPad());
  EXPECT_TRUE(told_of(second.window));
  Status activated = applications().Activate(first.window);
  ASSERT_TRUE(activated.ok()) << activated.error();
  EXPECT_TRUE(told_of(first.window));
}

TEST_F(FrontmostTest, RestoresAWindowOnAnotherDesktop) {
  Started first = Start(Mousepad());
  ASSERT_TRUE(applications().MoveToDesktop(first.window, 1).ok());
  ASSERT_TRUE(applications().WaitForRootChange(After(kPatience), [&] {
    auto desktop = applications().DesktopOf(first.window);
    return desktop.ok() && *desktop == std::optional<uint32_t>(1);
  }));
  Started second = Start(FeatherPad());
  ASSERT_EQ(*applications().CurrentDesktop(), 0u);
  ASSERT_EQ(*applications().ActiveWindow(), second.window);

  ASSERT_TRUE(applications().Activate(first.window).ok());
  EXPECT_EQ(*applications().CurrentDesktop(), 1u);
  EXPECT_EQ(*applications().ActiveWindow(), first.window);
}

TEST_F(FrontmostTest, WithNoActiveWindowThereIsNoActiveApplicationAndRestoreStillWorks) {
  Started first = Start(Mousepad());
  // An empty desktop has no active window.
  ASSERT_TRUE(applications().SwitchToDesktop(2, After(kPatience)).ok());
  ASSERT_TRUE(applications().WaitForRootChange(After(kPatience), [&] {
    auto active = applications().ActiveWindow();
    return active.ok() && *active == XCB_NONE;
  }));
  auto active = applications().Active();
  ASSERT_TRUE(active.ok()) << active.error();
  EXPECT_FALSE(active->has_value());

  ASSERT_TRUE(applications().Activate(first.window).ok());
  EXPECT_EQ(*applications().CurrentDesktop(), 0u);
}

TEST_F(FrontmostTest, RestoringTheWindowOfAQuitApplicationFailsWithAnError) {
  Started first = Start(Mousepad());
  auto snapshot = applications().Active();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(snapshot->has_value()) << "active window " << *applications().ActiveWindow();
  ASSERT_TRUE(first.program->Terminate(After(kPatience)).has_value());
  ASSERT_TRUE(applications().WaitForRootChange(After(kPatience), [&] {
    auto clients = applications().ClientWindows();
    return clients.ok() && clients->empty();
  }));

  Status restored = applications().Activate(**snapshot);
  EXPECT_FALSE(restored.ok());
  EXPECT_NE(restored.error().find("not managed"), std::string::npos) << restored.error();
  // The window itself is gone too: asking about it is an error, not the end of the process.
  EXPECT_FALSE(applications().Describe(first.window).ok());
  EXPECT_TRUE(connection().Healthy().ok());
}

TEST_F(FrontmostTest, NamesAWindowByWhateverItsWmClassHolds) {
  // Windows set WM_CLASS themselves, well formed or not; no desktop entry matches these.
  struct Case {
    std::string wm_class;
    const char* app_id;
  };
  const Case cases[] = {
      {std::string("x11-inst\0X11-Class\0", 20), "X11-Class"},
      {std::string("x11-inst\0X11-Class", 19), "X11-Class"},  // no NUL at the end
      {std::string("x11-solo\0", 9), "x11-solo"},             // the instance alone
      {std::string("x11-bare", 8), "x11-bare"},               // no NUL at all
      {std::string("x1\0", 3), "x1"},
      {std::string(), ""},
  };
  for (const Case& c : cases) {
    const xcb_window_t window = xcb_generate_id(connection().xcb());
    xcb_create_window(connection().xcb(), XCB_COPY_FROM_PARENT, window, connection().root(), 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(connection().xcb(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(c.wm_class.size()),
                        c.wm_class.data());
    auto described = applications().Describe(window);
    ASSERT_TRUE(described.ok()) << described.error();
    EXPECT_EQ(described->app_id, c.app_id) << "WM_CLASS of " << c.wm_class.size() << " bytes";
    EXPECT_EQ(described->name, c.app_id);
    xcb_destroy_window(connection().xcb(), window);
  }
  EXPECT_TRUE(connection().Sync().ok());
}

}  // namespace
}  // namespace x11desktop::testing
