/*
 * Keeps a layer tree and each layer's list of running animations. A layer holds strong references
 * to its sublayers, and each sublayer keeps a raw pointer back to its superlayer; addSublayer and
 * removeFromSuperlayer keep the two sides in step. addAnimation stores a copy of the animation
 * under a copy of its key, and queues that copy on the implicit transaction when it has no begin
 * time. presentationValueForKeyPath lays the running basic animations over the layer's stored
 * numeric properties.
 */
#include <QuartzCore/CALayer.h>

#include <algorithm>
#include <utility>

#include "quartzcore/implicit_transaction.h"
#include "simulation/platform_state.h"

CALayer* CALayer::layer() { return NSAutorelease(new CALayer()); }

CALayer::~CALayer() {
  // A sublayer may outlive this layer through other references, so its back pointer is cleared
  // rather than left pointing at a destroyed layer.
  for (CALayer* sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

void CALayer::addSublayer(CALayer* layer) {
  if (layer == nullptr || layer == this) return;
  // Adding a layer that is already a sublayer here detaches it and appends it again, which moves
  // it to the end, the top of the painting order.
  objc::StrongRef<CALayer> kept(layer);  // removing it from its superlayer must not end it
  layer->removeFromSuperlayer();
  layer->superlayer_ = this;
  sublayers_.push_back(std::move(kept));
}

void CALayer::removeFromSuperlayer() {
  CALayer* parent = superlayer_;
  if (parent == nullptr) return;
  auto it = std::find(parent->sublayers_.begin(), parent->sublayers_.end(), this);
  if (it == parent->sublayers_.end()) return;
  // The superlayer's reference goes last: it may be the one keeping this layer alive.
  objc::StrongRef<CALayer> leaving = std::move(*it);
  parent->sublayers_.erase(it);
  superlayer_ = nullptr;
}

NSArray* CALayer::sublayers() const {
  if (sublayers_.empty()) return nullptr;
  std::vector<NSObject*> objects(sublayers_.begin(), sublayers_.end());
  return NSAutorelease(new NSArray(std::move(objects)));
}

void CALayer::setShadowColor(CGColorRef color) { shadow_color_ = color; }

void CALayer::addAnimation(CAAnimation* animation, NSString* key) {
  if (animation == nullptr) return;
  // A keyed animation replaces any earlier one under an equal key. Animations without a key never
  // replace one another, so several can run together.
  if (key != nullptr) removeAnimationForKey(key);
  // The layer runs its own copy, so the begin time set at commit lands on that copy and not on the
  // caller's object.
  auto running = objc::StrongRef<CAAnimation>::Adopt(animation->copy());
  // Without a begin time of its own it starts when the current transaction commits.
  if (running->beginTime() == 0) {
    standin::internal::TheSimulatedPlatform().transaction.waiting.emplace_back(running.get());
  }
  auto kept_key = key == nullptr ? objc::StrongRef<NSString>()
                                 : objc::StrongRef<NSString>::Adopt(new NSString(key->view()));
  animations_.emplace_back(std::move(kept_key), std::move(running));
}

void CALayer::removeAnimationForKey(NSString* key) {
  if (key == nullptr) return;
  // Only the first match is erased; addAnimation leaves at most one entry per key, so one is
  // enough.
  auto it = std::find_if(animations_.begin(), animations_.end(), [key](const auto& entry) {
    return entry.first != nullptr && entry.first->isEqualToString(key);
  });
  if (it == animations_.end()) return;
  animations_.erase(it);
}

void CALayer::removeAllAnimations() { animations_.clear(); }

CAAnimation* CALayer::animationForKey(NSString* key) const {
  if (key == nullptr) return nullptr;
  for (const auto& [entry_key, animation] : animations_) {
    if (entry_key != nullptr && entry_key->isEqualToString(key)) return animation;
  }
  return nullptr;
}

NSArray* CALayer::animationKeys() const {
  std::vector<NSObject*> keys;
  for (const auto& entry : animations_) {
    if (entry.first != nullptr) keys.push_back(entry.first.get());
  }
  // No keys gives nil rather than an empty array, as sublayers does.
  if (keys.empty()) return nullptr;
  return NSAutorelease(new NSArray(std::move(keys)));
}

std::optional<double> CALayer::numericValueForKeyPath(std::string_view key_path) const {
  if (key_path == "shadowOpacity") return shadow_opacity_;
  if (key_path == "shadowRadius") return shadow_radius_;
  return std::nullopt;
}

std::optional<double> CALayer::presentationValueForKeyPath(std::string_view key_path,
                                                           CFTimeInterval time) const {
  std::optional<double> value = numericValueForKeyPath(key_path);
  // Only properties with a stored numeric value can be animated here; any other key path gives no
  // value even when an animation names it.
  if (!value) return std::nullopt;
  for (const auto& entry : animations_) {
    const auto* basic = dynamic_cast<const CABasicAnimation*>(entry.second.get());
    if (basic == nullptr || basic->keyPath() == nullptr || basic->keyPath()->view() != key_path) {
      continue;
    }
    // Each matching animation that yields a value overrides the one before, so the one added last
    // among those active at `time` wins.
    if (std::optional<double> animated = basic->valueAtTime(time)) value = animated;
  }
  return value;
}
