// The window system stand-in: screens, the on-screen window list, key and main status given only to
// windows that accept it, content rectangles relative to the screen given, panels that hide while
// the host application is not active, and label text fields.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <vector>

#include "overlay_test_support.h"
#include "simulated_desktop/desktop.h"
#include "standin/drawing.h"
#include "standin/main_queue.h"
#include "standin/screens.h"
#include "standin/windows.h"

namespace {

using overlay_testing::PoolTest;

// Builds an autoreleased window; with no screen given, the default content rectangle is in desktop
// coordinates.
NSWindow* MakeWindow(NSWindowStyleMask style, CGRect content = CGRectMake(100, 100, 300, 200)) {
  auto* window = new NSWindow();
  window->initWithContentRect(content, style, NSBackingStoreBuffered, NO, nullptr);
  return NSAutorelease(window);
}

using ScreensTest = PoolTest;

TEST_F(ScreensTest, ScreensAreWhatTheTestArranged) {
  // Screens exist only after ArrangeScreens, and each test starts with none.
  EXPECT_EQ(NSScreen::mainScreen(), nullptr) << "a new process has no screen";
  EXPECT_EQ(NSScreen::screens()->count(), 0u);

  const standin::ScreenSpec laptop = standin::ScreenWithBars(CGRectMake(0, 0, 1440, 900), 24, 70);
  // ScreenWithBars trims the menu bar from the top and the Dock from the bottom: 900 − 24 − 70 =
  // 806 points high, starting at y 70.
  EXPECT_EQ(laptop.visible_frame, CGRectMake(0, 70, 1440, 806));
  const standin::ScreenSpec side{CGRectMake(1440, 0, 1920, 1080), CGRectMake(1440, 0, 1920, 1080)};
  // The second argument picks the main screen by index, here the side screen; the list keeps the
  // order given.
  standin::ArrangeScreens({laptop, side}, 1);
  ASSERT_NE(NSScreen::mainScreen(), nullptr);
  EXPECT_EQ(NSScreen::mainScreen()->frame(), side.frame);
  NSArray* screens = NSScreen::screens();
  ASSERT_EQ(screens->count(), 2u);
  EXPECT_EQ(static_cast<NSScreen*>(screens->firstObject())->visibleFrame(), laptop.visible_frame);

  // With nullopt there is no main screen even though a screen is arranged.
  standin::ArrangeScreens({laptop}, std::nullopt);
  EXPECT_EQ(NSScreen::mainScreen(), nullptr);
  EXPECT_EQ(NSScreen::screens()->count(), 1u);
}

using WindowServerTest = PoolTest;

TEST_F(WindowServerTest, OnScreenListIsFrontToBackByLevelThenByOrdering) {
  // Windows kept alive for the whole process (the indicator's panel, once shown) stay listed.
  std::vector<NSWindow*> all = standin::AllWindows();
  NSWindow* a = MakeWindow(NSWindowStyleMaskBorderless);
  NSWindow* b = MakeWindow(NSWindowStyleMaskBorderless);
  NSWindow* floating = MakeWindow(NSWindowStyleMaskBorderless);
  floating->setLevel(NSFloatingWindowLevel);
  EXPECT_TRUE(standin::OnScreenWindows().empty()) << "windows start off screen";
  floating->orderFrontRegardless();
  a->orderFrontRegardless();
  b->orderFrontRegardless();
  // Higher levels come first; within a level the window ordered front most recently leads, so b
  // precedes a until a is ordered front again.
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{floating, b, a}));
  a->orderFrontRegardless();
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{floating, a, b}));
  a->orderOut(nullptr);
  EXPECT_FALSE(a->isVisible());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{floating, b}));
  all.insert(all.end(), {a, b, floating});
  // Windows that are ordered out stay in AllWindows, unlike in OnScreenWindows.
  EXPECT_EQ(standin::AllWindows(), all) << "every window alive, in creation order";
  // Window numbers grow in creation order.
  EXPECT_LT(a->windowNumber(), b->windowNumber());
}

