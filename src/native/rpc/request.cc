#include "rpc/request.h"

#include "rpc/transport.h"

namespace kz::rpc {

void RequestSerialized(const char* service, const char* method,
                       const google::protobuf::Message& request,
                       std::function<void(SerializedResult)> callback) {
  if (!callback) return;
  SendPendingAnswer(service, method, request,
                    std::make_unique<SerializedAnswer>(std::move(callback)));
}

void SendPendingAnswer(const char* service, const char* method,
                       const google::protobuf::Message& request, PendingAnswerPtr answer) {
  // The names go to the host as they are, valid for the whole call: nothing copies them.
  Transport::GetInstance()->Send(service == nullptr ? "" : service, method == nullptr ? "" : method,
                                 request.SerializeAsString(), std::move(answer));
}

}  // namespace kz::rpc
