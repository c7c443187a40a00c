/*
 * A layer that fills a path; its fill colour starts as opaque sRGB black.
 */
#include <QuartzCore/CAShapeLayer.h>

CAShapeLayer* CAShapeLayer::layer() { return NSAutorelease(new CAShapeLayer()); }

CAShapeLayer::CAShapeLayer()
    : fill_color_(objc::StrongRef<CGColor>::Adopt(CGColorCreateSRGB(0, 0, 0, 1))) {}

CAShapeLayer::~CAShapeLayer() = default;

void CAShapeLayer::setPath(CGPathRef path) { path_ = path; }

void CAShapeLayer::setFillColor(CGColorRef color) { fill_color_ = color; }
