/*
 * Lists the desktops this build offers and installs one by name. The X11 entry exists only when
 * ONDREL_X11_DESKTOP is defined. The simulated entry succeeds without doing anything, because its
 * backend is already the default.
 */
#include "desktops/desktops.h"

#if defined(ONDREL_X11_DESKTOP)
#include "x11backend/x11_desktop_backend.h"
#endif

namespace desktops {
namespace {

// The simulated desktop is installed from the start.
bool KeepSimulatedDesktop(std::string* /*error*/) { return true; }

#if defined(ONDREL_X11_DESKTOP)
bool InstallX11Desktop(std::string* error) {
  if (x11backend::InstallX11DesktopBackend(nullptr, error)) return true;
  *error = "cannot use the X11 desktop: " + *error;
  return false;
}
#endif

constexpr Desktop kDesktops[] = {
    {"simulated", &KeepSimulatedDesktop},
#if defined(ONDREL_X11_DESKTOP)
    {"x11", &InstallX11Desktop},
#endif
};

}  // namespace

std::span<const Desktop> AvailableDesktops() { return kDesktops; }

bool InstallDesktop(std::string_view name, std::string* error) {
  for (const Desktop& desktop : kDesktops) {
    // The first entry whose name matches decides, and its install result and error are returned as
    // they are.
    if (desktop.name == name) return desktop.install(error);
  }
  *error = "this build of Ondrel has no '" + std::string(name) + "' desktop";
  return false;
}

}  // namespace desktops
