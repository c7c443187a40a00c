// What every allocation of the application costs behind the launcher. The program is linked as the
// launcher is, with the process allocator that routes the malloc family through the zone list,
// and registers the delegating zone before anything else, so its malloc and free take the path of
// every allocation of the application: the process allocator, the delegating zone, the system
// default zone, glibc. Each is measured against glibc's own malloc and free of the same size:
//   process_malloc_<size>   malloc/free pair through the process's malloc family
//   glibc_malloc_<size>     the same pair through glibc's own entry points
// each of 64 bytes and of 4 KiB, on one thread, and (`_on_two`) on two threads at once; and
//   process_realloc_growth  a block grown by realloc from 64 bytes to 64 KiB, half as much again
//                           each time, as a growing buffer is, then freed
//   glibc_realloc_growth    the same through glibc's own entry points
#include <cstdlib>

#include "delegating_default_zone.h"
#include "driver.h"
#include "opaque.h"
#include "standin/malloc/libc_entry_points.h"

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

// A buffer that grows by geometric steps: 64 bytes grown by half each time up to 64 KiB (18
// reallocations).
template <void* (*Malloc)(size_t), void* (*Realloc)(void*, size_t), void (*Free)(void*)>
void ReallocGrowth() {
  size_t size = 64;
  Opaque(size);
  void* block = Malloc(size);
  while (size < 65536) {
    size += size / 2;
    block = Realloc(block, size);
    Opaque(block);
  }
  Free(block);
}

// A buffer that grows a record at a time, as text or a log is appended to: 16 bytes more each
// time up to 4 KiB (255 reallocations).
template <void* (*Malloc)(size_t), void* (*Realloc)(void*, size_t), void (*Free)(void*)>
void ReallocAppend() {
  size_t size = 16;
  Opaque(size);
  void* block = Malloc(size);
  while (size < 4096) {
    size += 16;
    block = Realloc(block, size);
    Opaque(block);
  }
  Free(block);
}

void* ProcessMalloc(size_t size) { return std::malloc(size); }
void* ProcessRealloc(void* block, size_t size) { return std::realloc(block, size); }
void ProcessFree(void* block) { std::free(block); }

const bool registered = [] {
  constexpr Timing kBoth = Timing::kProcessCpuOnOneAndTwoThreads;
  AddCase<&ProcessPair<64>>("process_malloc_64b", &PrepareProcessAllocator, kBoth);
  AddCase<&GlibcPair<64>>("glibc_malloc_64b", &PrepareProcessAllocator, kBoth);
  AddCase<&ProcessPair<4096>>("process_malloc_4kib", &PrepareProcessAllocator, kBoth);
  AddCase<&GlibcPair<4096>>("glibc_malloc_4kib", &PrepareProcessAllocator, kBoth);
  AddCase<&ReallocGrowth<ProcessMalloc, ProcessRealloc, ProcessFree>>("process_realloc_growth",
                                                                      &PrepareProcessAllocator);
  AddCase<&ReallocGrowth<__libc_malloc, __libc_realloc, __libc_free>>("glibc_realloc_growth",
                                                                      &PrepareProcessAllocator);
  AddCase<&ReallocAppend<ProcessMalloc, ProcessRealloc, ProcessFree>>("process_realloc_append",
                                                                      &PrepareProcessAllocator);
  AddCase<&ReallocAppend<__libc_malloc, __libc_realloc, __libc_free>>("glibc_realloc_append",
                                                                      &PrepareProcessAllocator);
  return true;
}();

}  // namespace
}  // namespace ondrel::bench
