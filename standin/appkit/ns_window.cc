/*
 * Creates and configures windows, and passes their ordering and their key and main state to the
 * shared window server. Each window is registered with the server from construction until
 * destruction. initWithContentRect works out the frame from the content rect, the screen's origin
 * and the title bar. It also installs a content view sized to the content rect. screen() picks the
 * screen that overlaps the frame the most.
 */
#include <AppKit/NSWindow.h>

#include <algorithm>

#include "main_thread_check.h"
#include "window_server.h"

namespace {

constexpr CGFloat kTitleBarHeight = 28;

CGFloat OverlapArea(CGRect a, CGRect b) {
  const CGFloat width = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) -
                        std::max(a.origin.x, b.origin.x);
  const CGFloat height = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) -
                         std::max(a.origin.y, b.origin.y);
  // Spans 0–100 and 50–200 overlap by 50; separate spans give a negative extent, so the area is 0.
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

NSWindow::NSWindow() {
  appkit::RequireMainThread("NSWindow");
  // The number is assigned at construction, before any init call.
  window_number_ = appkit::WindowServer::Get().Register(this);
}

NSWindow::~NSWindow() {
  appkit::WindowServer::Get().Forget(this);
  if (content_view_ != nullptr) content_view_->setWindow(nullptr);
}

NSWindow* NSWindow::initWithContentRect(CGRect content_rect, NSWindowStyleMask style,
                                        NSBackingStoreType backing, BOOL defer, NSScreen* screen) {
  appkit::RequireMainThread("NSWindow initWithContentRect:styleMask:backing:defer:screen:");
  // Kept so that later content views are sized to the original content rect, not the current
  // frame.
  creation_ = Creation{content_rect, style, backing, defer, screen};
  style_mask_ = style;
  backing_ = backing;
  frame_ = content_rect;
  if (screen != nullptr) {
    frame_.origin.x += screen->frame().origin.x;
    frame_.origin.y += screen->frame().origin.y;
  }
  // A titled 400×300 content rect gives a 400×328 frame.
  if ((style & NSWindowStyleMaskTitled) != 0) frame_.size.height += kTitleBarHeight;
  setBackgroundColor(NSColor::colorWithRed(0.93, 0.93, 0.93, 1));
  auto content = objc::StrongRef<NSView>::Adopt(new NSView());
  content->initWithFrame(CGRect{CGPointZero, content_rect.size});
  setContentView(content);
  return this;
}

NSScreen* NSWindow::screen() const {
  NSScreen* best = nullptr;
  CGFloat best_area = 0;
  NSArray* screens = NSScreen::screens();
  for (NSUInteger i = 0; i < screens->count(); ++i) {
    auto* candidate = static_cast<NSScreen*>(screens->objectAtIndex(i));
    const CGFloat area = OverlapArea(frame_, candidate->frame());
    // The comparison is strict, so on a tie the earlier listed screen wins; a window over no
    // screen gets null.
    if (area > best_area) {
      best = candidate;
      best_area = area;
    }
  }
  return best;
}

void NSWindow::setBackgroundColor(NSColor* color) { background_color_ = color; }

void NSWindow::setLevel(NSWindowLevel level) {
  level_ = level;
  // The server re-sorts the window only if it is on screen.
  appkit::WindowServer::Get().LevelChanged(this);
}

void NSWindow::setContentView(NSView* view) {
  appkit::RequireMainThread("NSWindow setContentView:");
  // Setting the same view again does nothing, so its window pointer is not cleared.
  if (view == content_view_) return;
  if (content_view_ != nullptr) content_view_->setWindow(nullptr);
  content_view_ = view;
  if (view != nullptr) {
    view->setFrame(CGRect{CGPointZero, creation_.content_rect.size});
    view->setWindow(this);
  }
}

void NSWindow::orderFrontRegardless() {
  appkit::RequireMainThread("NSWindow orderFrontRegardless");
  appkit::WindowServer::Get().OrderFront(this);
}

void NSWindow::orderOut(NSObject* /*sender*/) {
  appkit::RequireMainThread("NSWindow orderOut:");
  appkit::WindowServer::Get().OrderOut(this);
}

BOOL NSWindow::isVisible() const { return appkit::WindowServer::Get().IsOnScreen(this); }

BOOL NSWindow::isKeyWindow() const { return appkit::WindowServer::Get().key() == this; }

BOOL NSWindow::isMainWindow() const { return appkit::WindowServer::Get().main() == this; }

BOOL NSWindow::canBecomeKeyWindow() const {
  // Titled or resizable windows can become key, but only titled ones can become main.
  return (style_mask_ & (NSWindowStyleMaskTitled | NSWindowStyleMaskResizable)) != 0;
}

BOOL NSWindow::canBecomeMainWindow() const { return (style_mask_ & NSWindowStyleMaskTitled) != 0; }
