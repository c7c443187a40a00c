// kz::rpc::InboundRequestScope: the transport's hold on the decoded request of the inbound call it
// is dispatching on this thread. Internal to the library: TakeInboundRequest (inbound_request.h) is
// how a completion handle reaches it.
//
// Threads: each thread sees only its own scopes. A call made from inside a service method (a nested
// invoke) stacks on the one that runs it.
#ifndef SRC_NATIVE_RPC_INBOUND_REQUEST_SCOPE_H_
#define SRC_NATIVE_RPC_INBOUND_REQUEST_SCOPE_H_

#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rpc/inbound_request.h"
#include "rpc/request_cache.h"

namespace kz::rpc {

// Makes `request` the request of call `id` on `thread` (the calling thread's) for its lifetime.
// Made by the transport on its stack around the service method; not copyable or movable. When it
// ends, a request that no handle took goes back to the thread's RequestCache under `cache_slot`.
class InboundRequestScope {
 public:
  // Takes `request`, a message RequestCache::Take made for `cache_slot`.
  InboundRequestScope(InboundThread& thread, uint64_t id, google::protobuf::Message* request,
                      size_t cache_slot)
      : thread_(thread), id_(id), cache_slot_(cache_slot), owned_(request), outer_(thread.scope) {
    thread.scope = this;
  }

  ~InboundRequestScope() {
    thread_.scope = outer_;
    // A request a handle took is the handle's to free; this thread makes a new one next time.
    if (owned_ != nullptr) RequestCache::Give(thread_, cache_slot_, owned_);
  }

  InboundRequestScope(const InboundRequestScope&) = delete;
  InboundRequestScope& operator=(const InboundRequestScope&) = delete;

 private:
  friend std::unique_ptr<const google::protobuf::Message> TakeInboundRequest(uint64_t id);

  InboundThread& thread_;
  uint64_t id_;
  size_t cache_slot_;
  // The request while the scope owns it; null once a handle took it.
  google::protobuf::Message* owned_;
  InboundRequestScope* outer_;
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_INBOUND_REQUEST_SCOPE_H_
