/*
 * Implements CFRetain and CFRelease by treating every CF reference as an NSObject and forwarding
 * to its reference count. Unlike the CG retain functions, a null argument prints a message and
 * ends the process.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObject.h>

#include <cstdio>
#include <cstdlib>

namespace {

NSObject* ObjectBehind(CFTypeRef reference) {
  return const_cast<NSObject*>(static_cast<const NSObject*>(reference));
}

}  // namespace

extern "C" CFTypeRef CFRetain(CFTypeRef object) {
  if (object == nullptr) {
    std::fputs("CFRetain: NULL argument\n", stderr);
    std::abort();
  }
  ObjectBehind(object)->retain();
  return object;
}

extern "C" void CFRelease(CFTypeRef object) {
  if (object == nullptr) {
    std::fputs("CFRelease: NULL argument\n", stderr);
    std::abort();
  }
  ObjectBehind(object)->release();
}
