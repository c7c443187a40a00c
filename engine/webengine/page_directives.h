// The session directives of the window mode, which drive and observe the window from a session
// script: `page <file.js>` runs the file's JavaScript in the page as the body of an async function
// and prints what it returns as JSON; `window-screenshot <file.png>` saves a picture of the window;
// and `bridge` prints what the host has seen of the page's calls.
//
// Threads: added on the main thread before the session starts; they run on the session's thread
// and do their window work on the main thread.
#ifndef ENGINE_WEBENGINE_PAGE_DIRECTIVES_H_
#define ENGINE_WEBENGINE_PAGE_DIRECTIVES_H_

#include <QWidget>
#include <string>

#include "webengine/host_object.h"
#include "webengine/page_guard.h"

namespace engine {

// Adds the directives for `window`, its page and host object, which outlive every session.
// Relative picture paths are taken in `output_dir` (the working directory when empty).
void AddPageDirectives(QWidget* window, GuardedPage* page, OndrelHost* host,
                       std::string output_dir);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PAGE_DIRECTIVES_H_
