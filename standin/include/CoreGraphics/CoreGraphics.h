// The stand-in Core Graphics framework.
#ifndef STANDIN_INCLUDE_COREGRAPHICS_COREGRAPHICS_H_
#define STANDIN_INCLUDE_COREGRAPHICS_COREGRAPHICS_H_

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGEvent.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGPath.h"

#endif  // STANDIN_INCLUDE_COREGRAPHICS_COREGRAPHICS_H_
