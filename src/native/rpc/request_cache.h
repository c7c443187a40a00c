// kz::rpc::RequestCache: the request messages that inbound calls decode into, kept by each thread
// for its next call of the same request type, so that a thread answering calls one after another
// allocates no request message after its first. Decoding clears a message before it fills it, and
// clearing keeps the storage of its strings, so a recycled request decodes without allocating as
// long as its fields fit what an earlier request of the thread held.
//
// Cost: a kept message is taken and given back with a few loads and stores of thread-local data.
// Making and freeing the message per call instead costs an inbound empty call one allocation and
// 227 more instructions (820 against 593, bench/run --instructions), a small one three allocations
// and 567 more (1,944 against 1,377), which puts both above their floors' targets.
//
// Each request type gets a slot, the same in every thread, the first time a service with a method
// taking it is registered; the first kSlots types get one, later ones are made and freed per call.
// A thread keeps at most one message per slot: a nested call of the same type, or a message a
// completion handle took out of its method (and frees itself), leaves the slot to be filled again.
//
// Threads: each thread touches only its own InboundThread; slots are assigned under a lock of their
// own. The messages a thread keeps are freed when it ends.
#ifndef SRC_NATIVE_RPC_REQUEST_CACHE_H_
#define SRC_NATIVE_RPC_REQUEST_CACHE_H_

#include <google/protobuf/message.h>

#include <cstddef>
#include <utility>

namespace kz::rpc {

class InboundRequestScope;

// What one thread keeps for the inbound calls it dispatches: its recycled request messages by slot,
// and the innermost call it is dispatching. Trivially destructible, so reaching it costs no check
// of a thread-exit destructor; RequestCache's reclaimer frees the messages. An inbound call finds
// it once (RequestCache::ThisThread) and passes it on.
struct InboundThread {
  static constexpr size_t kSlots = 16;
  // Whether the thread's reclaimer is armed (kKept), not yet (kNone), or has run (kReclaimed).
  enum class State : unsigned char { kNone, kKept, kReclaimed };

  google::protobuf::Message* messages[kSlots] = {};
  State state = State::kNone;
  InboundRequestScope* scope = nullptr;
};

class RequestCache {
 public:
  static constexpr size_t kSlots = InboundThread::kSlots;
  // The slot of a request type that has none: its messages are made and freed per call.
  static constexpr size_t kNoSlot = kSlots;

  // The slot of `prototype`'s type, assigned on its first use; kNoSlot once all are taken. Called
  // when a service is registered, not per call.
  static size_t SlotFor(const google::protobuf::Message* prototype);

  // The calling thread's state.
  static InboundThread& ThisThread() { return this_thread_; }

  // A message of `prototype`'s type with unspecified contents: `thread`'s kept one for `slot`, or a
  // new one. The caller decodes into it (which clears it first) and owns it until it gives it back.
  static google::protobuf::Message* Take(InboundThread& thread, size_t slot,
                                         const google::protobuf::Message& prototype) {
    if (slot < kSlots) {
      if (google::protobuf::Message* kept = std::exchange(thread.messages[slot], nullptr)) {
        return kept;
      }
    }
    return prototype.New();
  }

  // Keeps `message` (taken for `slot`) for `thread`'s next call of its type, or frees it when the
  // thread keeps one already or is ending. `thread` is the calling thread's.
  static void Give(InboundThread& thread, size_t slot,
                   google::protobuf::Message* message) noexcept {
    if (slot < kSlots && thread.messages[slot] == nullptr &&
        thread.state == InboundThread::State::kKept) {
      thread.messages[slot] = message;
      return;
    }
    Keep(thread, slot, message);
  }

 private:
  // Frees this thread's messages when the thread ends.
  struct Reclaimer {
    bool armed = false;
    ~Reclaimer();
  };

  // Give's rare path: the thread's first message (which arms the reclaimer), a slot that is taken,
  // or a thread past its reclaimer.
  static void Keep(InboundThread& thread, size_t slot, google::protobuf::Message* message) noexcept;

  static inline thread_local InboundThread this_thread_;
  static thread_local Reclaimer reclaimer_;
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_REQUEST_CACHE_H_
