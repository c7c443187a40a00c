#include "rpc/inbound_request.h"

#include <utility>

#include "rpc/inbound_request_scope.h"

namespace kz::rpc {

InboundRequestScope* FindInboundCall(uint64_t id) noexcept {
  InboundRequestScope* scope = RequestCache::ThisThread().scope;
  return scope != nullptr && scope->id_ == id ? scope : nullptr;
}

std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(
    InboundRequestScope* scope) noexcept {
  return std::unique_ptr<const google::protobuf::Message>(std::exchange(scope->owned_, nullptr));
}

}  // namespace kz::rpc
