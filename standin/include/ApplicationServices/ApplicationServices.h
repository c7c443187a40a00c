// The application services umbrella: event posting (CoreGraphics) and accessibility trust
// (HIServices).
#ifndef PLATFORM_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
#define PLATFORM_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_

#include "CoreGraphics/CoreGraphics.h"
#include "HIServices/AXUIElement.h"

#endif  // PLATFORM_INCLUDE_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
