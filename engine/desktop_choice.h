// Which desktop the process works on, chosen once as it starts: the simulated desktop (the default)
// or the real X11 desktop of $DISPLAY (command_line.h: `--desktop`, or ONDREL_DESKTOP).
#ifndef ENGINE_DESKTOP_CHOICE_H_
#define ENGINE_DESKTOP_CHOICE_H_

#include <string>

namespace engine {

// Installs the desktop named `desktop` ("simulated" or "x11"), with its session directives. Returns
// 0 to go on, or the exit status to end with (69 when the X11 desktop is unavailable), having said
// why on standard error. Main thread, before any other thread starts.
//
// A desktop lost later (its X server ended) ends the process at once with status 69, after one
// line on standard error: a session that went on would only fail, or wait for input forever.
int ChooseDesktop(const std::string& desktop);

}  // namespace engine

#endif  // ENGINE_DESKTOP_CHOICE_H_
