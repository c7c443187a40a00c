#include "desktop_choice.h"

#include <iostream>
#include <string>

#include "desktops/desktops.h"
#if defined(ONDREL_X11_DESKTOP)
#include "x11/x11_directives.h"
#endif

namespace engine {
namespace {

constexpr int kExitUnavailable = 69;

}  // namespace

int ChooseDesktop(const std::string& desktop) {
  std::string error;
  if (!desktops::InstallDesktop(desktop, &error)) {
    std::cerr << "ondrel: " << error << "\n";
    return kExitUnavailable;
  }
#if defined(ONDREL_X11_DESKTOP)
  if (desktop == "x11") AddX11Directives();
#endif
  return 0;
}

}  // namespace engine
