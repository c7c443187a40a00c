// The allocator behind the system zones, mimalloc, and its own answer to whether a pointer is one
// of its blocks. It returns freed memory to the system on its own schedule and serves any size from
// any freed page.
//
// Every function is safe from the first allocation of the process on and from any thread; a block
// may be freed or reallocated on a thread other than the one that allocated it.
#ifndef PLATFORM_MALLOC_SYSTEM_ALLOCATOR_H_
#define PLATFORM_MALLOC_SYSTEM_ALLOCATOR_H_

#include <mimalloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ONDREL_ZONES_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if ONDREL_ZONES_UNDER_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace standin::system_allocator {

// ThreadSanitizer does not see mimalloc's own synchronisation, which is not instrumented: a block
// freed on one thread and handed out again on another would look like a race between its old and
// new owner. Each free is a release on the block's address and each allocation an acquire there.
inline void* Handed(void* block) {
#if ONDREL_ZONES_UNDER_THREAD_SANITIZER
  if (block != nullptr) __tsan_acquire(block);
#endif
  return block;
}

inline void* Allocate(size_t size) { return Handed(mi_malloc(size)); }
inline void* AllocateZeroed(size_t count, size_t size) { return Handed(mi_calloc(count, size)); }
inline void* AllocateAligned(size_t alignment, size_t size) {
  return Handed(mi_malloc_aligned(size, alignment));
}
inline void* AllocatePages(size_t size) { return Handed(mi_valloc(size)); }
inline void Free(void* block) {
#if ONDREL_ZONES_UNDER_THREAD_SANITIZER
  if (block != nullptr) __tsan_release(block);
#endif
  mi_free(block);
}
inline void* Reallocate(void* block, size_t size) {
#if ONDREL_ZONES_UNDER_THREAD_SANITIZER
  if (block != nullptr) __tsan_release(block);
#endif
  return Handed(mi_realloc(block, size));
}
// The usable size of a block of mimalloc's; 0 for a pointer outside mimalloc's memory (a stack or
// static address, a block of another allocator, an unmapped address), whose memory is not read.
// Inside mimalloc's memory only the start of a live block is a question with an answer.
inline size_t SizeOf(const void* block) {
  return mi_is_in_heap_region(block) ? mi_usable_size(block) : 0;
}
// The size a request of `size` bytes is given.
inline size_t GoodSize(size_t size) { return mi_good_size(size); }

}  // namespace standin::system_allocator

#endif  // PLATFORM_MALLOC_SYSTEM_ALLOCATOR_H_
