// The stand-in Core Animation framework.
#ifndef STANDIN_INCLUDE_QUARTZCORE_QUARTZCORE_H_
#define STANDIN_INCLUDE_QUARTZCORE_QUARTZCORE_H_

#include "QuartzCore/CAAnimation.h"
#include "QuartzCore/CABase.h"
#include "QuartzCore/CALayer.h"
#include "QuartzCore/CAMediaTimingFunction.h"
#include "QuartzCore/CAShapeLayer.h"
#include "QuartzCore/CATransaction.h"

#endif  // STANDIN_INCLUDE_QUARTZCORE_QUARTZCORE_H_
