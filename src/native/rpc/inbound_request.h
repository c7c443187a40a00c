// The decoded request of the inbound call that a thread is dispatching. The transport owns it while
// the service method runs (InboundRequestScope, inbound_request_scope.h); a completion handle moved
// out of its method takes it along, so that a service answering later can still read its request.
//
// Threads: each thread sees only its own calls. A call made from inside a service method (a nested
// invoke) stacks on the one that runs it.
#ifndef SRC_NATIVE_RPC_INBOUND_REQUEST_H_
#define SRC_NATIVE_RPC_INBOUND_REQUEST_H_

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>

#include "rpc/export.h"

namespace kz::rpc {

// The request of call `id` if this thread is dispatching that call and its request was not taken
// yet; null otherwise (the call came from elsewhere, or its request was taken already). Called by
// a completion handle on its first move when that happens on the method's thread, and otherwise by
// the method's own handle when it ends, on the method's thread, before the method returns.
KZ_EXPORT std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(uint64_t id);

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_INBOUND_REQUEST_H_
