// What every allocation of the application costs behind the launcher. The program is linked as the
// launcher is, with the process allocator that routes the malloc family through the zone list,
// and registers the delegating zone before anything else, so its malloc and free take the path of
// every allocation of the application: the process allocator, the delegating zone, the system
// default zone, glibc. Each is measured against glibc's own malloc and free of the same size:
//   process_malloc_<size>   malloc/free pair through the process's malloc family
//   glibc_malloc_<size>     the same pair through glibc's own entry points
// each of 64 bytes and of 4 KiB, on one thread, and (`_on_two`) on two threads at once.
#include <cstdlib>

#include "delegating_default_zone.h"
#include "driver.h"
#include "opaque.h"
#include "platform/malloc/libc_entry_points.h"

namespace ondrel::bench {
namespace {

void PrepareProcessAllocator() {
  [[maybe_unused]] static const bool registered = [] {
    RegisterDelegatingDefaultZone();
    return true;
  }();
}

template <size_t Size>
void ProcessPair() {
  size_t size = Size;
  Opaque(size);
  void* block = std::malloc(size);
  Opaque(block);
  std::free(block);
}

template <size_t Size>
void GlibcPair() {
  size_t size = Size;
  Opaque(size);
  void* block = __libc_malloc(size);
  Opaque(block);
  __libc_free(block);
}

const bool registered = [] {
  constexpr Timing kBoth = Timing::kProcessCpuOnOneAndTwoThreads;
  AddCase<&ProcessPair<64>>("process_malloc_64b", &PrepareProcessAllocator, kBoth);
  AddCase<&GlibcPair<64>>("glibc_malloc_64b", &PrepareProcessAllocator, kBoth);
  AddCase<&ProcessPair<4096>>("process_malloc_4kib", &PrepareProcessAllocator, kBoth);
  AddCase<&GlibcPair<4096>>("glibc_malloc_4kib", &PrepareProcessAllocator, kBoth);
  return true;
}();

}  // namespace
}  // namespace ondrel::bench
