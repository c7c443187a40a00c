/*
 * Builds and updates the recording indicator's view. initWithFrame makes the view layer-backed and
 * adds a glowing dot shape layer and a caption label, and drawRect paints the capsule behind them.
 * setPhase switches between the listening caption, with a repeating pulse on the dot's shadow, and
 * the transcribing caption with a still glow. setInputLevel replaces the pulse with a glow sized
 * from the microphone level, but only while _listening, which setPhase sets. Both use _dotLayer
 * and _label, so they must come after initWithFrame.
 */
#include "services/recording_overlay_view.h"

#include <algorithm>
#include <cmath>

namespace {

// Captions, each ending in the single ellipsis character U+2026.
constexpr char kListeningCaption[] = "Listening\u2026";
constexpr char kTranscribingCaption[] = "Transcribing\u2026";
constexpr char kProcessingPhase[] = "processing";

// Keys under which the two pulse animations are added, so that setPhase and setInputLevel can
// remove exactly these.
constexpr char kPulseOpacityKey[] = "pulse-opacity";
constexpr char kPulseRadiusKey[] = "pulse-radius";

// The capsule: corner radii of half the indicator's height.
constexpr CGFloat kCornerRadius = 18;
constexpr CGFloat kCapsuleGray = 0.11;
constexpr CGFloat kCapsuleAlpha = 0.9;

// The dot and its glow.
constexpr CGRect kDotRect{{14, 13}, {10, 10}};
// The dot's fill and its shadow share this colour, so the shadow reads as a red glow around the
// dot.
constexpr CGFloat kDotRed = 1.0, kDotGreen = 0.22, kDotBlue = 0.22;
constexpr CGFloat kGlowRadius = 4.0;
constexpr float kCreatedGlowOpacity = 0.85f;
constexpr float kStillGlowOpacity = 0.5f;
// The glow that follows the microphone: from this opacity and radius at silence, reaching out
// `kLevelGlowReach` points more at the loudest.
constexpr float kLevelGlowOpacity = 0.45f;
// At level 0.5 setInputLevel gives opacity 0.45 + 0.55 × 0.5 = 0.725 and radius 2 + 10 × 0.5 = 7.
// At level 1 it gives opacity 1 and radius 12.
constexpr CGFloat kLevelGlowRadius = 2.0;
constexpr CGFloat kLevelGlowReach = 10.0;

// The caption's box; its height comes from the font.
constexpr CGFloat kCaptionX = 32;
constexpr CGFloat kCaptionWidth = 102;
// Matches the 36-point height the panel is made with, so the caption centres on the indicator.
constexpr CGFloat kIndicatorHeight = 36;
constexpr CGFloat kCaptionFontSize = 13;

// One pulse: out for 1.1 s, back for 1.1 s, forever, easing in and out.
constexpr CFTimeInterval kPulseDuration = 1.1;

// Animates `key_path` from `from` to `to` and back, eased in and out; a repeat count of infinity
// makes Core Animation repeat it forever.
CABasicAnimation* PulseAnimation(const char* key_path, double from, double to) {
  CABasicAnimation* animation =
      CABasicAnimation::animationWithKeyPath(NSString::stringWithUTF8String(key_path));
  animation->setFromValue(NSNumber::numberWithDouble(from));
  animation->setToValue(NSNumber::numberWithDouble(to));
  animation->setDuration(kPulseDuration);
  animation->setAutoreverses(YES);
  animation->setRepeatCount(HUGE_VALF);
  animation->setTimingFunction(
      CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
  return animation;
}

}  // namespace

RecordingOverlayView* RecordingOverlayView::initWithFrame(CGRect frame) {
  // When the base initialisation fails, nothing is built and the caller gets null.
  if (NSView::initWithFrame(frame) == nullptr) return nullptr;
  // buildDotLayer adds its sublayer to the view's layer, so the view is made layer-backed before
  // that.
  setWantsLayer(YES);
  buildDotLayer();
  buildLabel();
  return this;
}

void RecordingOverlayView::buildDotLayer() {
  _dotLayer = CAShapeLayer::layer();
  // The layer is given the path and keeps its own reference, so this creation's reference is
  // released right after.
  CGPathRef dot = CGPathCreateWithEllipseInRect(kDotRect, nullptr);
  _dotLayer->setPath(dot);
  CGPathRelease(dot);
  _dotLayer->setFillColor(NSColor::colorWithRed(kDotRed, kDotGreen, kDotBlue, 1.0)->CGColor());
  _dotLayer->setShadowColor(NSColor::colorWithRed(kDotRed, kDotGreen, kDotBlue, 1.0)->CGColor());
  _dotLayer->setShadowRadius(kGlowRadius);
  _dotLayer->setShadowOpacity(kCreatedGlowOpacity);
  _dotLayer->setShadowOffset(CGSizeZero);
  layer()->addSublayer(_dotLayer);
}

void RecordingOverlayView::buildLabel() {
  _label = NSTextField::labelWithString(NSString::stringWithUTF8String(kListeningCaption));
  _label->setFont(NSFont::systemFontOfSize(kCaptionFontSize, NSFontWeightMedium));
  _label->setTextColor(NSColor::whiteColor());
  // sizeToFit is used only for the font's line height. The width is then fixed at 102 and y
  // centres the label: for a 16-point line, y = (36 − 16) / 2 = 10.
  _label->sizeToFit();
  const CGFloat height = _label->frame().size.height;
  _label->setFrame(CGRectMake(kCaptionX, (kIndicatorHeight - height) * 0.5, kCaptionWidth, height));
  addSubview(_label);
}

void RecordingOverlayView::drawRect(CGRect /*dirty_rect*/) {
  NSBezierPath* capsule =
      NSBezierPath::bezierPathWithRoundedRect(bounds(), kCornerRadius, kCornerRadius);
  // Gray 0.11 at alpha 0.9 gives the dark translucent fill. The corners outside the rounded path
  // stay unpainted.
  NSColor::colorWithRed(kCapsuleGray, kCapsuleGray, kCapsuleGray, kCapsuleAlpha)->setFill();
  capsule->fill();
}

void RecordingOverlayView::setPhase(NSString* phase) {
  // A null phase is not processing, so it takes the listening branch.
  const bool processing =
      phase != nullptr && phase->isEqualToString(NSString::stringWithUTF8String(kProcessingPhase));
  _label->setStringValue(
      NSString::stringWithUTF8String(processing ? kTranscribingCaption : kListeningCaption));
  // _listening gates setInputLevel, so levels that arrive while transcribing are dropped.
  _listening = !processing;
  if (processing) {
    // Removing by key stops any pulse left from an earlier listening phase. It does nothing if
    // setInputLevel already removed the pulse.
    _dotLayer->removeAnimationForKey(NSString::stringWithUTF8String(kPulseOpacityKey));
    _dotLayer->removeAnimationForKey(NSString::stringWithUTF8String(kPulseRadiusKey));
    _dotLayer->setShadowOpacity(kStillGlowOpacity);
    _dotLayer->setShadowRadius(kGlowRadius);
    return;
  }
  // Adding under the same keys replaces any running pulse, so a repeated listening phase does not
  // stack animations. It also restarts the pulse after setInputLevel stopped it.
  _dotLayer->addAnimation(PulseAnimation("shadowOpacity", 0.45, 1.0),
                          NSString::stringWithUTF8String(kPulseOpacityKey));
  _dotLayer->addAnimation(PulseAnimation("shadowRadius", 2.0, 9.0),
                          NSString::stringWithUTF8String(kPulseRadiusKey));
}

void RecordingOverlayView::setInputLevel(float level) {
  // `!(level >= 0)` is true for negatives and NaN alike, so both are dropped. A level above 1 is
  // clamped on the next line.
  if (!_listening || !(level >= 0.0f)) return;  // also NaN
  level = std::min(level, 1.0f);
  // The first level stops the pulse. From then on each level sets the glow directly, with no
  // animation left to override it.
  _dotLayer->removeAnimationForKey(NSString::stringWithUTF8String(kPulseOpacityKey));
  _dotLayer->removeAnimationForKey(NSString::stringWithUTF8String(kPulseRadiusKey));
  _dotLayer->setShadowOpacity(kLevelGlowOpacity + (1.0f - kLevelGlowOpacity) * level);
  _dotLayer->setShadowRadius(kLevelGlowRadius + kLevelGlowReach * level);
}
