#include "rpc/exception_text.h"

#include <cstdio>
#include <exception>
#include <new>

#include "rpc/error_texts.h"

namespace kz::rpc {

const char* CurrentExceptionText(char (&buffer)[kExceptionTextBytes]) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const std::exception& exception) {
    std::snprintf(buffer, sizeof buffer, "%s%s", kCallFailedPrefix, exception.what());
    return buffer;
  } catch (...) {
    return kUnknownException;
  }
}

}  // namespace kz::rpc
