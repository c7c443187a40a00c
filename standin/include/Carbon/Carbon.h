// The stand-in Carbon umbrella: only the HIToolbox virtual key codes.
#ifndef STANDIN_INCLUDE_CARBON_CARBON_H_
#define STANDIN_INCLUDE_CARBON_CARBON_H_

#include "HIToolbox/Events.h"

#endif  // STANDIN_INCLUDE_CARBON_CARBON_H_
