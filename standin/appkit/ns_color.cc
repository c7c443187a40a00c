/*
 * Makes colours by component and applies them: setFill stores the components as the current
 * drawing context's fill, and CGColor creates an sRGB colour on first call and caches it.
 */
#include <AppKit/NSColor.h>

#include "drawing_context.h"

NSColor* NSColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return NSAutorelease(new NSColor(red, green, blue, alpha));
}

NSColor* NSColor::clearColor() { return colorWithRed(0, 0, 0, 0); }

NSColor* NSColor::whiteColor() { return colorWithRed(1, 1, 1, 1); }

NSColor* NSColor::blackColor() { return colorWithRed(0, 0, 0, 1); }

NSColor::NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

NSColor::~NSColor() = default;

CGColorRef NSColor::CGColor() const {
  if (cg_color_ == nullptr) {
    // Created only on first call and kept in cg_color_ for later calls.
    cg_color_ = objc::StrongRef<::CGColor>::Adopt(CGColorCreateSRGB(red_, green_, blue_, alpha_));
  }
  return cg_color_;
}

void NSColor::setFill() const {
  // Outside a recording there is no context and the call does nothing.
  if (appkit::DrawingContext* context = appkit::CurrentDrawingContext()) {
    context->fill = standin::Rgba{red_, green_, blue_, alpha_};
  }
}

// Components whose pointer is null are skipped, so callers can ask for just some of them.
void NSColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  if (red != nullptr) *red = red_;
  if (green != nullptr) *green = green_;
  if (blue != nullptr) *blue = blue_;
  if (alpha != nullptr) *alpha = alpha_;
}
