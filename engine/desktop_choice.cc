#include "desktop_choice.h"

#include <iostream>
#include <string>

#if defined(ONDREL_X11_DESKTOP)
#include "x11/x11_directives.h"
#include "x11backend/x11_desktop_backend.h"
#endif

namespace engine {
namespace {

constexpr int kExitUnavailable = 69;

int UseX11Desktop() {
#if defined(ONDREL_X11_DESKTOP)
  std::string error;
  if (!x11backend::InstallX11DesktopBackend(nullptr, &error)) {
    std::cerr << "ondrel: cannot use the X11 desktop: " << error << "\n";
    return kExitUnavailable;
  }
  AddX11Directives();
  return 0;
#else
  std::cerr << "ondrel: this engine was built without the X11 desktop (ONDREL_X11)\n";
  return kExitUnavailable;
#endif
}

}  // namespace

int ChooseDesktop(const std::string& desktop) { return desktop == "x11" ? UseX11Desktop() : 0; }

}  // namespace engine
