#include "small_block_arena.h"

#include <pthread.h>
#include <sys/mman.h>

namespace standin {

using namespace small_blocks;

constinit thread_local ThreadCache small_blocks::thread_caches[kArenas] = {};
constinit thread_local bool small_blocks::thread_registered = false;

std::atomic<SmallBlockArena*> SmallBlockArena::arenas_[kArenas] = {};

namespace {

pthread_once_t key_once = PTHREAD_ONCE_INIT;
pthread_key_t thread_end_key;
bool key_made = false;

}  // namespace

void SmallBlockArena::RegisterThread() {
  // Set first: pthread_setspecific may allocate, which comes back here.
  thread_registered = true;
  pthread_once(&key_once, [] { key_made = pthread_key_create(&thread_end_key, &ThreadEnds) == 0; });
  if (key_made) pthread_setspecific(thread_end_key, &thread_registered);
}

void SmallBlockArena::ThreadEnds(void* /*unused*/) {
  for (std::atomic<SmallBlockArena*>& slot : arenas_) {
    SmallBlockArena* arena = slot.load(std::memory_order_acquire);
    if (arena == nullptr) continue;
    ThreadCache& caches = thread_caches[arena->index_];
    std::lock_guard<std::mutex> hold(arena->lock_);
    for (size_t c = 0; c < kClasses; ++c) {
      if (caches.classes[c].count != 0)
        arena->GiveBack(caches.classes[c], c, caches.classes[c].count);
    }
  }
  // Blocks freed later on this thread (by other threads' destructors) register it again.
  thread_registered = false;
}

void* SmallBlockArena::Refill(ClassCache& cache, size_t size_class) {
  if (!thread_registered) RegisterThread();
  std::lock_guard<std::mutex> hold(lock_);
  arenas_[index_].store(this, std::memory_order_release);
  const size_t batch = kCacheLimits[size_class] / 2;
  FreeList& central = central_[size_class];
  while (cache.count < batch) {
    void* block = central.head;
    if (block != nullptr) {
      central.head = *static_cast<void**>(block);
      --central.count;
    } else if ((block = Carve(size_class)) == nullptr) {
      break;
    }
    *static_cast<void**>(block) = cache.head;
    cache.head = block;
    ++cache.count;
  }
  void* block = cache.head;
  if (block == nullptr) return nullptr;
  cache.head = *static_cast<void**>(block);
  --cache.count;
  return block;
}

void SmallBlockArena::Overflow(ClassCache& cache, size_t size_class) {
  if (!thread_registered) RegisterThread();
  if (cache.count <= kCacheLimits[size_class]) return;
  std::lock_guard<std::mutex> hold(lock_);
  GiveBack(cache, size_class, cache.count - kCacheLimits[size_class] / 2);
}

void SmallBlockArena::GiveBack(ClassCache& cache, size_t size_class, size_t count) {
  void* first = cache.head;
  void* last = first;
  for (size_t i = 1; i < count; ++i) last = *static_cast<void**>(last);
  cache.head = *static_cast<void**>(last);
  cache.count -= static_cast<uint32_t>(count);
  FreeList& central = central_[size_class];
  *static_cast<void**>(last) = central.head;
  central.head = first;
  central.count += count;
}

void* SmallBlockArena::Carve(size_t size_class) {
  const size_t stride = kClassSizes[size_class] + kHeaderBytes;
  Carving& carving = carving_[size_class];
  if (carving.end - carving.next < stride) {
    uintptr_t base = base_.load(std::memory_order_relaxed);
    if (base == kNoRange) {
      if (reserve_failed_) return nullptr;
      // Address space only: pages are made usable a slab at a time.
      void* range = mmap(nullptr, kReservedBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (range == MAP_FAILED) {
        reserve_failed_ = true;
        return nullptr;
      }
      base = reinterpret_cast<uintptr_t>(range);
      base_.store(base, std::memory_order_relaxed);
    }
    if (slabs_used_ == kSlabs) return nullptr;
    const uintptr_t slab = base + slabs_used_ * kSlabBytes;
    if (mprotect(reinterpret_cast<void*>(slab), kSlabBytes, PROT_READ | PROT_WRITE) != 0) {
      return nullptr;
    }
    slab_classes_[slabs_used_++].store(static_cast<uint8_t>(size_class + 1),
                                       std::memory_order_release);
    carving = Carving{slab, slab + kSlabBytes};
  }
  void* block = reinterpret_cast<void*>(carving.next + kHeaderBytes);
  carving.next += stride;
  return block;
}

size_t SmallBlockArena::SizeOf(const void* block) const {
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(block) - base_.load(std::memory_order_relaxed);
  const unsigned slab_class = slab_classes_[offset >> kSlabShift].load(std::memory_order_acquire);
  if (slab_class == 0) return 0;  // not a slab in use: no block, and maybe no memory
  const size_t stride = kClassSizes[slab_class - 1] + kHeaderBytes;
  const size_t within = offset & (kSlabBytes - 1);
  if (within < kHeaderBytes || (within - kHeaderBytes) % stride != 0 ||
      within - kHeaderBytes + stride > kSlabBytes) {
    return 0;
  }
  return SizeWord(const_cast<void*>(block)).load(std::memory_order_relaxed);
}

void SmallBlockArena::Totals(size_t* blocks, size_t* bytes) {
  *blocks = 0;
  *bytes = 0;
  std::lock_guard<std::mutex> hold(lock_);
  const uintptr_t base = base_.load(std::memory_order_relaxed);
  for (size_t s = 0; s < slabs_used_; ++s) {
    const size_t stride =
        kClassSizes[slab_classes_[s].load(std::memory_order_relaxed) - 1u] + kHeaderBytes;
    const uintptr_t slab = base + s * kSlabBytes;
    for (uintptr_t at = slab; at + stride <= slab + kSlabBytes; at += stride) {
      const size_t size =
          SizeWord(reinterpret_cast<void*>(at + kHeaderBytes)).load(std::memory_order_relaxed);
      if (size == 0) continue;
      ++*blocks;
      *bytes += size;
    }
  }
}

}  // namespace standin
