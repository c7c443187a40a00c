// The end of the backend's X server: a connection the server closed (it ended, or it dropped this
// client) is reported once to the platform as the loss of the desktop, which ends the run, instead
// of failing every call with a message of its own.
//
// Threads: any.
#ifndef X11BACKEND_LOST_CONNECTION_H_
#define X11BACKEND_LOST_CONNECTION_H_

#include <string>

#include "x11desktop/connection.h"

namespace x11backend {

// Reports the desktop lost when `connection` is broken; whether it is. `display` names the server
// (empty: $DISPLAY).
bool ReportIfLost(const x11desktop::Connection& connection, const std::string& display);

// The sentence a lost connection to `display` is reported with.
std::string LostConnectionText(const std::string& display);

}  // namespace x11backend

#endif  // X11BACKEND_LOST_CONNECTION_H_
