/*
 * Measures and records one line of text for a text field. labelWithString builds a borderless,
 * non-editable field with no background and sizes it. sizeToFit measures the current string in the
 * current font, so the string and font must be set first. drawRect turns the string, font and
 * colour into a TextRun in the current drawing context, placing each glyph by the summed advances
 * of the glyphs before it.
 */
#include <AppKit/NSTextField.h>

#include <cmath>

#include "drawing_context.h"

namespace {

// The text cell's horizontal inset on each side.
constexpr CGFloat kTextInset = 2;

}  // namespace

NSTextField* NSTextField::labelWithString(NSString* string) {
  auto* label = new NSTextField();
  label->initWithFrame(CGRectZero);
  label->setStringValue(string);
  label->setFont(NSFont::systemFontOfSize(13));
  label->setTextColor(NSColor::colorWithRed(0, 0, 0, 0.85));
  label->editable_ = NO;
  label->selectable_ = NO;
  label->bordered_ = NO;
  label->bezeled_ = NO;
  label->draws_background_ = NO;
  // Must follow setStringValue and setFont, since it measures with them.
  label->sizeToFit();
  return NSAutorelease(label);
}

NSTextField::~NSTextField() = default;

void NSTextField::setStringValue(NSString* string) {
  // Texts are immutable: keeping a reference is keeping the value.
  if (string == nullptr) {
    // A null string is stored as an empty one, so later reads of string_value_ see a value.
    string_value_ = objc::StrongRef<NSString>::Adopt(new NSString(""));
  } else {
    string_value_ = string;
  }
}

void NSTextField::setFont(NSFont* font) { font_ = font; }

void NSTextField::setTextColor(NSColor* color) { text_color_ = color; }

void NSTextField::sizeToFit() {
  CGFloat width = 0;
  CGFloat height = 0;
  if (font_ != nullptr) {
    for (const NSFont::Glyph& glyph : font_->glyphsForString(string_value_->view())) {
      width += glyph.advance;
    }
    // Line height is ascender minus descender plus leading, rounded up: ascender 12, descender -3
    // and leading 0.5 give ceil(15.5) = 16.
    height = std::ceil(font_->ascender() - font_->descender() + font_->leading());
  }
  const CGRect old = frame();
  // Width is the rounded-up advance sum plus an inset on each side: advances 7 and 6.5 give 14 + 4
  // = 18.
  setFrame(CGRectMake(old.origin.x, old.origin.y, std::ceil(width) + 2 * kTextInset, height));
}

void NSTextField::drawRect(CGRect /*dirty_rect*/) {
  appkit::DrawingContext* context = appkit::CurrentDrawingContext();
  if (context == nullptr || font_ == nullptr || string_value_ == nullptr) return;
  standin::TextRun run;
  run.text = std::string(string_value_->view());
  run.font_file = font_->fontFile();
  run.font_size = font_->pointSize();
  run.emphasis = font_->emphasis();
  // The line box sits centred in the bounds; the baseline lies the descender's depth above its
  // bottom.
  const CGRect bounds = this->bounds();
  const CGFloat line = font_->ascender() - font_->descender();
  // Bounds height 20, ascender 12 and descender -3 give a line of 15 and a baseline at 2.5 + 3 =
  // 5.5.
  run.origin = CGPoint{kTextInset, (bounds.size.height - line) / 2 - font_->descender()};
  if (text_color_ != nullptr) {
    text_color_->getRed(&run.color.red, &run.color.green, &run.color.blue, &run.color.alpha);
  }
  CGFloat x = 0;
  for (const NSFont::Glyph& glyph : font_->glyphsForString(run.text)) {
    run.glyphs.push_back({glyph.index, x});
    x += glyph.advance;
  }
  // Text longer than the field is cut at its bounds.
  run.clip = bounds;
  context->operations.push_back(std::move(run));
}
