// The blocks mimalloc places where its own address map does not reach. mimalloc tells its blocks by
// a map of the address ranges it asks the system for, and asks for the largest blocks (1 GiB and
// more) without an address hint, so the system may place them above the map's end: there its own
// query says "not mine" of a live block. Those blocks are recorded here, so that the zones still
// answer `size` for them.
//
// Safe from the first allocation of the process on: constant-initialised, fixed storage, never
// allocates. Threads: any thread; the record is locked, and only a nonzero count makes a release
// look at it.
#ifndef ALLOCATOR_HUGE_BLOCKS_H_
#define ALLOCATOR_HUGE_BLOCKS_H_

#include <atomic>
#include <cstddef>

namespace allocator::huge_blocks {

// Requests below this size always lie inside mimalloc's map.
inline constexpr size_t kSmallestUnmapped = size_t{256} << 20;

// How many blocks are recorded: read on every release, so that one load decides there is nothing
// to forget.
extern constinit std::atomic<size_t> recorded;

// Records `block`, a live block of `size` bytes, when it lies outside mimalloc's map. A full record
// (1024 such blocks, 256 GiB or more) leaves it out: its `size` then answers 0.
void RecordIfUnmapped(void* block, size_t size);

// Forgets `block`; true when it was recorded.
bool Forget(const void* block);

// Whether `block` is recorded.
bool Contains(const void* block);

}  // namespace allocator::huge_blocks

#endif  // ALLOCATOR_HUGE_BLOCKS_H_
