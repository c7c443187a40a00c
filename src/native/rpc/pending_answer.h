// kz::rpc::PendingAnswer: what waits in the transport's pending table for the host's answer to one
// outgoing call. A typed call waits with a decoder that reads the response straight from the host's
// bytes; RequestSerialized's callers with an adapter that copies them into a SerializedResult.
//
// Threads: made on the calling thread; answered once, on the thread that delivers the answer, then
// destroyed there.
#ifndef SRC_NATIVE_RPC_PENDING_ANSWER_H_
#define SRC_NATIVE_RPC_PENDING_ANSWER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "rpc/serialized_result.h"

namespace kz::rpc {

class PendingAnswer {
 public:
  virtual ~PendingAnswer() = default;

  // The host's reply: `len` readable bytes at `data` (which may be null when `len` is 0), valid
  // only during the call.
  virtual void Reply(const char* data, size_t len) = 0;
  // A failure: the host's rejection text (never null), or the runtime's own.
  virtual void Fail(const char* error) = 0;
};

using PendingAnswerPtr = std::unique_ptr<PendingAnswer>;

// A RequestSerialized caller's callback, answered with a SerializedResult.
class SerializedAnswer final : public PendingAnswer {
 public:
  explicit SerializedAnswer(std::function<void(SerializedResult)> callback)
      : callback_(std::move(callback)) {}

  void Reply(const char* data, size_t len) override;
  void Fail(const char* error) override;

 private:
  std::function<void(SerializedResult)> callback_;
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_PENDING_ANSWER_H_
