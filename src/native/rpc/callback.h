// kz::rpc::Callback<T>: the once-only completion handle a service method receives with its request.
// It turns a response of type T, or an error text, into exactly one call of the host's reply or
// reject function, and rejects the call by itself when it is destroyed unanswered.
//
// The handle is move-only. A service may move it out of its method (into a task for the main queue,
// another thread, a platform completion) and answer later: the handle then keeps the decoded
// request alive, so the request pointer the method received stays valid as long as the handle. A
// moved-from handle is empty: destroying it does nothing, and answering through it is a no-op.
//
// Threads: `Complete` and `Reject` may race from different threads; exactly one of them answers.
// The handle must not be moved or destroyed while another thread is inside one of its operations.
// An answer given after the service method returned reaches the host on the answering thread.
#ifndef SRC_NATIVE_RPC_CALLBACK_H_
#define SRC_NATIVE_RPC_CALLBACK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rpc/error_texts.h"
#include "rpc/exception_text.h"
#include "rpc/inbound_request.h"
#include "rpc/service.h"

namespace kz::rpc {

template <typename T>
class Callback {
 public:
  // Made from answer functions that the handle keeps: a std::function each, or anything one can be
  // made from, which goes straight into its member.
  template <typename ReplyCallable, typename RejectCallable,
            typename = std::enable_if_t<std::is_constructible_v<ReplyFunction, ReplyCallable&&> &&
                                        std::is_constructible_v<RejectFunction, RejectCallable&&>>>
  Callback(uint64_t call_id, ReplyCallable&& reply_fn, RejectCallable&& reject_fn)
      : id(call_id),
        reply(std::forward<ReplyCallable>(reply_fn)),
        reject(std::forward<RejectCallable>(reject_fn)),
        pending(true) {}

  // Made by the generated CallMethod, directly as the service method's argument, from the answer
  // functions CallMethod received. The handle uses them where they are, since they outlive it: it
  // is destroyed before CallMethod returns. A move out of it moves them into the new handle.
  static Callback ForCallMethod(uint64_t call_id, ReplyFunction& reply_fn,
                                RejectFunction& reject_fn) {
    return Callback(call_id, &reply_fn, &reject_fn);
  }

  // Takes over the call of `other`, which is left empty (answered, with no answer functions). The
  // first move out of the handle a method received takes the call's decoded request along: at once
  // on the method's thread; from another thread, through a share that the method's handle fills
  // when it ends, on the method's thread, before the transport could reuse the request.
  Callback(Callback&& other) noexcept
      : id(other.id),
        reply(std::move(*other.reply_in_use)),
        reject(std::move(*other.reject_in_use)),
        pending(other.pending.exchange(false, std::memory_order_acq_rel)),
        request(std::move(other.request)),
        handed_over(other.moved ? std::move(other.handed_over) : nullptr),
        moved(true) {
    if (other.moved || other.request_left_behind) return;
    other.request_left_behind = true;
    request = TakeInboundRequest(id);
    if (request != nullptr) return;
    // Not on the method's thread, or not made for an inbound call: the method's handle hands the
    // request over when it ends. Without memory for the share it keeps the request from reuse.
    try {
      handed_over = std::make_shared<std::unique_ptr<const google::protobuf::Message>>();
    } catch (...) {
    }
    other.handed_over = handed_over;
    other.hand_over = true;
  }

  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  Callback& operator=(Callback&&) = delete;

  ~Callback() {
    AutoCancelIfPending();
    if (hand_over) {
      std::unique_ptr<const google::protobuf::Message> taken = TakeInboundRequest(id);
      if (handed_over != nullptr) {
        *handed_over = std::move(taken);
      } else {
        taken.release();  // never freed rather than reused while a handle may read it
      }
    }
  }

