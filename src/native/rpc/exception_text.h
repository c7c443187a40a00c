// The text with which the runtime answers a call that an exception ended: no exception crosses the
// boundary, so the call's other side learns of it only through this text.
#ifndef SRC_NATIVE_RPC_EXCEPTION_TEXT_H_
#define SRC_NATIVE_RPC_EXCEPTION_TEXT_H_

#include <cstddef>

#include "rpc/export.h"

namespace kz::rpc {

// Room for any text CurrentExceptionText writes; longer what() texts are cut.
inline constexpr size_t kExceptionTextBytes = 256;

// Only inside a catch block: the text for the exception being handled, "RPC failed: out of
// memory." for std::bad_alloc, "RPC failed: " and its what() text for any other standard exception,
// "RPC failed: unknown exception." otherwise. Allocates nothing, so it works when memory ran out;
// the result points into `buffer` or at a constant.
KZ_EXPORT const char* CurrentExceptionText(char (&buffer)[kExceptionTextBytes]) noexcept;

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_EXCEPTION_TEXT_H_
