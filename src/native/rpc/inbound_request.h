// The decoded request of the inbound call that a thread is dispatching. The transport owns it while
// the service method runs (InboundRequestScope, inbound_request_scope.h); a completion handle moved
// out of its method takes it along, so that a service answering later can still read its request.
//
// Threads: a handle finds its call's scope on the thread that dispatches the call, when the handle
// is made inside the service method; it may take the request on any thread, as long as the method
// has not returned (the handle the method received is still alive then, and the scope outlives it).
// A call made from inside a service method (a nested invoke) stacks on the one that runs it.
#ifndef SRC_NATIVE_RPC_INBOUND_REQUEST_H_
#define SRC_NATIVE_RPC_INBOUND_REQUEST_H_

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>

#include "rpc/export.h"

namespace kz::rpc {

class InboundRequestScope;

// The transport's hold on the request of call `id` if the calling thread is dispatching that call;
// null otherwise (the handle was made elsewhere, outside any call). Called when a completion handle
// is made.
KZ_EXPORT InboundRequestScope* FindInboundCall(uint64_t id) noexcept;

// The request that `scope` holds, which the caller owns from then on, or null when it was taken
// already. Called by a completion handle on its first move, on whichever thread moves it.
KZ_EXPORT std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(
    InboundRequestScope* scope) noexcept;

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_INBOUND_REQUEST_H_
