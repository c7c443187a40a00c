// The application services umbrella: event posting (CoreGraphics) and accessibility trust
// (HIServices).
#ifndef STANDIN_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
#define STANDIN_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_

#include "CoreGraphics/CoreGraphics.h"
#include "HIServices/AXUIElement.h"

#endif  // STANDIN_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
