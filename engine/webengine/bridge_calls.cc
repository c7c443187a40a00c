/*
 * Keeps the callbacks of bridge calls that await an answer in a process-wide map keyed by
 * increasing ids. StartBridgeCall stores a callback and returns its id. ReplyToBridgeCall or
 * RejectBridgeCall remove it under the mutex and invoke it after the lock is released. So each id
 * is answered at most once, and an unknown or repeated id does nothing.
 */
#include "webengine/bridge_calls.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace engine {
namespace {

struct WaitingCalls {
  std::mutex mutex;
  // Starts at 1, so no call is ever given id 0.
  uint64_t next_id = 1;                                // Guarded by mutex.
  std::unordered_map<uint64_t, BridgeAnswer> answers;  // Guarded by mutex.
};

// Never destroyed: answers may still arrive from other threads while the process exits.
WaitingCalls& Calls() {
  static auto* calls = new WaitingCalls();
  return *calls;
}

BridgeAnswer TakeAnswer(uint64_t id) {
  WaitingCalls& calls = Calls();
  std::lock_guard lock(calls.mutex);
  auto found = calls.answers.find(id);
  if (found == calls.answers.end()) return {};
  BridgeAnswer answer = std::move(found->second);
  calls.answers.erase(found);
  return answer;
}

}  // namespace

uint64_t StartBridgeCall(BridgeAnswer answer) {
  WaitingCalls& calls = Calls();
  std::lock_guard lock(calls.mutex);
  const uint64_t id = calls.next_id++;
  calls.answers.emplace(id, std::move(answer));
  return id;
}

void ReplyToBridgeCall(uint64_t id, const char* data, size_t len) {
  if (BridgeAnswer answer = TakeAnswer(id)) {
    // A null data pointer answers with an empty text, whatever len says.
    answer(true, data == nullptr ? std::string() : std::string(data, len));
  }
}

void RejectBridgeCall(uint64_t id, const char* error) {
  if (BridgeAnswer answer = TakeAnswer(id)) answer(false, error == nullptr ? "" : error);
}

}  // namespace engine
