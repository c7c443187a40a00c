// RecordingOverlayView and RecordingOverlayPanel: the capsule, the dot with its glow, the caption,
// and the phase switch with its pulse animations; the panel that never becomes key or main.
#include <AppKit/AppKit.h>
#include <QuartzCore/QuartzCore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "overlay_test_support.h"
#include "services/recording_overlay_panel.h"
#include "services/recording_overlay_view.h"
#include "standin/drawing.h"

namespace {

using overlay_testing::PoolTest;

// Captions are compared byte for byte with the label's text, so these escaped bytes must match
// what the view sets exactly.
constexpr char kListening[] = "Listening\xE2\x80\xA6";
constexpr char kTranscribing[] = "Transcribing\xE2\x80\xA6";

// Wraps a C string as an NSString for setPhase and for animation keys.
NSString* Text(const char* text) { return NSString::stringWithUTF8String(text); }

class OverlayViewTest : public PoolTest {
 protected:
  // The base SetUp runs first so that the pool exists before the view is autoreleased into it. The
  // fixture depends on the view's structure: the layer's first sublayer is the dot shape and the
  // only subview is the caption label. A failed ASSERT here keeps the test body from running with
  // a null pointer.
  void SetUp() override {
    PoolTest::SetUp();
    view_ = NSAutorelease((new RecordingOverlayView())->initWithFrame(CGRectMake(0, 0, 148, 36)));
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->layer(), nullptr);
    NSArray* sublayers = view_->layer()->sublayers();
    ASSERT_NE(sublayers, nullptr);
    dot_ = dynamic_cast<CAShapeLayer*>(static_cast<CALayer*>(sublayers->firstObject()));
    ASSERT_NE(dot_, nullptr) << "the dot is the view layer's first sublayer";
    ASSERT_EQ(view_->subviews()->count(), 1u);
    label_ = dynamic_cast<NSTextField*>(static_cast<NSView*>(view_->subviews()->firstObject()));
    ASSERT_NE(label_, nullptr);
  }

  // Copies the label's text into a std::string so that it compares with the caption constants.
  std::string Caption() const { return std::string(label_->stringValue()->view()); }

  // Lists the dot's animation keys in the order the layer gives them, and an empty vector when the
  // layer has no animations and returns a null array.
  std::vector<std::string> AnimationKeys() const {
    std::vector<std::string> keys;
    if (NSArray* array = dot_->animationKeys()) {
      for (NSUInteger i = 0; i < array->count(); ++i) {
        keys.emplace_back(static_cast<NSString*>(array->objectAtIndex(i))->view());
      }
    }
    return keys;
  }

  // Null when no animation has the key or when the one found is not a CABasicAnimation.
  CABasicAnimation* Animation(const char* key) const {
    return dynamic_cast<CABasicAnimation*>(dot_->animationForKey(Text(key)));
  }

  RecordingOverlayView* view_ = nullptr;
  CAShapeLayer* dot_ = nullptr;
  NSTextField* label_ = nullptr;
};

// Reads four raw components, so the colour is expected to have red, green, blue and alpha; the
// ASSERT returns only from this helper, not from the test.
void ExpectComponents(CGColorRef color, double red, double green, double blue, double alpha) {
  ASSERT_NE(color, nullptr);
  const CGFloat* c = CGColorGetComponents(color);
  EXPECT_DOUBLE_EQ(c[0], red);
  EXPECT_DOUBLE_EQ(c[1], green);
  EXPECT_DOUBLE_EQ(c[2], blue);
  EXPECT_DOUBLE_EQ(c[3], alpha);
}

