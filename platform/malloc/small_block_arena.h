// The small blocks of one system zone (up to 32 KiB): carved from an address range the arena
// reserves for itself, so the zone owns exactly the blocks inside its range. Whether a pointer is
// the zone's is one range check, and `size` reads only memory of the arena's own, so it answers 0
// for any other pointer (a stack address, the middle of another allocation, an unmapped address)
// without touching it.
//
// The range is cut into slabs of 256 KiB, each holding blocks of one size class; each block is
// preceded by a 16-byte header whose first word is the block's size while it is live and 0 once it
// is freed. Freed blocks go to the freeing thread's cache of their class and are handed out again
// from there without a lock; a cache that grows past its limit gives half its blocks to the
// arena's central lists, and an empty one takes a batch from there (or carves new blocks), both
// under the arena's lock. A thread's caches go back to the central lists when it ends. Memory is
// never returned to the system.
//
// Safe from the first allocation of the process on: constant-initialised, and everything it needs
// comes from mmap. Threads: any thread.
#ifndef PLATFORM_MALLOC_SMALL_BLOCK_ARENA_H_
#define PLATFORM_MALLOC_SMALL_BLOCK_ARENA_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace standin {

namespace small_blocks {

inline constexpr size_t kLargestBlock = 32768;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kSlabShift = 18;
inline constexpr size_t kSlabBytes = size_t{1} << kSlabShift;
inline constexpr size_t kReservedBytes = size_t{16} << 30;
inline constexpr size_t kSlabs = kReservedBytes >> kSlabShift;
// Classes every 16 bytes up to 1 KiB, then eight to each doubling up to 32 KiB.
inline constexpr size_t kClasses = 64 + 5 * 8;
// The number of arenas a process has (the two system zones): each has its own thread caches.
inline constexpr unsigned kArenas = 2;

// The class of a block of `size` bytes, a multiple of 16 from 16 to kLargestBlock.
inline size_t ClassOf(size_t size) {
  if (size <= 1024) return size / 16 - 1;
  const unsigned shift = 63 - static_cast<unsigned>(__builtin_clzll(size - 1));
  return 64 + (shift - 10) * 8 + ((size - 1 - (size_t{1} << shift)) >> (shift - 3));
}

// The largest size of each class.
inline constexpr std::array<uint32_t, kClasses> kClassSizes = [] {
  std::array<uint32_t, kClasses> sizes{};
  for (size_t c = 0; c < 64; ++c) sizes[c] = static_cast<uint32_t>((c + 1) * 16);
  for (size_t c = 64; c < kClasses; ++c) {
    const size_t shift = 10 + (c - 64) / 8;
    sizes[c] = static_cast<uint32_t>((size_t{1} << shift) +
                                     ((c - 64) % 8 + 1) * (size_t{1} << (shift - 3)));
  }
  return sizes;
}();

// How many freed blocks of a class a thread keeps: about 64 KiB of them, from 4 to 64 blocks.
inline constexpr std::array<uint32_t, kClasses> kCacheLimits = [] {
  std::array<uint32_t, kClasses> limits{};
  for (size_t c = 0; c < kClasses; ++c) {
    const size_t blocks = 65536 / (kClassSizes[c] + kHeaderBytes);
    limits[c] = static_cast<uint32_t>(blocks < 4 ? 4 : blocks > 64 ? 64 : blocks);
  }
  return limits;
}();

// One thread's freed blocks of one class, linked through their first word.
struct ClassCache {
  void* head;
  uint32_t count;
};

struct ThreadCache {
  ClassCache classes[kClasses];
};

// Each thread's caches, one per arena. Initial-exec: one load relative to the thread pointer.
extern constinit thread_local ThreadCache thread_caches[kArenas]
    __attribute__((tls_model("initial-exec")));
// Whether the thread has asked to have its caches given back when it ends.
extern constinit thread_local bool thread_registered __attribute__((tls_model("initial-exec")));

// The first word of a block's header: its size while it is live, 0 once it is freed.
inline std::atomic_ref<size_t> SizeWord(void* block) {
  return std::atomic_ref<size_t>(*(static_cast<size_t*>(block) - 2));
}

}  // namespace small_blocks

class SmallBlockArena {
 public:
  // `index`: which of each thread's caches this arena uses, below small_blocks::kArenas.
  explicit constexpr SmallBlockArena(unsigned index) : index_(index) {}
  SmallBlockArena(const SmallBlockArena&) = delete;
  SmallBlockArena& operator=(const SmallBlockArena&) = delete;

