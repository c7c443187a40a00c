/*
 * The C boundary of libkezmora_client, as a host runtime includes it: the three entry points the
 * host calls, the answer functions a call carries and the host's call-out function. Usable from C
 * and C++.
 *
 * A call in either direction is one request and exactly one answer carrying the same id: the side
 * that starts the call passes a reply and a reject function, and the other side calls exactly one of
 * them once. Every pointer passed across the boundary (names, payloads, texts) is valid only during
 * the call that passes it; the receiver copies what it keeps.
 *
 * Threads: the library starts no threads. Every entry point may be called from any thread, also
 * concurrently. No exception leaves any of them.
 */
#ifndef ONDREL_KEZMORA_CLIENT_H_
#define ONDREL_KEZMORA_CLIENT_H_

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define ONDREL_NOEXCEPT noexcept
extern "C" {
#else
#define ONDREL_NOEXCEPT
#endif

#ifndef ONDREL_API
#define ONDREL_API __attribute__((visibility("default")))
#endif

/*
 * Successful answer of call `id`: `len` bytes of the response message in protobuf binary encoding
 * (they may hold NUL bytes; 0 bytes are the empty message). May be called from inside the call that
 * carries it, or later from any thread when the answering side says so.
 */
typedef void (*ReplyFn)(uint64_t id, const char* data, size_t len);

/*
 * Failed answer of call `id`: a NUL-terminated UTF-8 text. The library always passes a non-null
 * text; from the host a null text means the empty text.
 */
typedef void (*RejectFn)(uint64_t id, const char* error);

/*
 * The host's call-out function, installed with set_host_invoke: the same shape as invoke, in the
 * other direction. The host answers through exactly one of `reply` and `reject`, with the same id,
 * before it returns or later from any thread; a call it never answers stays pending. `reply` and
 * `reject` are the library's two answer entries, the same two functions for every call.
 */
typedef void (*HostInvokeFn)(uint64_t id, const char* service, const char* method,
                             const char* data, size_t len, ReplyFn reply, RejectFn reject);

/*
 * Starts the library: makes its services and registers them. The host calls it before routing
 * calls to them; calls that arrive earlier are answered "Service not found.". A second call changes
 * nothing.
 */
ONDREL_API void AppMain(void) ONDREL_NOEXCEPT;

/*
 * One inbound call of `service`.`method` with the request bytes `data`/`len` (null `data` is fine
 * with 0 bytes). Answered exactly once through `reply` or `reject`. The library's services answer on
 * the calling thread before invoke returns, so both functions must accept being called from inside
 * invoke. A call without a reply or a reject function cannot be answered and is dropped.
 */
ONDREL_API void invoke(uint64_t id, const char* service, const char* method, const char* data,
                       size_t len, ReplyFn reply, RejectFn reject) ONDREL_NOEXCEPT;

/*
 * Installs, replaces or (with null) removes the host's call-out function. Until one is installed
 * the library's outgoing calls fail at once; calls already passed to a host stay pending and are
 * still completed by a later answer.
 */
ONDREL_API void set_host_invoke(HostInvokeFn fn) ONDREL_NOEXCEPT;

/* The entry points' types, for hosts that look them up by name in the loaded library. */
typedef void (*AppMainFn)(void);
typedef void (*InvokeFn)(uint64_t id, const char* service, const char* method, const char* data,
                         size_t len, ReplyFn reply, RejectFn reject);
typedef void (*SetHostInvokeFn)(HostInvokeFn fn);

#if defined(__cplusplus)
} /* extern "C" */
#endif

#endif /* ONDREL_KEZMORA_CLIENT_H_ */
