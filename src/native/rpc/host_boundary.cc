#include "ondrel/kezmora_client.h"
#include "rpc/launch.h"
#include "rpc/transport.h"

namespace {

// The process-wide transport, made when the library is loaded: the entry points reach it directly.
kz::rpc::Transport* const transport = kz::rpc::Transport::GetInstance();

}  // namespace

extern "C" {

// No exception leaves an entry point: the host may be C. The transport and the completion handle
// answer every call an exception ends, so what reaches the catch-all here has been answered (or
// came from the host's own answer function).

void AppMain(void) noexcept {
  try {
    launch();
  } catch (...) {
    // A service that could not be made stays unregistered; a later AppMain tries it again.
  }
}

void invoke(uint64_t id, const char* service, const char* method, const char* data, size_t len,
            ReplyFn reply, RejectFn reject) noexcept {
  kz::rpc::Transport::InvokeProcessWide(id, service, method, data, len, reply, reject);
}

void set_host_invoke(HostInvokeFn fn) noexcept { transport->SetHostInvoke(fn); }

}  // extern "C"
