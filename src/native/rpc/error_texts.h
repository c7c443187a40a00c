// The texts with which the runtime answers calls it cannot complete. They cross the boundary to the
// host and to callers byte for byte.
#ifndef SRC_NATIVE_RPC_ERROR_TEXTS_H_
#define SRC_NATIVE_RPC_ERROR_TEXTS_H_

namespace kz::rpc {

inline constexpr char kServiceNotFound[] = "Service not found.";
inline constexpr char kMethodNotFound[] = "Method not found.";
inline constexpr char kRequestParseFailed[] = "Failed to parse RPC request.";
inline constexpr char kHostNotAvailable[] = "Native RPC host is not available.";
inline constexpr char kCallbackDropped[] = "RPC canceled: callback destroyed without completion.";
inline constexpr char kResponseParseFailed[] = "Failed to parse RPC response.";
// A call that could not be carried out because memory ran out on the way.
inline constexpr char kOutOfMemory[] = "RPC failed: out of memory.";
// A call whose service method ended with an exception before it answered.
inline constexpr char kServiceMethodThrew[] =
    "RPC failed: the service method ended with an exception.";
// The start of the text for any other exception a call ended with; its what() text follows.
inline constexpr char kCallFailedPrefix[] = "RPC failed: ";
// The text for an exception that is not a standard one.
inline constexpr char kUnknownException[] = "RPC failed: unknown exception.";

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_ERROR_TEXTS_H_
