// Points, sizes and rectangles in screen coordinates (origin bottom left, y growing upwards).
#ifndef STANDIN_INCLUDE_COREGRAPHICS_CGGEOMETRY_H_
#define STANDIN_INCLUDE_COREGRAPHICS_CGGEOMETRY_H_

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

// With a positive size, origin is the bottom-left corner in these y-up coordinates.
struct CGRect {
  CGPoint origin;
  CGSize size;
  // Equality compares every field exactly as doubles, so rectangles that differ only by rounding
  // error are unequal.
  bool operator==(const CGRect&) const = default;
};

inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};

// The last two arguments are a size, not a far corner: CGRectMake(10, 20, 30, 40) spans x 10 to 40
// and y 20 to 60.
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}

#endif  // STANDIN_INCLUDE_COREGRAPHICS_CGGEOMETRY_H_
