// Accessibility services: whether this process is trusted to control the computer, which the user
// grants in the system's privacy settings (Accessibility). Keyboard events an untrusted process
// posts are dropped (CoreGraphics/CGEvent.h).
//
// Threads: any thread.
#ifndef STANDIN_INCLUDE_HISERVICES_AXUIELEMENT_H_
#define STANDIN_INCLUDE_HISERVICES_AXUIELEMENT_H_

#include "CoreFoundation/CoreFoundation.h"

extern "C" {

// Whether the user has trusted this process for accessibility: true only while the permission is
// granted; it can change at any time as the user changes the setting.
Boolean AXIsProcessTrusted(void);

}  // extern "C"

#endif  // STANDIN_INCLUDE_HISERVICES_AXUIELEMENT_H_
