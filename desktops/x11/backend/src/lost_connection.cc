#include "lost_connection.h"

#include <cstdlib>

#include "desktops/desktop_backend.h"

namespace x11backend {

std::string LostConnectionText(const std::string& display) {
  const char* name = !display.empty() ? display.c_str() : std::getenv("DISPLAY");
  return std::string("the connection to the X server (display ") +
         (name != nullptr ? name : "unset") + ") was lost";
}

bool ReportIfLost(const x11desktop::Connection& connection, const std::string& display) {
  if (connection.Healthy().ok()) return false;
  desktops::ReportDesktopLost(LostConnectionText(display));
  return true;
}

}  // namespace x11backend