  // Whether `block` lies in this arena's range (before the first block, the range is empty).
  bool Contains(const void* block) const {
    return reinterpret_cast<uintptr_t>(block) - base_.load(std::memory_order_relaxed) <
           small_blocks::kReservedBytes;
  }

  // A live block of `size` bytes, a multiple of 16 from 16 to kLargestBlock; null when the range
  // is used up (or cannot be reserved).
  void* Allocate(size_t size) {
    using namespace small_blocks;
    const size_t size_class = ClassOf(size);
    ClassCache& cache = thread_caches[index_].classes[size_class];
    void* block = cache.head;
    if (block != nullptr) {
      cache.head = *static_cast<void**>(block);
      --cache.count;
    } else if ((block = Refill(cache, size_class)) == nullptr) {
      return nullptr;
    }
    SizeWord(block).store(size, std::memory_order_relaxed);
    return block;
  }

  // Frees a live block of this arena (Contains is true for it).
  void Free(void* block) {
    using namespace small_blocks;
    const size_t size_class = ClassOfSlab(block);
    SizeWord(block).store(0, std::memory_order_relaxed);
    ClassCache& cache = thread_caches[index_].classes[size_class];
    *static_cast<void**>(block) = cache.head;
    cache.head = block;
    if (++cache.count > kCacheLimits[size_class] || !thread_registered) Overflow(cache, size_class);
  }

  // The size of the live block at `block`, which Contains; 0 when it is freed or `block` is not the
  // start of a block.
  size_t SizeOf(const void* block) const;

  // The largest size a live block of this arena can be given in place.
  size_t Capacity(const void* block) const { return small_blocks::kClassSizes[ClassOfSlab(block)]; }

  // Gives the live block `block` the size `size`, which is at most its capacity.
  static void Resize(void* block, size_t size) {
    small_blocks::SizeWord(block).store(size, std::memory_order_relaxed);
  }

  // The number of live blocks and the sum of their sizes.
  void Totals(size_t* blocks, size_t* bytes);

  // Hold and release the arena's lock (around fork, so the child finds it unlocked).
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

 private:
  struct FreeList {
    void* head = nullptr;
    size_t count = 0;
  };
  // Where the next block of a class is carved: [next, end) of its current slab.
  struct Carving {
    uintptr_t next = 0;
    uintptr_t end = 0;
  };
  // Before the range is reserved its base lies where no user address can: Contains is false.
  static constexpr uintptr_t kNoRange = UINTPTR_MAX - small_blocks::kReservedBytes + 1;

  size_t ClassOfSlab(const void* block) const {
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(block) - base_.load(std::memory_order_relaxed);
    return slab_classes_[offset >> small_blocks::kSlabShift].load(std::memory_order_relaxed) - 1u;
  }

  // Slow paths, out of line: fill an empty cache and hand out one of its blocks; give back half of
  // an overfull cache (and make sure the thread gives its caches back when it ends).
  void* Refill(small_blocks::ClassCache& cache, size_t size_class);
  void Overflow(small_blocks::ClassCache& cache, size_t size_class);
  // Lock held. A new block of the class, or null when the range is used up.
  void* Carve(size_t size_class);
  // Lock held. Gives `count` blocks from the front of `cache` to the central list.
  void GiveBack(small_blocks::ClassCache& cache, size_t size_class, size_t count);
  // Gives every cache of the calling thread back; its thread is ending.
  static void ThreadEnds(void* unused);
  static void RegisterThread();

  const unsigned index_;
  std::atomic<uintptr_t> base_{kNoRange};
  std::mutex lock_;
  bool reserve_failed_ = false;               // Guarded by lock_.
  size_t slabs_used_ = 0;                     // Guarded by lock_.
  FreeList central_[small_blocks::kClasses];  // Guarded by lock_.
  Carving carving_[small_blocks::kClasses];   // Guarded by lock_.
  // The class of each slab plus one; 0 while the slab is not in use. Set under lock_, read
  // anywhere.
  std::atomic<uint8_t> slab_classes_[small_blocks::kSlabs] = {};

  static std::atomic<SmallBlockArena*> arenas_[small_blocks::kArenas];
};

}  // namespace standin

#endif  // PLATFORM_MALLOC_SMALL_BLOCK_ARENA_H_
