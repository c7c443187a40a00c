// The page's calls while the library (or the host's own permissions service) holds them: each gets
// a fresh library-side id and the function that takes its one answer. The library's answer
// functions are plain function pointers with nothing but the id, so the ids lead back to the
// waiting call through this process-wide table.
//
// Threads: every function may be called from any thread; no lock is held while an answer runs.
#ifndef ENGINE_WEBENGINE_BRIDGE_CALLS_H_
#define ENGINE_WEBENGINE_BRIDGE_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

// Takes a call's one answer: true with the response bytes, or false with the rejection text.
using BridgeAnswer = std::function<void(bool replied, std::string payload)>;

// Records a call waiting for `answer` and returns its id (1, 2, 3, ...).
uint64_t StartBridgeCall(BridgeAnswer answer);

// The answer functions to pass with the id: the first answer for a waiting id runs its function
// once and forgets it; answers for other ids are ignored. A null text is the empty text.
void ReplyToBridgeCall(uint64_t id, const char* data, size_t len);
void RejectBridgeCall(uint64_t id, const char* error);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_BRIDGE_CALLS_H_