TEST_F(OverlayViewTest, CreatedWithTheStillDotAndTheListeningCaption) {
  EXPECT_TRUE(view_->wantsLayer());
  // The dot is a 10-point circle at x 14, centred in the 36-point height (13 + 5 = 18); (14.6,
  // 13.6) lies in its bounding square but outside the circle.
  EXPECT_EQ(CGPathGetBoundingBox(dot_->path()), CGRectMake(14, 13, 10, 10));
  EXPECT_TRUE(CGPathContainsPoint(dot_->path(), nullptr, CGPoint{19, 18}, false));
  EXPECT_FALSE(CGPathContainsPoint(dot_->path(), nullptr, CGPoint{14.6, 13.6}, false))
      << "a circle, not a square";
  ExpectComponents(dot_->fillColor(), 1.0, 0.22, 0.22, 1.0);
  ExpectComponents(dot_->shadowColor(), 1.0, 0.22, 0.22, 1.0);
  // Compares pointers: the shadow and the fill are separate CGColor objects of equal value.
  EXPECT_NE(dot_->shadowColor(), dot_->fillColor()) << "a second colour of the same components";
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.85f);
  EXPECT_EQ(dot_->shadowOffset(), CGSizeZero);
  // A view that was just made does not pulse.
  EXPECT_EQ(AnimationKeys(), std::vector<std::string>{});

  EXPECT_EQ(Caption(), kListening);
  EXPECT_EQ(label_->font()->pointSize(), 13);
  EXPECT_EQ(label_->font()->weight(), NSFontWeightMedium);
  CGFloat r = 0, g = 0, b = 0, a = 0;
  label_->textColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ((std::vector<CGFloat>{r, g, b, a}), (std::vector<CGFloat>{1, 1, 1, 1}));
  EXPECT_FALSE(label_->isEditable());
  EXPECT_FALSE(label_->drawsBackground());
  // The fitted height of DejaVu Sans at 13 points is 16, centred in 36.
  EXPECT_EQ(label_->frame(), CGRectMake(32, 10, 102, 16));
}

TEST_F(OverlayViewTest, DrawsTheCapsuleOverItsWholeBounds) {
  const std::vector<standin::DrawingOperation> drawn = standin::RecordDrawing(view_);
  ASSERT_EQ(drawn.size(), 1u);
  // get_if yields null unless the only recorded operation is a path fill.
  const auto* fill = std::get_if<standin::PathFill>(&drawn[0]);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->color, (standin::Rgba{0.11, 0.11, 0.11, 0.9}));
  const CGPath* capsule = fill->path.get();
  EXPECT_EQ(CGPathGetBoundingBox(capsule), view_->bounds());
  // Full semicircles at both ends: radius 18 at a height of 36.
  EXPECT_TRUE(CGPathContainsPoint(capsule, nullptr, CGPoint{0.5, 18}, false));
  // (2, 2) and (146, 34) sit in opposite corners of the bounding box but outside the end
  // semicircles, while (18, 0.5) is on the straight bottom edge.
  EXPECT_FALSE(CGPathContainsPoint(capsule, nullptr, CGPoint{2, 2}, false));
  EXPECT_FALSE(CGPathContainsPoint(capsule, nullptr, CGPoint{146, 34}, false));
  EXPECT_TRUE(CGPathContainsPoint(capsule, nullptr, CGPoint{18, 0.5}, false));
}

TEST_F(OverlayViewTest, PhaseChoosesCaptionAndPulse) {
  struct Case {
    const char* phase;  // null: no phase at all
    const char* caption;
    bool pulsing;
  };
  // Only the exact lowercase "processing" switches to the transcribing caption and the still glow;
  // a different case, surrounding spaces, an empty string, "listening" and null all fall back to
  // listening with the pulse.
  const Case cases[] = {
      {"processing", kTranscribing, false},
      {"Processing", kListening, true},
      {" processing", kListening, true},
      {"processing ", kListening, true},
      {"", kListening, true},
      {"listening", kListening, true},
      {nullptr, kListening, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase == nullptr ? "<none>" : c.phase);
    view_->setPhase(c.phase == nullptr ? nullptr : Text(c.phase));
    EXPECT_EQ(Caption(), c.caption);
    if (c.pulsing) {
      EXPECT_EQ(AnimationKeys(), (std::vector<std::string>{"pulse-opacity", "pulse-radius"}));
    } else {
      EXPECT_EQ(AnimationKeys(), std::vector<std::string>{});
      EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.5f);
      EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);
    }
    view_->setPhase(Text("processing"));  // back to a still glow before the next case
  }
}

