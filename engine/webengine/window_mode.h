// The engine's window mode: a QApplication whose event loop is the process's main run loop (it runs
// the main dispatch queue's tasks), one window showing the bundled page in Qt WebEngine with the
// page bridge, and libkezmora_client loaded and started behind it.
//
// Without a session script the window stays until it is closed (exit status 0). With one, the
// session runs on a thread of its own once the page has connected, with the directives of
// page_directives.h as well, and the application ends with it: 0 when every line succeeded, 1
// otherwise.
//
// Threads: the process's main thread, which it keeps until the application ends.
#ifndef ENGINE_WEBENGINE_WINDOW_MODE_H_
#define ENGINE_WEBENGINE_WINDOW_MODE_H_

#include "command_line.h"
#include "webengine/application_shell.h"

namespace engine {

// Runs the window with the options the command line gave, on `desktop`; `argc` and `argv` go to the
// QApplication. Returns the process's exit status.
int RunWindowMode(const LaunchOptions& options, const WindowDesktop& desktop, int argc,
                  char** argv);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_WINDOW_MODE_H_