TEST_F(WindowServerTest, AWindowThatCanBecomeKeyTakesTheKeyboardFromTheFrontmostApplication) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::FocusApplication(editor);

  // A borderless window cannot become key, so ordering it front sets neither key nor main and
  // leaves the editor frontmost.
  NSWindow* borderless = MakeWindow(NSWindowStyleMaskBorderless);
  borderless->orderFrontRegardless();
  EXPECT_EQ(standin::KeyWindow(), nullptr);
  EXPECT_EQ(standin::MainWindow(), nullptr);
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), editor);

  NSWindow* document = MakeWindow(NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
  // The title bar adds 28 points above the content: 200 + 28 = 228, while the origin stays at
  // (100, 100).
  EXPECT_EQ(document->frame(), CGRectMake(100, 100, 300, 228)) << "with its title bar";
  document->orderFrontRegardless();
  EXPECT_EQ(standin::KeyWindow(), document);
  EXPECT_EQ(standin::MainWindow(), document);
  EXPECT_TRUE(document->isKeyWindow());
  // Taking the key window activates the host, so no other application remains frontmost.
  EXPECT_EQ(simulated_desktop::FrontmostApplication(), std::nullopt);
  EXPECT_TRUE(simulated_desktop::IsHostApplicationActive());

  // Once the only key window is ordered out, there is no key or main window.
  document->orderOut(nullptr);
  EXPECT_EQ(standin::KeyWindow(), nullptr);
  EXPECT_EQ(standin::MainWindow(), nullptr);
}

TEST_F(WindowServerTest, WindowScreenIsTheOneHoldingMostOfIt) {
  standin::ArrangeScreens({{CGRectMake(0, 0, 1000, 800), CGRectMake(0, 0, 1000, 800)},
                           {CGRectMake(1000, 0, 1000, 800), CGRectMake(1000, 0, 1000, 800)}});
  // Spanning x 900 to 1200, the window has 100 points on the first screen and 200 on the second,
  // so the second is chosen; a window off every screen has none.
  EXPECT_EQ(MakeWindow(0, CGRectMake(900, 10, 300, 100))->screen()->frame().origin.x, 1000);
  EXPECT_EQ(MakeWindow(0, CGRectMake(-500, 10, 300, 100))->screen(), nullptr);
}

TEST_F(WindowServerTest, ContentRectangleIsRelativeToTheScreenGiven) {
  standin::ArrangeScreens({standin::ScreenWithBars(CGRectMake(0, 0, 1440, 900), 24, 70),
                           standin::ScreenWithBars(CGRectMake(-1920, -300, 1920, 1080), 24, 0)});
  NSArray* screens = NSScreen::screens();
  struct Case {
    const char* label;
    NSScreen* screen;
    CGRect frame;
  };
  // The frame is the content rectangle offset by the given screen's origin: (−1920 + 10, −300 +
  // 20) = (−1910, −280). The creation record keeps the rectangle as it was passed.
  const Case cases[] = {
      {"no screen: desktop coordinates", nullptr, CGRectMake(10, 20, 100, 50)},
      {"the first screen, at the origin", static_cast<NSScreen*>(screens->objectAtIndex(0)),
       CGRectMake(10, 20, 100, 50)},
      {"a screen left of and below the first", static_cast<NSScreen*>(screens->objectAtIndex(1)),
       CGRectMake(-1910, -280, 100, 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto* window = NSAutorelease(new NSWindow());
    window->initWithContentRect(CGRectMake(10, 20, 100, 50), NSWindowStyleMaskBorderless,
                                NSBackingStoreBuffered, NO, c.screen);
    EXPECT_EQ(window->frame(), c.frame);
    EXPECT_EQ(window->creation().content_rect, CGRectMake(10, 20, 100, 50));
  }
}

TEST_F(WindowServerTest, PanelsHideWhileTheHostApplicationIsNotActive) {
  auto* panel = NSAutorelease(new NSPanel());
  panel->initWithContentRect(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskTitled,
                             NSBackingStoreBuffered, NO, nullptr);
  auto* staying_panel = NSAutorelease(new NSPanel());
  staying_panel->initWithContentRect(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskBorderless,
                                     NSBackingStoreBuffered, NO, nullptr);
  staying_panel->setHidesOnDeactivate(NO);
  NSWindow* window = MakeWindow(NSWindowStyleMaskBorderless);
  // Panels hide on deactivation by default and plain windows do not; a panel may become key but
  // never main.
  EXPECT_TRUE(panel->hidesOnDeactivate());
  EXPECT_FALSE(window->hidesOnDeactivate());
  EXPECT_FALSE(panel->canBecomeMainWindow()) << "a panel is never the main window";
  EXPECT_TRUE(panel->canBecomeKeyWindow());

  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::ActivateHostApplication();
  window->orderFrontRegardless();
  staying_panel->orderFrontRegardless();
  panel->orderFrontRegardless();
  // Draining the main queue delivers the pending activation work before the list is checked.
  standin::DrainMainQueue();
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{panel, staying_panel, window}));
  // The titled panel takes key status, while main stays empty because a panel never becomes main.
  EXPECT_EQ(standin::KeyWindow(), panel);
  EXPECT_EQ(standin::MainWindow(), nullptr);

  // The user works in another application: the host learns of it on its next turn.
  simulated_desktop::FocusApplication(editor);
  // The focus change alone leaves the panel on screen; it hides only once the main queue runs.
  EXPECT_TRUE(panel->isVisible());
  standin::DrainMainQueue();
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{staying_panel, window}));

  // Back in the host application, the panel returns.
  simulated_desktop::ActivateHostApplication();
  standin::DrainMainQueue();
  EXPECT_EQ(standin::OnScreenWindows(), (std::vector<NSWindow*>{panel, staying_panel, window}));

  // A panel the program ordered out while it was hidden stays out.
  simulated_desktop::FocusApplication(editor);
  standin::DrainMainQueue();
  // Ordering the panel out while it is hidden cancels its return, so reactivation leaves it
  // hidden.
  panel->orderOut(nullptr);
  simulated_desktop::ActivateHostApplication();
  standin::DrainMainQueue();
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(WindowServerTest, APanelShownWhileTheHostIsInactiveHidesOnlyAfterItWasActive) {
  const pid_t editor = simulated_desktop::LaunchApplication({"com.example.editor", "Editor"});
  simulated_desktop::FocusApplication(editor);
  standin::DrainMainQueue();
  auto* panel = NSAutorelease(new NSPanel());
  panel->initWithContentRect(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskBorderless,
                             NSBackingStoreBuffered, NO, nullptr);
  // The borderless panel is shown while another application has focus, so the host never became
  // active and the later focus change is no deactivation.
  panel->orderFrontRegardless();
  simulated_desktop::FocusApplication(editor);
  standin::DrainMainQueue();
  EXPECT_TRUE(panel->isVisible()) << "the host was not active, so it did not deactivate";
}

