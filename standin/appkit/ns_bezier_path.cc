/*
 * Builds rounded-rectangle paths and fills them: fill appends the path with the current fill
 * colour to the recording, or, outside a recording, only writes a message to standard error.
 */
#include <AppKit/NSBezierPath.h>

#include <cstdio>

#include "drawing_context.h"

NSBezierPath* NSBezierPath::bezierPathWithRoundedRect(CGRect rect, CGFloat x_radius,
                                                      CGFloat y_radius) {
  auto path = objc::StrongRef<const ::CGPath>::Adopt(
      CGPathCreateWithRoundedRect(rect, x_radius, y_radius, nullptr));
  return NSAutorelease(new NSBezierPath(path));
}

NSBezierPath::NSBezierPath(CGPathRef path) : path_(path) {}

NSBezierPath::~NSBezierPath() = default;

void NSBezierPath::fill() const {
  appkit::DrawingContext* context = appkit::CurrentDrawingContext();
  if (context == nullptr) {
    std::fputs("NSBezierPath fill: no current drawing context\n", stderr);
    return;
  }
  // The colour is copied now, so a later setFill does not change this fill.
  context->operations.push_back(standin::PathFill{path_, context->fill});
}
