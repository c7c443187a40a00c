// A hand-written service over RpcTestService's descriptor, for tests of the runtime alone. It
// counts the calls that reach it, so tests can tell that the transport did not call it.
#ifndef TESTS_RPC_RPC_TEST_SERVICE_H_
#define TESTS_RPC_RPC_TEST_SERVICE_H_

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/callback.h"
#include "rpc/service.h"

namespace kz::testing {

// Echo texts that make the method end otherwise: with an exception before or after it answers, or
// answering a 2 MiB response while every allocation of 1 MiB or more fails.
inline constexpr char kThrowBeforeAnswering[] = "throw before answering";
inline constexpr char kThrowAfterAnswering[] = "throw after answering";
inline constexpr char kAnswerWhileMemoryRunsOut[] = "answer while memory runs out";

// `text` encoded as a StringValue, the request and response of Echo.
std::string EncodedText(const std::string& text);

class RpcTestService : public kz::rpc::Service {
 public:
  // Echo answers with this prefix before the request text, so two instances can be told apart.
  explicit RpcTestService(std::string echo_prefix = "");

  static const google::protobuf::ServiceDescriptor* descriptor();

  const google::protobuf::ServiceDescriptor* GetDescriptor() override;
  void CallMethod(const google::protobuf::MethodDescriptor* method,
                  const google::protobuf::Message& request, uint64_t id,
                  kz::rpc::ReplyFunction reply, kz::rpc::RejectFunction reject) override;
  const google::protobuf::Message& GetRequestPrototype(
      const google::protobuf::MethodDescriptor* method) const override;
  const google::protobuf::Message& GetResponsePrototype(
      const google::protobuf::MethodDescriptor* method) const override;

  int calls() const { return calls_.load(); }

  // EchoLater moves its handle into a task kept here and returns unanswered; the task reads the
  // request and answers when it runs. EchoLaterFromElsewhere does the same, but hands its handle to
  // another thread, which moves it into the task there; the method returns once it has. Takes the
  // tasks kept so far.
  std::vector<std::function<void()>> TakeLaterAnswers();

 private:
  // Keeps a task that answers through `handle` with the echo of `request`.
  void KeepLaterAnswer(kz::rpc::Callback<google::protobuf::StringValue> handle,
                       const google::protobuf::StringValue* request);

  std::string echo_prefix_;
  std::atomic<int> calls_{0};
  std::mutex later_mutex_;
  std::vector<std::function<void()>> later_answers_;  // guarded by later_mutex_
};

}  // namespace kz::testing

#endif  // TESTS_RPC_RPC_TEST_SERVICE_H_
