// The stand-in AppKit framework.
#ifndef STANDIN_INCLUDE_APPKIT_APPKIT_H_
#define STANDIN_INCLUDE_APPKIT_APPKIT_H_

#include "AppKit/NSBezierPath.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSPanel.h"
#include "AppKit/NSRunningApplication.h"
#include "AppKit/NSScreen.h"
#include "AppKit/NSTextField.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "AppKit/NSWorkspace.h"
#include "Foundation/Foundation.h"

#endif  // STANDIN_INCLUDE_APPKIT_APPKIT_H_
