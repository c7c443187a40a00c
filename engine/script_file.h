// Reading a session script from a file, for both the headless runner and the window mode.
#ifndef ENGINE_SCRIPT_FILE_H_
#define ENGINE_SCRIPT_FILE_H_

#include <string>

namespace engine {

// Reads the whole file at `path` into `text`; false with the system's reason in `error`. A
// directory is no script: reading it fails.
bool ReadScript(const std::string& path, std::string* text, std::string* error);

}  // namespace engine

#endif  // ENGINE_SCRIPT_FILE_H_
