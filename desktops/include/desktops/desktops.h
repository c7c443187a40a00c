// The desktops a process can act on, picked by name from one list, as the launcher's --desktop
// option and the tests pick them: "simulated" (the platform's own, always there) and "x11" (the
// real X11 desktop of $DISPLAY, where it is built). Each fills the same backend interface
// (desktops/desktop_backend.h); nothing else in the process asks which one it is.
//
// Threads: InstallDesktop on the main thread, before other threads use the platform.
#ifndef DESKTOPS_DESKTOPS_H_
#define DESKTOPS_DESKTOPS_H_

#include <span>
#include <string>
#include <string_view>

namespace desktops {

// One desktop of the list.
struct Desktop {
  // As --desktop and ONDREL_DESKTOP name it.
  std::string_view name;
  // Makes it the platform's desktop for the rest of the process; false with the reason in `*error`.
  bool (*install)(std::string* error);
};

// The desktops this build offers, the simulated one first.
std::span<const Desktop> AvailableDesktops();

// Installs the desktop named `name`. False with a sentence in `*error` when this build has none of
// that name, or it cannot be used (no display, no window manager).
bool InstallDesktop(std::string_view name, std::string* error);

}  // namespace desktops

#endif  // DESKTOPS_DESKTOPS_H_
