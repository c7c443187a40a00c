// The run's diagnostics log: where the engine's own messages (Qt's and Chromium's) and the standard
// error of the programs a session starts go, so that a successful run shows the user only what they
// need. Ondrel's own messages to the user stay on standard error.
//
// Threads: OpenDiagnosticsLog on the main thread before any other thread starts; the rest from any
// thread once it has returned.
#ifndef ENGINE_DIAGNOSTICS_LOG_H_
#define ENGINE_DIAGNOSTICS_LOG_H_

#include <string>
#include <string_view>

namespace engine {

// Where the log goes: "ondrel.log" in `output_dir`, or, without one, in $XDG_STATE_HOME/ondrel
// (~/.local/state/ondrel).
std::string DiagnosticsLogPath(const std::string& output_dir);

// Opens (and empties) the log at `path`, creating its folder. False with `error` set when it
// cannot; diagnostics then go to standard error as before.
bool OpenDiagnosticsLog(const std::string& path, std::string* error);

// The log's descriptor for a child's standard error, or -1 (inherit standard error) when no log is
// open. It stays open until the process ends.
int DiagnosticsLogDescriptor();

// Appends `text` and a newline to the log, or to standard error when no log is open.
void WriteDiagnostic(std::string_view text);

}  // namespace engine

#endif  // ENGINE_DIAGNOSTICS_LOG_H_
