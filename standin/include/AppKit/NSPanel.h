// NSPanel: an auxiliary window, such as a palette or an indicator. Unlike a window, a panel hides
// when its application stops being active (hidesOnDeactivate is YES) and never becomes the main
// window.
#ifndef STANDIN_INCLUDE_APPKIT_NSPANEL_H_
#define STANDIN_INCLUDE_APPKIT_NSPANEL_H_

#include "AppKit/NSWindow.h"

class NSPanel : public NSWindow {
 public:
  NSPanel() { hides_on_deactivate_ = YES; }

  // Always NO: a panel serves the main window, it is never one.
  BOOL canBecomeMainWindow() const override { return NO; }
};

#endif  // STANDIN_INCLUDE_APPKIT_NSPANEL_H_
