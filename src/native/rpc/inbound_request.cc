#include "rpc/inbound_request.h"

#include <utility>

namespace kz::rpc {
namespace {

// The innermost call this thread is dispatching.
thread_local InboundRequestScope* current_scope = nullptr;

}  // namespace

InboundRequestScope::InboundRequestScope(uint64_t id,
                                         std::unique_ptr<google::protobuf::Message> request)
    : id_(id), owned_(std::move(request)), raw_(owned_.get()), outer_(current_scope) {
  current_scope = this;
}

InboundRequestScope::~InboundRequestScope() { current_scope = outer_; }

std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(uint64_t id) {
  InboundRequestScope* scope = current_scope;
  if (scope == nullptr || scope->id_ != id) return nullptr;
  return std::move(scope->owned_);
}

}  // namespace kz::rpc
