/*
 * Keeps a tree of views, with each parent holding strong references to its subviews and each child
 * holding a plain back pointer to its parent. Adding or removing a view passes its window down
 * through its whole subtree. Once a view has a layer, every subview added under it, and the
 * subviews beneath those, get layers too. Their layers are added as sublayers in the same order as
 * the subviews.
 */
#include <AppKit/NSView.h>

#include <algorithm>
#include <utility>

#include "main_thread_check.h"

NSView::~NSView() {
  // Subviews may outlive this view, so their back pointers are cleared.
  for (NSView* subview : subviews_) subview->superview_ = nullptr;
  if (layer_ != nullptr) layer_->setDelegate(nullptr);
}

NSView* NSView::initWithFrame(CGRect frame) {
  appkit::RequireMainThread("NSView initWithFrame:");
  frame_ = frame;
  return this;
}

void NSView::setFrame(CGRect frame) {
  frame_ = frame;
  if (layer_ != nullptr) layer_->setFrame(frame);
}

void NSView::setWantsLayer(BOOL wants_layer) {
  // Turning layer backing off is ignored; a view stays layer-backed once it has a layer.
  if (!wants_layer) return;
  wants_layer_ = YES;
  if (layer_ != nullptr) return;
  becomeLayerBacked();
  // The new layer joins the parent's layer only when the parent already has one.
  if (superview_ != nullptr && superview_->layer_ != nullptr)
    superview_->layer_->addSublayer(layer_);
}

void NSView::becomeLayerBacked() {
  if (layer_ != nullptr) return;
  layer_ = objc::StrongRef<CALayer>::Adopt(new CALayer());
  layer_->setFrame(frame_);
  layer_->setDelegate(this);
  for (NSView* subview : subviews_) {
    // Depth first: each subview has its layer before that layer is added here.
    subview->becomeLayerBacked();
    layer_->addSublayer(subview->layer_);
  }
}

void NSView::addSubview(NSView* view) {
  if (view == nullptr || view == this) return;
  // Taken before removeFromSuperview, which may drop the last other reference.
  objc::StrongRef<NSView> kept(view);  // removing it from its superview must not end it
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(std::move(kept));
  view->setWindow(window_);
  if (layer_ != nullptr) {
    view->becomeLayerBacked();
    layer_->addSublayer(view->layer_);
  }
}

void NSView::removeFromSuperview() {
  NSView* parent = superview_;
  if (parent == nullptr) return;
  auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), this);
  if (it == parent->subviews_.end()) return;
  // The superview's reference goes last: it may be the one keeping this view alive.
  objc::StrongRef<NSView> leaving = std::move(*it);
  parent->subviews_.erase(it);
  superview_ = nullptr;
  // Clears the window for this view's whole subtree.
  setWindow(nullptr);
  if (layer_ != nullptr) layer_->removeFromSuperlayer();
}

NSArray* NSView::subviews() const {
  return NSAutorelease(new NSArray(std::vector<NSObject*>(subviews_.begin(), subviews_.end())));
}

void NSView::drawRect(CGRect /*dirty_rect*/) {}

void NSView::setWindow(NSWindow* window) {
  window_ = window;
  for (NSView* subview : subviews_) subview->setWindow(window);
}