TEST_F(OverlayViewTest, PulseAnimationsAreExactlyAsDesigned) {
  view_->setPhase(Text("listening"));
  struct Case {
    const char* key;
    const char* key_path;
    double from;
    double to;
  };
  // The pulse drives the shadow: opacity from 0.45 to 1.0 and radius from 2 to 9.
  const Case cases[] = {{"pulse-opacity", "shadowOpacity", 0.45, 1.0},
                        {"pulse-radius", "shadowRadius", 2.0, 9.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CABasicAnimation* animation = Animation(c.key);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->keyPath()->view(), c.key_path);
    auto* from = dynamic_cast<NSNumber*>(animation->fromValue());
    auto* to = dynamic_cast<NSNumber*>(animation->toValue());
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_DOUBLE_EQ(from->doubleValue(), c.from);
    EXPECT_DOUBLE_EQ(to->doubleValue(), c.to);
    EXPECT_DOUBLE_EQ(animation->duration(), 1.1);
    EXPECT_TRUE(animation->autoreverses());
    // An infinite positive repeat count means the pulse never ends on its own.
    EXPECT_TRUE(std::isinf(animation->repeatCount()) && animation->repeatCount() > 0);
    ASSERT_NE(animation->timingFunction(), nullptr);
    // Control points 1 and 2 are the curve's inner points; (0.42, 0) and (0.58, 1) are those of
    // the standard ease-in-ease-out timing.
    float first[2] = {}, second[2] = {};
    animation->timingFunction()->getControlPointAtIndex(1, first);
    animation->timingFunction()->getControlPointAtIndex(2, second);
    EXPECT_EQ((std::vector<float>{first[0], first[1], second[0], second[1]}),
              (std::vector<float>{0.42f, 0.0f, 0.58f, 1.0f}))
        << "ease in and out";
  }
  // Added together, the two start when their transaction commits, exactly in step; the layer's
  // own values are untouched.
  EXPECT_EQ(Animation("pulse-opacity")->beginTime(), 0);
  CATransaction::flush();
  EXPECT_GT(Animation("pulse-opacity")->beginTime(), 0);
  EXPECT_EQ(Animation("pulse-opacity")->beginTime(), Animation("pulse-radius")->beginTime());
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.85f);
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);
  // With a 1.1 duration and autoreverse, the radius peaks at 9 one duration after its start, and
  // the opacity is back at its 0.45 start after a full cycle of 2.2.
  const CFTimeInterval radius_start = Animation("pulse-radius")->beginTime();
  const CFTimeInterval opacity_start = Animation("pulse-opacity")->beginTime();
  EXPECT_NEAR(dot_->presentationValueForKeyPath("shadowRadius", radius_start + 1.1).value(), 9.0,
              1e-9);
  EXPECT_NEAR(dot_->presentationValueForKeyPath("shadowOpacity", opacity_start + 2.2).value(), 0.45,
              1e-9);
}

TEST_F(OverlayViewTest, ProcessingBeforeAnyListeningStillSetsTheStillGlow) {
  view_->setPhase(Text("processing"));
  EXPECT_EQ(Caption(), kTranscribing);
  EXPECT_EQ(AnimationKeys(), std::vector<std::string>{});
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.5f);
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);
}

TEST_F(OverlayViewTest, ListeningTwiceRestartsTheTwoAnimationsWithoutStacking) {
  view_->setPhase(Text("listening"));
  CATransaction::flush();
  // Kept alive here so that the new animations cannot take their addresses.
  CAAnimation* first_opacity = NSRetain<CAAnimation>(Animation("pulse-opacity"));
  CAAnimation* first_radius = NSRetain<CAAnimation>(Animation("pulse-radius"));
  view_->setPhase(Text("listening"));
  EXPECT_EQ(AnimationKeys(), (std::vector<std::string>{"pulse-opacity", "pulse-radius"}));
  // A second listening call replaces both animations with new objects under the same two keys
  // rather than adding more.
  EXPECT_NE(Animation("pulse-opacity"), first_opacity);
  EXPECT_NE(Animation("pulse-radius"), first_radius);
  CATransaction::flush();
  // The replacements start no earlier than the animations they replaced.
  EXPECT_GE(Animation("pulse-opacity")->beginTime(), first_opacity->beginTime());
  EXPECT_GE(Animation("pulse-radius")->beginTime(), first_radius->beginTime());
  first_opacity->release();
  first_radius->release();
}

TEST_F(OverlayViewTest, ProcessingAfterListeningStopsThePulseAndShowsTheStillGlow) {
  view_->setPhase(Text("listening"));
  view_->setPhase(Text("processing"));
  EXPECT_EQ(AnimationKeys(), std::vector<std::string>{});
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.5f);
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);
  // Listening again leaves the still glow's values beneath the pulse.
  view_->setPhase(Text("listening"));
  // The pulse changes only presented values, so the model value is still the 0.5 that the still
  // glow set.
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.5f);
  EXPECT_EQ(AnimationKeys().size(), 2u);
}

