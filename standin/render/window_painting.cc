#include "standin/window_painting.h"

#include <AppKit/NSView.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSObject.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <cairo.h>

#include "appkit/main_thread_check.h"
#include "render/painter.h"

namespace standin {
namespace {

bool LayerHasAnimations(CALayer* layer) {
  if (layer == nullptr) return false;
  if (NSArray* keys = layer->animationKeys(); keys != nullptr && keys->count() > 0) return true;
  if (NSArray* sublayers = layer->sublayers()) {
    for (NSUInteger i = 0; i < sublayers->count(); ++i) {
      if (LayerHasAnimations(static_cast<CALayer*>(sublayers->objectAtIndex(i)))) return true;
    }
  }
  return false;
}

void AppendLayerValues(CALayer* layer, CFTimeInterval time, std::vector<double>* values) {
  if (layer == nullptr) return;
  if (NSArray* keys = layer->animationKeys()) {
    for (NSUInteger i = 0; i < keys->count(); ++i) {
      const auto* animation = dynamic_cast<const CABasicAnimation*>(
          layer->animationForKey(static_cast<NSString*>(keys->objectAtIndex(i))));
      if (animation == nullptr || animation->keyPath() == nullptr) continue;
      values->push_back(
          layer->presentationValueForKeyPath(animation->keyPath()->view(), time).value_or(0));
    }
  }
  if (NSArray* sublayers = layer->sublayers()) {
    for (NSUInteger i = 0; i < sublayers->count(); ++i) {
      AppendLayerValues(static_cast<CALayer*>(sublayers->objectAtIndex(i)), time, values);
    }
  }
}

void AppendViewValues(NSView* view, CFTimeInterval time, std::vector<double>* values) {
  if (view == nullptr) return;
  AppendLayerValues(view->layer(), time, values);
  for (NSView* subview : view->subviewList()) AppendViewValues(subview, time, values);
}

bool ViewHasAnimations(NSView* view) {
  if (view == nullptr) return false;
  if (LayerHasAnimations(view->layer())) return true;
  for (NSView* subview : view->subviewList()) {
    if (ViewHasAnimations(subview)) return true;
  }
  return false;
}

}  // namespace

void PaintWindowContent(NSWindow* window, _cairo* cr, CFTimeInterval time) {
  appkit::RequireMainThread("standin::PaintWindowContent");
  if (window == nullptr) return;
  const CGRect frame = window->frame();
  cairo_save(cr);
  // From the window's top-left, y downwards, to desktop points, y upwards.
  cairo_translate(cr, 0, frame.size.height);
  cairo_scale(cr, 1, -1);
  cairo_translate(cr, -frame.origin.x, -frame.origin.y);
  void* pool = objc_autoreleasePoolPush();
  render::Painter(cr, time).PaintWindow(window, false);
  objc_autoreleasePoolPop(pool);
  cairo_restore(cr);
}

bool WindowHasAnimations(NSWindow* window) {
  appkit::RequireMainThread("standin::WindowHasAnimations");
  if (window == nullptr) return false;
  void* pool = objc_autoreleasePoolPush();
  const bool animating = ViewHasAnimations(window->contentView());
  objc_autoreleasePoolPop(pool);
  return animating;
}

std::vector<double> AnimatedValues(NSWindow* window, CFTimeInterval time) {
  appkit::RequireMainThread("standin::AnimatedValues");
  std::vector<double> values;
  if (window == nullptr) return values;
  void* pool = objc_autoreleasePoolPush();
  AppendViewValues(window->contentView(), time, &values);
  objc_autoreleasePoolPop(pool);
  return values;
}

}  // namespace standin
