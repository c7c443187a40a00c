// The platform's desktop on a real X11 server: once installed, the platform calls the system's code
// makes act on the X display instead of the simulated desktop.
//
//   CGEventPost                 a key-down of V with Command becomes Control+V through XTEST, sent
//                               with exactly the modifiers asked for (Command as Control)
//   frontmostApplication        the EWMH active window's application
//   runningApplications...      the applications with managed windows whose id (the GTK
//                               application id or desktop-file id) is the bundle identifier
//   activateWithOptions:        activates the application's topmost window through the window
//                               manager and waits until it is active
//   panels ordered on screen    a click-through, unfocusable override-redirect window at the bottom
//                               centre of the primary monitor's work area, painted by the
//                               platform's painter, its animations at 60 frames a second by a
//                               main-queue timer
//   NSScreen                    the RandR primary monitor and its work area, in points
//
// X11 is not trusted per process as the platform's accessibility is, so installing the backend also
// grants the process the accessibility permission.
//
// Threads: InstallX11DesktopBackend on the main thread, before other threads use the platform.
#ifndef X11BACKEND_X11_DESKTOP_BACKEND_H_
#define X11BACKEND_X11_DESKTOP_BACKEND_H_

#include <string>

namespace x11backend {

// Connects to `display` (nullptr: $DISPLAY), arranges the platform's screens and installs the
// backend for the rest of the process. False with the reason in `*error` when there is no display,
// no window manager or an extension is missing.
bool InstallX11DesktopBackend(const char* display, std::string* error);

}  // namespace x11backend

#endif  // X11BACKEND_X11_DESKTOP_BACKEND_H_
