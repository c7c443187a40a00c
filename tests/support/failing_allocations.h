// Makes the global operator new of the test binary fail on demand, as it does when memory runs out,
// and counts what it allocates. The library and protobuf allocate through it too, so tests can
// check what the library does when an allocation fails deep inside a call, and that a path makes
// no allocation at all.
//
// Threads: the settings apply to every thread; set them while the test's own threads run only.
#ifndef TESTS_SUPPORT_FAILING_ALLOCATIONS_H_
#define TESTS_SUPPORT_FAILING_ALLOCATIONS_H_

#include <cstddef>

namespace kz::testing {

// While it lives, every allocation of at least `bytes` bytes throws std::bad_alloc.
class FailAllocationsFrom {
 public:
  explicit FailAllocationsFrom(size_t bytes);
  ~FailAllocationsFrom();
  FailAllocationsFrom(const FailAllocationsFrom&) = delete;
  FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;
};

// While it lives, the allocation numbered `index` (0 for the first) among those made after its
// construction throws std::bad_alloc; the others succeed.
class FailAllocationNumber {
 public:
  explicit FailAllocationNumber(size_t index);
  ~FailAllocationNumber();
  FailAllocationNumber(const FailAllocationNumber&) = delete;
  FailAllocationNumber& operator=(const FailAllocationNumber&) = delete;
};

// The number of allocations made through operator new since the program started, by every thread.
size_t AllocationCount();

// False where the binary's operator new cannot be replaced (ThreadSanitizer's runtime defines its
// own): the settings then do nothing and the count stays 0, so tests that need them skip.
bool AllocationsAreReplaced();

}  // namespace kz::testing

#endif  // TESTS_SUPPORT_FAILING_ALLOCATIONS_H_
