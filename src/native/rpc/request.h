// Outgoing calls to services of the host: RequestSerialized delivers the undecoded outcome,
// Request<Req, Resp> the decoded one, read straight from the host's bytes. The generated client
// classes are thin calls of Request.
//
// Threads: callable from any thread. The callback runs exactly once, on the thread that delivers
// the answer: the caller's own when no host is installed or the host answers synchronously,
// otherwise the host thread that answers. A call the host never answers keeps its callback for the
// life of the process.
#ifndef SRC_NATIVE_RPC_REQUEST_H_
#define SRC_NATIVE_RPC_REQUEST_H_

#include <google/protobuf/message.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "rpc/error_texts.h"
#include "rpc/exception_text.h"
#include "rpc/export.h"
#include "rpc/pending_answer.h"
#include "rpc/result.h"
#include "rpc/serialized_result.h"
#include "rpc/thread_spare.h"

namespace kz::rpc {

// Sends `request` to `service`.`method` of the host. An empty `callback` is ignored.
KZ_EXPORT void RequestSerialized(const char* service, const char* method,
                                 const google::protobuf::Message& request,
                                 std::function<void(SerializedResult)> callback);

// Sends `request` to `service`.`method` of the host; `answer` receives the outcome. For Request.
KZ_EXPORT void SendPendingAnswer(const char* service, const char* method,
                                 const google::protobuf::Message& request, PendingAnswerPtr answer);

// What waits in the transport for an outgoing call's answer and hands it to the caller's callback
// decoded as Resp, read straight from the host's bytes. Made once per call and dropped after the
// answer, so its storage is recycled per thread.
template <typename Resp>
class DecodingAnswer final : public PendingAnswer {
 public:
  explicit DecodingAnswer(std::function<void(Result<Resp>)> callback)
      : callback_(std::move(callback)) {}

  void Reply(const char* data, size_t len) override {
    // The response is decoded right where the result holds it.
    Result<Resp> result;
    bool decoded = false;
    const char* failure = kResponseParseFailed;
    char failure_text[kExceptionTextBytes];
    try {
      decoded = len <= static_cast<size_t>(INT_MAX) &&
                result.value.emplace().ParseFromArray(data, static_cast<int>(len));
    } catch (...) {
      // The call was answered, so its caller hears of it either way.
      failure = CurrentExceptionText(failure_text);
    }
    if (!decoded) {
      callback_(Result<Resp>::Failure(failure));
      return;
    }
    callback_(std::move(result));
  }

  void Fail(const char* error) override { callback_(Result<Resp>::Failure(error)); }

  static void* operator new(size_t /*size*/) { return ThreadSpare<sizeof(DecodingAnswer)>::Take(); }
  static void operator delete(void* block) noexcept {
    ThreadSpare<sizeof(DecodingAnswer)>::Give(block);
  }

 private:
  std::function<void(Result<Resp>)> callback_;
};

// Sends `request` and delivers the reply decoded as Resp, or the failure text: the host's rejection
// text unchanged, "Native RPC host is not available.", or "Failed to parse RPC response.".
template <typename Req, typename Resp>
void Request(const char* service, const char* method, const Req& request,
             std::function<void(Result<Resp>)> callback) {
  if (!callback) return;
  SendPendingAnswer(service, method, request,
                    PendingAnswerPtr(new DecodingAnswer<Resp>(std::move(callback))));
}

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_REQUEST_H_
