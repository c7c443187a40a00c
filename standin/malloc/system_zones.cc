// The platform's default and purgeable zones, both on the system allocator (system_allocator.h):
// each operation is the allocator's own, and `size` is its own answer to whether a pointer is one
// of its blocks. As on the platform, whose purgeable zone hands every block but its large purgeable
// ones to the default zone, the purgeable zone's blocks are the default zone's: the default zone
// answers `size` for them and the purgeable zone claims none. Either zone releases a block of the
// other.
#include "system_zones.h"

#include <cerrno>
#include <cstdint>

#include "../process/faults.h"
#include "allocator/system_allocator.h"
#include "first_zone.h"

namespace standin {
namespace {

void* ZoneMalloc(malloc_zone_t* /*zone*/, size_t size) { return allocator::Allocate(size); }

// Out of line, so that the path without an armed fault keeps no frame of its own.
[[gnu::noinline]] void* MallocWithFaultArmed(size_t size) {
  if (faults::TakeArmedMalloc(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return allocator::Allocate(size);
}

// The default zone's malloc answers the armed malloc fault.
void* DefaultZoneMalloc(malloc_zone_t* /*zone*/, size_t size) {
  if (faults::malloc_fault_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    return MallocWithFaultArmed(size);
  }
  return allocator::Allocate(size);
}

size_t DefaultZoneSize(malloc_zone_t* /*zone*/, const void* block) {
  return allocator::SizeOf(block);
}

size_t PurgeableZoneSize(malloc_zone_t* /*zone*/, const void* /*block*/) { return 0; }

void* ZoneCalloc(malloc_zone_t* /*zone*/, size_t count, size_t size) {
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return allocator::AllocateZeroed(count, size);
}

void* ZoneMemalign(malloc_zone_t* /*zone*/, size_t alignment, size_t size) {
  return allocator::AllocateAligned(alignment, size);
}

void* ZoneValloc(malloc_zone_t* /*zone*/, size_t size) { return allocator::AllocatePages(size); }

void ZoneFree(malloc_zone_t* /*zone*/, void* block) { allocator::Free(block); }

// A null block is a new one (through the zone's malloc, so the default zone's fault applies); a
// size of 0 keeps a minimal block, as on the platform, rather than freeing.
void* ZoneRealloc(malloc_zone_t* zone, void* block, size_t size) {
  if (block == nullptr) return zone->malloc(zone, size);
  return allocator::Reallocate(block, size);
}

unsigned ZoneBatchMalloc(malloc_zone_t* zone, size_t size, void** results, unsigned count) {
  unsigned made = 0;
  while (made < count && (results[made] = zone->malloc(zone, size)) != nullptr) ++made;
  return made;
}

void ZoneBatchFree(malloc_zone_t* /*zone*/, void** blocks, unsigned count) {
  for (unsigned i = 0; i < count; ++i) allocator::Free(blocks[i]);
}

void ZoneFreeDefiniteSize(malloc_zone_t* /*zone*/, void* block, size_t /*size*/) {
  allocator::Free(block);
}

size_t ZonePressureRelief(malloc_zone_t* /*zone*/, size_t /*goal*/) { return 0; }

kern_return_t IntrospectEnumerate(task_t /*task*/, void* /*context*/, unsigned /*type_mask*/,
                                  vm_address_t /*zone_address*/, memory_reader_t /*reader*/,
                                  vm_range_recorder_t /*recorder*/) {
  return KERN_SUCCESS;
}

size_t IntrospectGoodSize(malloc_zone_t* /*zone*/, size_t size) {
  return allocator::GoodSize(size);
}

boolean_t IntrospectCheck(malloc_zone_t* /*zone*/) { return 1; }

// The allocator keeps no lock that a fork could leave held: locking around fork is nothing.
void IntrospectNothing(malloc_zone_t* /*zone*/) {}

void IntrospectPrint(malloc_zone_t* /*zone*/, boolean_t /*verbose*/) {}

void IntrospectLog(malloc_zone_t* /*zone*/, void* /*address*/) {}

// The allocator counts no blocks; what it tells is the memory it holds from the system now and at
// its peak, which the default zone reports as its own (it owns every block).
void DefaultZoneStatistics(malloc_zone_t* /*zone*/, malloc_statistics_t* stats) {
  size_t committed = 0;
  size_t peak_committed = 0;
  allocator::MemoryHeld(&committed, &peak_committed);
  *stats = malloc_statistics_t{.blocks_in_use = 0,
                               .size_in_use = committed,
                               .max_size_in_use = peak_committed,
                               .size_allocated = committed};
}

void PurgeableZoneStatistics(malloc_zone_t* /*zone*/, malloc_statistics_t* stats) {
  *stats = malloc_statistics_t{};
}

boolean_t IntrospectZoneLocked(malloc_zone_t* /*zone*/) { return 0; }

constexpr malloc_introspection_t SystemIntrospection(void (*statistics)(malloc_zone_t*,
                                                                        malloc_statistics_t*)) {
  return malloc_introspection_t{
      .enumerator = IntrospectEnumerate,
      .good_size = IntrospectGoodSize,
      .check = IntrospectCheck,
      .print = IntrospectPrint,
      .log = IntrospectLog,
      .force_lock = IntrospectNothing,
      .force_unlock = IntrospectNothing,
      .statistics = statistics,
      .zone_locked = IntrospectZoneLocked,
      .enable_discharge_checking = nullptr,
      .disable_discharge_checking = nullptr,
      .discharge = nullptr,
      .enumerate_discharged_pointers = nullptr,
      .reinit_lock = IntrospectNothing,
      .print_task = nullptr,
      .task_statistics = nullptr,
      .zone_type = 0,
  };
}

constinit malloc_introspection_t default_introspection = SystemIntrospection(DefaultZoneStatistics);
constinit malloc_introspection_t purgeable_introspection =
    SystemIntrospection(PurgeableZoneStatistics);

constexpr malloc_zone_t SystemZoneTable(const char* name,
                                        size_t (*size)(malloc_zone_t*, const void*),
                                        void* (*malloc)(malloc_zone_t*, size_t),
                                        malloc_introspection_t* introspection) {
  return malloc_zone_t{
      .reserved1 = nullptr,
      .reserved2 = nullptr,
      .size = size,
      .malloc = malloc,
      .calloc = ZoneCalloc,
      .valloc = ZoneValloc,
      .free = ZoneFree,
      .realloc = ZoneRealloc,
      .destroy = nullptr,
      .zone_name = name,
      .batch_malloc = ZoneBatchMalloc,
      .batch_free = ZoneBatchFree,
      .introspect = introspection,
      .version = 13,
      .memalign = ZoneMemalign,
      .free_definite_size = ZoneFreeDefiniteSize,
      .pressure_relief = ZonePressureRelief,
      .claimed_address = nullptr,
      .try_free_default = ZoneFree,
  };
}

// Constant-initialised: the process's first allocation may come before any constructor has run.
constinit malloc_zone_t default_zone =
    SystemZoneTable(kDefaultZoneName, DefaultZoneSize, DefaultZoneMalloc, &default_introspection);
constinit malloc_zone_t purgeable_zone =
    SystemZoneTable(kPurgeableZoneName, PurgeableZoneSize, ZoneMalloc, &purgeable_introspection);

}  // namespace

constinit std::atomic<malloc_zone_t*> first_zone{&default_zone};

malloc_zone_t* SystemDefaultZone() { return &default_zone; }

malloc_zone_t* SystemPurgeableZone() { return &purgeable_zone; }

}  // namespace standin