  // Answers the call with `response`, unless it was answered already. Use as
  // `std::move(callback).Complete(response)`.
  void Complete(T response) && {
    if (!TakeAnswer()) return;
    // The host's function runs without the lock: it may re-enter the library.
    const size_t size = response.ByteSizeLong();
    if (size == 0) {
      // An empty encoding has nothing to write (an empty message, or one of default values); the
      // host still gets a pointer it may read zero bytes from.
      static constexpr char kNoBytes[1] = {};
      (*reply_in_use)(id, kNoBytes, 0);
      return;
    }
    if (size <= kStackResponseBytes) {
      // The usual small response is encoded on the stack, with no string to build and free.
      uint8_t bytes[kStackResponseBytes];
      response.SerializeWithCachedSizesToArray(bytes);
      (*reply_in_use)(id, reinterpret_cast<const char*>(bytes), size);
      return;
    }
    std::string bytes;
    try {
      bytes = response.SerializeAsString();
    } catch (...) {
      // This operation took the answer, so it still owes one: the reject function says why.
      char text[kExceptionTextBytes];
      (*reject_in_use)(id, CurrentExceptionText(text));
      return;
    }
    (*reply_in_use)(id, bytes.data(), bytes.size());
  }

  // Rejects the call with `error`, unless it was answered already. Use as
  // `std::move(callback).Reject(text)`.
  void Reject(std::string error) && {
    if (!TakeAnswer()) return;
    (*reject_in_use)(id, error.c_str());
  }

  // A handle answers once: these overloads turn an answer through an lvalue into a compile error.
  void Complete(T /*response*/) & {
    static_assert(!sizeof(*this),
                  "Callback answers once: call it as std::move(callback).Complete(response).");
  }
  void Reject(std::string /*error*/) & {
    static_assert(!sizeof(*this),
                  "Callback answers once: call it as std::move(callback).Reject(text).");
  }

  // Rejects the call with the cancellation text if nobody answered it. Run by the destructor. A
  // handle destroyed while an exception unwinds the service method says so instead.
  void AutoCancelIfPending() {
    // An answered or empty handle stays so, so once `pending` reads false there is nothing to take:
    // the usual end of a handle whose method answered writes nothing.
    if (!pending.load(std::memory_order_acquire) || !*reject_in_use) return;
    if (!TakeAnswer()) return;
    (*reject_in_use)(id, std::uncaught_exceptions() > 0 ? kServiceMethodThrew : kCallbackDropped);
  }

 private:
  // Responses up to this many bytes are encoded on the stack; larger ones into a string.
  static constexpr size_t kStackResponseBytes = 256;

  // Borrows the caller's answer functions (ForCallMethod).
  Callback(uint64_t call_id, ReplyFunction* reply_fn, RejectFunction* reject_fn)
      : id(call_id), pending(true), reply_in_use(reply_fn), reject_in_use(reject_fn) {}

  uint64_t id;
  // The answer functions the handle keeps; empty while it uses its maker's.
  ReplyFunction reply;
  RejectFunction reject;
  // Whether the call still awaits its answer. It goes from true to false once, by an exchange
  // (TakeAnswer, or a move, which the caller may not race with an answer), and never back.
  std::atomic<bool> pending;
  // The call's decoded request, once this handle was moved out of its method on the method's
  // thread; until then the transport owns it.
  std::unique_ptr<const google::protobuf::Message> request;
  // The call's decoded request once the method's handle has ended, when the first move out of it
  // happened on another thread: shared by that handle and the handles moved from it.
  std::shared_ptr<std::unique_ptr<const google::protobuf::Message>> handed_over;
  // Whether this handle was made by a move.
  bool moved = false;
  // For the handle the method received: whether a move out of it has dealt with the request, and
  // whether it must hand the request over when it ends.
  bool request_left_behind = false;
  bool hand_over = false;
  // The answer functions the handle answers through: its own, or those of the CallMethod that made
  // it, which outlive it.
  ReplyFunction* reply_in_use = &reply;
  RejectFunction* reject_in_use = &reject;

  // Moves the handle from pending to answered. True for the one operation whose exchange finds it
  // pending: from then on that operation alone uses the answer functions, and no other operation
  // touches them again. One atomic exchange per answer and no lock: a lock around a test and
  // set of `pending` would add 9 instructions to every inbound call and exclude nothing more.
  bool TakeAnswer() { return pending.exchange(false, std::memory_order_acq_rel); }
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_CALLBACK_H_
