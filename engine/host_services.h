// The services the host runtime offers the library behind its call-out function. It serves
// SystemPermissionsService from the simulated system's privacy settings, and MicrophoneService
// (whether there is a microphone, and whether recording is allowed) beside it, and rejects every
// other call with a text that names it. Answers come at once, or later from a worker thread for a
// permission request that waits for the user, as a real host's would.
#ifndef ENGINE_HOST_SERVICES_H_
#define ENGINE_HOST_SERVICES_H_

#include <cstddef>
#include <cstdint>

#include "client_library.h"

namespace engine {

// The call-out function the engine installs with set_host_invoke. Any thread.
void HostInvoke(uint64_t id, const char* service, const char* method, const char* data, size_t len,
                ReplyFn reply, RejectFn reject);

// Makes the permissions service answer for the microphone from the system's audio capture sources
// instead of the simulated privacy settings: granted while `has_capture_source` says one exists,
// denied otherwise (MicrophoneService then says no input is found); requesting it or opening its
// settings answers at once and changes nothing, as there is no per-application microphone
// permission to ask for. `has_capture_source` may be called on any thread. Call before the call-out
// is installed.
void ServeMicrophoneFromCaptureSources(bool (*has_capture_source)());

// Waits until every answer the host promised for later has been given.
void FinishPendingHostAnswers();

}  // namespace engine

#endif  // ENGINE_HOST_SERVICES_H_
