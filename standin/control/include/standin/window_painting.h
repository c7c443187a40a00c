// Drawing this process's windows somewhere other than the simulated screen: a desktop backend that
// shows a window for real (desktops/desktop_backend.h) paints its content with the same painter the
// screenshots use (standin/screenshot.h), so both show the same picture.
//
// Threads: main thread only (windows and views live there); a call from another thread ends the
// process.
#ifndef STANDIN_INCLUDE_STANDIN_WINDOW_PAINTING_H_
#define STANDIN_INCLUDE_STANDIN_WINDOW_PAINTING_H_

#include <vector>

#include "AppKit/NSWindow.h"
#include "QuartzCore/CABase.h"

struct _cairo;  // cairo_t

namespace standin {

// Paints `window` (background, content view's drawing, layers, subviews; no shadow) onto `cr`,
// whose user space is the window's own in points with the origin at its top left and y growing
// downwards, as window systems other than the platform's lay out a window. Animated layer
// properties are drawn as they are at media time `time`.
void PaintWindowContent(NSWindow* window, _cairo* cr, CFTimeInterval time);

// Whether any layer of the window's content has an animation running, so that its picture changes
// with time.
bool WindowHasAnimations(NSWindow* window);

// The values the window's running animations give their properties at media time `time`, layer by
// layer in drawing order: two moments with the same values show the same picture, as long as
// nothing else about the window changed in between.
std::vector<double> AnimatedValues(NSWindow* window, CFTimeInterval time);

}  // namespace standin

#endif  // STANDIN_INCLUDE_STANDIN_WINDOW_PAINTING_H_
