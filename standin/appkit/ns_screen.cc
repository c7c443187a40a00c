/*
 * Serves NSScreen and the simulation's screen controls from one shared ScreenList. ArrangeScreens
 * replaces the list and main index. mainScreen, screens, Screens and MainScreenIndex read them
 * under the list's mutex. Replaced screens are moved out under the lock and released after it is
 * dropped.
 */
#include <AppKit/NSScreen.h>

#include <mutex>

#include "screen_list.h"
#include "simulation/platform_state.h"
#include "standin/screens.h"

namespace {

appkit::ScreenList& TheScreens() { return standin::internal::TheSimulatedPlatform().screens; }

}  // namespace

void appkit::ScreenList::Reset() {
  std::vector<objc::StrongRef<NSScreen>> old;
  {
    std::lock_guard lock(mutex);
    // Swapping moves the screens into a local that is destroyed at the end of the function, after
    // the lock is released.
    old.swap(screens);
    main.reset();
  }
}

NSScreen* NSScreen::mainScreen() {
  appkit::ScreenList& arrangement = TheScreens();
  std::lock_guard lock(arrangement.mutex);
  // A main index beyond the list counts as no main screen, giving null.
  if (!arrangement.main || *arrangement.main >= arrangement.screens.size()) return nullptr;
  // A retained, autoreleased reference keeps the screen valid for the caller even if the
  // arrangement changes.
  return NSAutorelease(NSRetain(arrangement.screens[*arrangement.main].get()));
}

NSArray* NSScreen::screens() {
  appkit::ScreenList& arrangement = TheScreens();
  std::lock_guard lock(arrangement.mutex);
  return NSAutorelease(
      new NSArray(std::vector<NSObject*>(arrangement.screens.begin(), arrangement.screens.end())));
}

NSScreen::NSScreen(CGRect frame, CGRect visible_frame)
    : frame_(frame), visible_frame_(visible_frame) {}

namespace standin {

ScreenSpec ScreenWithBars(CGRect frame, CGFloat menu_bar, CGFloat dock) {
  // The visible frame is raised by the dock and shortened by both bars: a 1440 by 900 frame at the
  // origin, with a 25-point menu bar and a 70-point dock, gives y 70 and height 805.
  return ScreenSpec{frame, CGRectMake(frame.origin.x, frame.origin.y + dock, frame.size.width,
                                      frame.size.height - menu_bar - dock)};
}

void ArrangeScreens(std::vector<ScreenSpec> screens, std::optional<size_t> main_screen) {
  std::vector<objc::StrongRef<NSScreen>> made;
  // The screens are built before taking the lock, so readers wait only for the swap.
  for (const ScreenSpec& screen : screens)
    made.push_back(
        objc::StrongRef<NSScreen>::Adopt(new NSScreen(screen.frame, screen.visible_frame)));
  appkit::ScreenList& arrangement = TheScreens();
  std::vector<objc::StrongRef<NSScreen>> old;
  {
    std::lock_guard lock(arrangement.mutex);
    old.swap(arrangement.screens);
    arrangement.screens = std::move(made);
    arrangement.main = main_screen;
  }
  // The old screens go outside the lock.
}

std::vector<ScreenSpec> Screens() {
  appkit::ScreenList& arrangement = TheScreens();
  std::lock_guard lock(arrangement.mutex);
  std::vector<ScreenSpec> specs;
  for (const NSScreen* screen : arrangement.screens) {
    specs.push_back({screen->frame(), screen->visibleFrame()});
  }
  return specs;
}

std::optional<size_t> MainScreenIndex() {
  appkit::ScreenList& arrangement = TheScreens();
  std::lock_guard lock(arrangement.mutex);
  // As in mainScreen, an index beyond the list gives no main screen.
  if (arrangement.main && *arrangement.main < arrangement.screens.size()) return arrangement.main;
  return std::nullopt;
}

}  // namespace standin
