#include "rpc/inbound_request.h"

#include <utility>

#include "rpc/inbound_request_scope.h"

namespace kz::rpc {

std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(uint64_t id) {
  InboundRequestScope* scope = RequestCache::ThisThread().scope;
  if (scope == nullptr || scope->id_ != id) return nullptr;
  return std::unique_ptr<const google::protobuf::Message>(std::exchange(scope->owned_, nullptr));
}

}  // namespace kz::rpc
