#include "desktop_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "desktops/desktop_backend.h"
#include "desktops/desktops.h"
#if defined(ONDREL_X11_DESKTOP)
#include "x11/x11_directives.h"
#endif

namespace engine {
namespace {

constexpr int kExitUnavailable = 69;

// Runs on whichever thread found out, while others may be in the middle of their work: the line
// goes out in one write and the process ends without running destructors under their feet. The
// transcript is written line by line already, and the programs a session started end with the
// server.
[[noreturn]] void EndForTheLostDesktop(const std::string& reason) {
  const std::string line = "ondrel: " + reason + "; Ondrel ends.\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(kExitUnavailable);
}

}  // namespace

int ChooseDesktop(const std::string& desktop) {
  desktops::SetDesktopLostHandler(&EndForTheLostDesktop);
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
