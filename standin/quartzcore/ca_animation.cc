/*
 * Works out how far an animation has run at a given media time and, for basic animations, the
 * numeric value it shows then. CAAnimation holds the timing (begin time, duration, autoreverse,
 * repeat count, timing function), and progressAtTime turns a time into a progress between 0 and 1,
 * reshaped by the timing function when there is one. CABasicAnimation::valueAtTime blends its
 * NSNumber from and to values by that progress. copy duplicates both timing and values, so a layer
 * can run an instance of its own whose begin time it sets at commit.
 */
#include <Foundation/NSNumber.h>
#include <QuartzCore/CAAnimation.h>

#include <cmath>

CAAnimation::~CAAnimation() = default;

void CAAnimation::setTimingFunction(CAMediaTimingFunction* function) {
  timing_function_ = function;
}

void CAAnimation::copyTimingFrom(const CAAnimation& other) {
  begin_time_ = other.begin_time_;
  duration_ = other.duration_;
  autoreverses_ = other.autoreverses_;
  repeat_count_ = other.repeat_count_;
  timing_function_ = other.timing_function_;
}

std::optional<double> CAAnimation::progressAtTime(CFTimeInterval time) const {
  // A duration of 0 or less falls back to a pass of 0.25 seconds.
  const double pass = duration_ > 0 ? duration_ : 0.25;
  const double cycle = autoreverses_ ? 2 * pass : pass;
  // A repeat count of 0 or less plays the cycle once.
  const double cycles = repeat_count_ > 0 ? static_cast<double>(repeat_count_) : 1.0;
  // Not committed yet: it has not started.
  if (begin_time_ == 0) return std::nullopt;
  const double local = time - begin_time_;
  // An animation that has finished is removed, and the layer's own value shows again.
  if (local < 0 || local >= cycle * cycles) return std::nullopt;
  // With a pass of 1 s and autoreverses, the cycle is 2 s: at a local time of 1.5 s, within is
  // 1.5, which exceeds the pass and folds to 0.5, so the progress is 0.5 on the way back. At
  // exactly 1.0 it stays 1.0, the peak.
  double within = std::fmod(local, cycle);
  if (within > pass) within = cycle - within;
  const double progress = within / pass;
  return timing_function_ == nullptr ? progress : timing_function_->paced(progress);
}

CABasicAnimation* CABasicAnimation::animationWithKeyPath(NSString* path) {
  auto* animation = new CABasicAnimation();
  animation->key_path_ = path;
  return NSAutorelease(animation);
}

CABasicAnimation::~CABasicAnimation() = default;

void CABasicAnimation::setFromValue(NSObject* value) { from_value_ = value; }

void CABasicAnimation::setToValue(NSObject* value) { to_value_ = value; }

// The copy comes back with its reference unreleased and not autoreleased; CALayer::addAnimation
// adopts it.
CAAnimation* CABasicAnimation::copy() const {
  auto* copy = new CABasicAnimation();
  copy->copyTimingFrom(*this);
  copy->key_path_ = key_path_;
  copy->from_value_ = from_value_;
  copy->to_value_ = to_value_;
  return copy;
}

std::optional<double> CABasicAnimation::valueAtTime(CFTimeInterval time) const {
  // Only NSNumber endpoints blend; any other value gives no result, and the layer's own value
  // shows.
  const auto* from = dynamic_cast<const NSNumber*>(from_value_.get());
  const auto* to = dynamic_cast<const NSNumber*>(to_value_.get());
  if (from == nullptr || to == nullptr) return std::nullopt;
  const std::optional<double> progress = progressAtTime(time);
  if (!progress) return std::nullopt;
  // From 0 to 10 at a progress of 0.3, this gives 0 + 10 × 0.3 = 3.
  return from->doubleValue() + (to->doubleValue() - from->doubleValue()) * *progress;
}