// While listening, the microphone's level takes the pulse's place: the glow is set from it, from
// the first level until the phase is set again. Transcribing ignores levels, and so does a view
// not listening yet.
TEST_F(OverlayViewTest, TheGlowFollowsTheInputLevelWhileListening) {
  view_->setInputLevel(0.9f);
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0) << "not listening: the created glow stays";

  view_->setPhase(Text("listening"));
  struct Case {
    float level;
    float opacity;
    double radius;
  };
  // Levels map linearly and stop at 1: opacity = 0.45 + 0.55 × level and radius = 2 + 10 × level,
  // so 0.5 gives 0.725 and 7, and 7.0 gives the same as 1.0.
  for (const Case& c : {Case{0.0f, 0.45f, 2.0}, Case{0.5f, 0.725f, 7.0}, Case{1.0f, 1.0f, 12.0},
                        Case{7.0f, 1.0f, 12.0}}) {
    SCOPED_TRACE(c.level);
    view_->setInputLevel(c.level);
    // Any level while listening removes both pulse animations.
    EXPECT_EQ(AnimationKeys(), std::vector<std::string>{}) << "no pulse under the level";
    EXPECT_FLOAT_EQ(dot_->shadowOpacity(), c.opacity);
    EXPECT_DOUBLE_EQ(dot_->shadowRadius(), c.radius);
  }
  view_->setInputLevel(std::nanf(""));
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 12.0) << "a level that is no number changes nothing";

  // Processing restores the still glow, and levels after it change nothing.
  view_->setPhase(Text("processing"));
  view_->setInputLevel(0.2f);
  EXPECT_FLOAT_EQ(dot_->shadowOpacity(), 0.5f);
  EXPECT_DOUBLE_EQ(dot_->shadowRadius(), 4.0);

  view_->setPhase(Text("listening"));
  EXPECT_EQ(AnimationKeys().size(), 2u) << "a new dictation pulses until levels come";
}

TEST_F(OverlayViewTest, TheCaptionKeepsItsFrameWhenItsTextChanges) {
  // setPhase changes only the text; the frame fitted at creation (x 32, width 102) serves both
  // captions.
  const CGRect fitted = label_->frame();
  view_->setPhase(Text("processing"));
  EXPECT_EQ(Caption(), kTranscribing);
  EXPECT_EQ(label_->frame(), fitted);
  view_->setPhase(Text("listening"));
  EXPECT_EQ(label_->frame(), fitted);
  EXPECT_EQ(label_->frame().origin.x, 32);
  EXPECT_EQ(label_->frame().size.width, 102);
}

TEST_F(OverlayViewTest, TheCaptionLiesAboveTheDotInTheLayerTree) {
  NSArray* sublayers = view_->layer()->sublayers();
  // Exactly two sublayers, the dot and then the label's layer, so the caption is drawn over the
  // glow.
  ASSERT_EQ(sublayers->count(), 2u);
  EXPECT_EQ(sublayers->objectAtIndex(0), dot_);
  EXPECT_EQ(sublayers->objectAtIndex(1), label_->layer());
}

using OverlayPanelTest = PoolTest;

TEST_F(OverlayPanelTest, NeverBecomesKeyOrMainWhateverItsStyle) {
  // Titled and resizable styles would otherwise let a window take key and main, so these cases
  // show the panel refuses both whatever the style, even after being ordered front.
  const NSWindowStyleMask styles[] = {
      NSWindowStyleMaskNonactivatingPanel, NSWindowStyleMaskBorderless,
      NSWindowStyleMaskTitled | NSWindowStyleMaskResizable,
      NSWindowStyleMaskTitled | NSWindowStyleMaskNonactivatingPanel};
  for (NSWindowStyleMask style : styles) {
    auto* panel = NSAutorelease(static_cast<RecordingOverlayPanel*>(
        (new RecordingOverlayPanel())
            ->initWithContentRect(CGRectMake(0, 0, 148, 36), style, NSBackingStoreBuffered, NO,
                                  nullptr)));
    EXPECT_FALSE(panel->canBecomeKeyWindow()) << "style " << style;
    EXPECT_FALSE(panel->canBecomeMainWindow()) << "style " << style;
    panel->orderFrontRegardless();
    EXPECT_FALSE(panel->isKeyWindow()) << "style " << style;
    EXPECT_FALSE(panel->isMainWindow()) << "style " << style;
    // Ordered out so that each style is checked with no earlier panel on screen.
    panel->orderOut(nullptr);
  }
}

}  // namespace