using TextFieldTest = PoolTest;

TEST_F(TextFieldTest, LabelHasTheLabelStyleAndFitsItsText) {
  NSTextField* label = NSTextField::labelWithString(NSString::stringWithUTF8String("Hello"));
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isSelectable());
  EXPECT_FALSE(label->isBordered());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_FALSE(label->drawsBackground());
  EXPECT_EQ(label->font()->pointSize(), 13);

  // DejaVu Sans: ascender 0.928 em, descender 0.236 em, no line gap: 15.1 points at 13 points.
  label->setFont(NSFont::systemFontOfSize(13, NSFontWeightMedium));
  label->sizeToFit();
  // Ascender plus descender is 1.164 em, or 15.132 points at 13 points, rounded up to 16.
  EXPECT_EQ(label->frame().size.height, 16);
  const CGFloat short_width = label->frame().size.width;
  label->setStringValue(NSString::stringWithUTF8String("Hello, world"));
  EXPECT_EQ(label->frame().size.width, short_width) << "setStringValue: keeps the frame";
  label->sizeToFit();
  EXPECT_GT(label->frame().size.width, short_width);
}

TEST_F(TextFieldTest, LabelDrawsItsTextOnABaselineInsideItsBounds) {
  NSTextField* label = NSTextField::labelWithString(NSString::stringWithUTF8String("Hi\u2026"));
  label->setTextColor(NSColor::whiteColor());
  const std::vector<standin::DrawingOperation> drawn = standin::RecordDrawing(label);
  ASSERT_EQ(drawn.size(), 1u);
  const auto* run = std::get_if<standin::TextRun>(&drawn[0]);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->text, "Hi\u2026");
  // The third character, outside ASCII, still maps to exactly one glyph.
  EXPECT_EQ(run->glyphs.size(), 3u) << "one glyph per character";
  EXPECT_NE(run->glyphs[2].index, 0u) << "the font has the ellipsis";
  EXPECT_EQ(run->color, (standin::Rgba{1, 1, 1, 1}));
  // Text is clipped to the label's bounds, and since y grows upward its baseline lies in the lower
  // half.
  EXPECT_EQ(run->clip, label->bounds());
  EXPECT_GT(run->origin.y, 0);
  EXPECT_LT(run->origin.y, label->bounds().size.height / 2);
}

}  // namespace
