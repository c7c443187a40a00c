#include "rpc/rpc_test_service.h"

#include <google/protobuf/descriptor.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "rpc_test_service.pb.h"
#include "support/failing_allocations.h"

namespace kz::testing {

using google::protobuf::Empty;
using google::protobuf::StringValue;

std::string EncodedText(const std::string& text) {
  StringValue message;
  message.set_value(text);
  return message.SerializeAsString();
}

RpcTestService::RpcTestService(std::string echo_prefix) : echo_prefix_(std::move(echo_prefix)) {}

const google::protobuf::ServiceDescriptor* RpcTestService::descriptor() {
  static const auto* service = google::protobuf::DescriptorPool::generated_pool()
                                   ->FindFileByName("rpc_test_service.proto")
                                   ->service(0);
  return service;
}

const google::protobuf::ServiceDescriptor* RpcTestService::GetDescriptor() { return descriptor(); }

void RpcTestService::CallMethod(const google::protobuf::MethodDescriptor* method,
                                const google::protobuf::Message& request, uint64_t id,
                                kz::rpc::ReplyFunction reply, kz::rpc::RejectFunction reject) {
  ++calls_;
  switch (method->index()) {
    case 0: {
      kz::rpc::Callback<StringValue> callback(id, std::move(reply), std::move(reject));
      const std::string& text = static_cast<const StringValue&>(request).value();
      if (text == kThrowBeforeAnswering) throw std::runtime_error("the method gave up");
      StringValue response;
      if (text == kAnswerWhileMemoryRunsOut) {
        response.set_value(std::string(2 << 20, 'x'));
        FailAllocationsFrom failing(1 << 20);
        std::move(callback).Complete(std::move(response));
        break;
      }
      response.set_value(echo_prefix_ + text);
      std::move(callback).Complete(response);
      if (text == kThrowAfterAnswering) throw std::runtime_error("the method gave up");
      break;
    }
    case 1: {
      kz::rpc::Callback<Empty> callback(id, std::move(reply), std::move(reject));
      std::move(callback).Complete(Empty());
      break;
    }
    case 2: {
      kz::rpc::Callback<Empty> callback(id, std::move(reply), std::move(reject));
      break;  // never answers: the handle cancels on destruction
    }
    case 3: {
      kz::rpc::Callback<StringValue> callback(id, std::move(reply), std::move(reject));
      std::move(callback).Complete(static_cast<const StringValue&>(request));
      std::move(callback).Reject("second answer");
      break;
    }
    case 4: {
      kz::rpc::Callback<StringValue> callback(id, std::move(reply), std::move(reject));
      KeepLaterAnswer(std::move(callback), static_cast<const StringValue*>(&request));
      break;
    }
    case 5: {
      kz::rpc::Callback<StringValue> callback(id, std::move(reply), std::move(reject));
      const auto* text = static_cast<const StringValue*>(&request);
      // The handle's first move happens on the other thread.
      std::thread([this, &callback, text] { KeepLaterAnswer(std::move(callback), text); }).join();
      break;
    }
    default:
      reject(id, "Bad method index; this should never happen.");
  }
}

void RpcTestService::KeepLaterAnswer(kz::rpc::Callback<StringValue> handle,
                                     const StringValue* request) {
  // A move-only handle in a copyable std::function: shared, and moved out once when run.
  auto shared = std::make_shared<kz::rpc::Callback<StringValue>>(std::move(handle));
  std::lock_guard lock(later_mutex_);
  later_answers_.push_back([shared, request, prefix = echo_prefix_] {
    StringValue response;
    response.set_value(prefix + request->value());
    std::move(*shared).Complete(response);
  });
}

std::vector<std::function<void()>> RpcTestService::TakeLaterAnswers() {
  std::lock_guard lock(later_mutex_);
  return std::exchange(later_answers_, {});
}

const google::protobuf::Message& RpcTestService::GetRequestPrototype(
    const google::protobuf::MethodDescriptor* method) const {
  if (method->index() == 0 || method->index() >= 3) return StringValue::default_instance();
  return Empty::default_instance();
}

const google::protobuf::Message& RpcTestService::GetResponsePrototype(
    const google::protobuf::MethodDescriptor* method) const {
  return GetRequestPrototype(method);
}

}  // namespace kz::testing
