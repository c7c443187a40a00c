#include "support/failing_allocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define ONDREL_REPLACE_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ONDREL_REPLACE_OPERATOR_NEW 0
#endif
#endif
#ifndef ONDREL_REPLACE_OPERATOR_NEW
#define ONDREL_REPLACE_OPERATOR_NEW 1
#endif

namespace kz::testing {
namespace {

constexpr size_t kNever = SIZE_MAX;
std::atomic<size_t> fail_from{kNever};
std::atomic<size_t> allocations{0};
// The allocation to fail, counted in `numbered` from when it was chosen.
std::atomic<size_t> fail_number{kNever};
std::atomic<size_t> numbered{0};

[[maybe_unused]] void* Allocate(size_t size, size_t alignment) {
  if (size >= fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (fail_number.load(std::memory_order_relaxed) != kNever &&
      numbered.fetch_add(1, std::memory_order_relaxed) == fail_number.load()) {
    throw std::bad_alloc();
  }
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

[[maybe_unused]] void* AllocateOrNull(size_t size, size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

FailAllocationsFrom::FailAllocationsFrom(size_t bytes) { fail_from.store(bytes); }
FailAllocationsFrom::~FailAllocationsFrom() { fail_from.store(kNever); }

FailAllocationNumber::FailAllocationNumber(size_t index) {
  numbered.store(0);
  fail_number.store(index);
}
FailAllocationNumber::~FailAllocationNumber() { fail_number.store(kNever); }

size_t AllocationCount() { return allocations.load(); }

bool AllocationsAreReplaced() { return ONDREL_REPLACE_OPERATOR_NEW != 0; }

}  // namespace kz::testing

#if ONDREL_REPLACE_OPERATOR_NEW

// Every form of the global allocation functions, so that no allocation bypasses the settings and
// every block is released by the function that matches the one that made it.
using kz::testing::Allocate;
using kz::testing::AllocateOrNull;
constexpr size_t kDefault = alignof(std::max_align_t);

void* operator new(size_t size) { return Allocate(size, kDefault); }
void* operator new[](size_t size) { return Allocate(size, kDefault); }
void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kDefault);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kDefault);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<size_t>(alignment));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
#endif  // ONDREL_REPLACE_OPERATOR_NEW
