// The zone list and the platform's own zones: registration order, ownership answers, the
// operations of the system zones, blocks moving between threads, and the malloc fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc/malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clean_platform_test.h"
#include "standin/faults.h"

namespace ondrel::testing {
namespace {

using ZoneListTest = CleanPlatformTest;
using SystemZoneTest = CleanPlatformTest;

std::vector<malloc_zone_t*> Zones() {
  vm_address_t* addresses = nullptr;
  unsigned count = 0;
  EXPECT_EQ(malloc_get_all_zones(mach_task_self(), nullptr, &addresses, &count), KERN_SUCCESS);
  std::vector<malloc_zone_t*> zones;
  for (unsigned i = 0; i < count; ++i) {
    zones.push_back(reinterpret_cast<malloc_zone_t*>(addresses[i]));
  }
  return zones;
}

std::vector<std::string> ZoneNames() {
  std::vector<std::string> names;
  for (malloc_zone_t* zone : Zones()) names.emplace_back(zone->zone_name);
  return names;
}

malloc_zone_t NamedZone(const char* name) {
  malloc_zone_t zone{};
  zone.zone_name = name;
  return zone;
}

TEST_F(ZoneListTest, StartsWithTheDefaultZoneAndThePurgeableZoneJoinsOnce) {
  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre("DefaultMallocZone"));
  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  EXPECT_EQ(malloc_default_purgeable_zone(), purgeable);
  EXPECT_THAT(ZoneNames(),
              ::testing::ElementsAre("DefaultMallocZone", "DefaultPurgeableMallocZone"));
}

TEST_F(ZoneListTest, RegisterAppendsAndUnregisterMovesTheLastZoneIntoTheSlot) {
  malloc_zone_t* system_default = malloc_default_zone();
  static malloc_zone_t a = NamedZone("A");
  static malloc_zone_t b = NamedZone("B");
  static malloc_zone_t c = NamedZone("C");
  static malloc_zone_t unknown = NamedZone("Unknown");
  malloc_zone_register(&a);
  malloc_zone_register(&b);
  malloc_zone_register(&c);
  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre("DefaultMallocZone", "A", "B", "C"));

  malloc_zone_unregister(&a);
  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre("DefaultMallocZone", "C", "B"));
  malloc_zone_unregister(&unknown);
  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre("DefaultMallocZone", "C", "B"));

  // The default zone is whichever zone is first.
  malloc_zone_unregister(system_default);
  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre("B", "C"));
  EXPECT_EQ(malloc_default_zone(), &b);

  // An empty list leaves the process with the system's default zone.
  malloc_zone_unregister(&b);
  malloc_zone_unregister(&c);
  EXPECT_TRUE(Zones().empty());
  EXPECT_EQ(malloc_default_zone(), system_default);
}

TEST_F(ZoneListTest, EnumerationReadsOnlyThisProcess) {
  vm_address_t* addresses = nullptr;
  unsigned count = 0;
  EXPECT_EQ(malloc_get_all_zones(mach_task_self() + 1, nullptr, &addresses, &count),
            KERN_INVALID_ARGUMENT);
  auto reader = [](task_t, vm_address_t, vm_size_t, void**) -> kern_return_t { return 0; };
  EXPECT_EQ(malloc_get_all_zones(mach_task_self(), reader, &addresses, &count),
            KERN_INVALID_ARGUMENT);
  EXPECT_EQ(malloc_get_all_zones(mach_task_self(), nullptr, nullptr, &count),
            KERN_INVALID_ARGUMENT);
  EXPECT_EQ(malloc_get_all_zones(mach_task_self(), nullptr, &addresses, nullptr),
            KERN_INVALID_ARGUMENT);
}

// The default zone owns the blocks of both system zones (the purgeable zone's are the default
// zone's, as on the platform); anything else it answers 0 for.
TEST_F(SystemZoneTest, TheDefaultZoneAnswersSizeForTheSystemZonesBlocksOnly) {
  malloc_zone_t* zone = malloc_default_zone();
  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  void* block = zone->malloc(zone, 100);
  void* purgeable_block = purgeable->malloc(purgeable, 20);
  const size_t size = zone->introspect->good_size(zone, 100);
  const size_t purgeable_size = zone->introspect->good_size(zone, 20);
  EXPECT_GE(size, 100u);
  EXPECT_GE(purgeable_size, 20u);

  EXPECT_EQ(zone->size(zone, block), size);
  EXPECT_EQ(zone->size(zone, purgeable_block), purgeable_size);
  EXPECT_EQ(purgeable->size(purgeable, block), 0u);
  EXPECT_EQ(purgeable->size(purgeable, purgeable_block), 0u);
  EXPECT_EQ(malloc_size(block), size);
  EXPECT_EQ(malloc_size(purgeable_block), purgeable_size);
  EXPECT_EQ(malloc_size(nullptr), 0u);

  // Either system zone releases a block of the other.
  purgeable->free(purgeable, block);
  zone->free(zone, purgeable_block);
}

// `size` of a pointer the zone does not own answers 0 without reading its memory: the stack, static
// data, a block of the process's own malloc (where that is another allocator than the zones'),
// addresses next to and on an unmapped page, and far from the zone's blocks.
TEST_F(SystemZoneTest, SizeAnswersZeroForPointersTheZoneDoesNotOwn) {
  malloc_zone_t* zone = malloc_default_zone();
  auto* block = static_cast<char*>(zone->malloc(zone, 64));
  int local = 0;
  static int static_data = 0;
  auto* foreign = new int(1);
  const size_t page = static_cast<size_t>(getpagesize());
  auto* pages = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(munmap(pages, page), 0);

  const struct {
    const char* what;
    const void* pointer;
  } cases[] = {
    {"a stack address", &local},
    {"static data", &static_data},
#if !ONDREL_ZONES_ON_THE_PROCESS_ALLOCATOR
    {"a block of the process's malloc", foreign},
#endif
    {"an unmapped page", pages},
    {"the first byte after an unmapped page", pages + page},
    {"a terabyte past the zone's block", block + (size_t{1} << 40)},
    {"the null pointer", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zone->size(zone, c.pointer), 0u) << c.what;
    EXPECT_EQ(malloc_size(c.pointer), 0u) << c.what;
  }
  EXPECT_EQ(zone->size(zone, block), zone->introspect->good_size(zone, 64));

  munmap(pages + page, page);
  delete foreign;
  zone->free(zone, block);
}

// The largest blocks lie where the allocator's own address map may not reach; the zone still
// answers for them, and forgets them once freed. The block is never touched, so it costs address
// space only.
TEST_F(SystemZoneTest, SizeAnswersForABlockOfAGibibyteAndMore) {
  malloc_zone_t* zone = malloc_default_zone();
  constexpr size_t kSize = (size_t{1} << 30) + 1;
  void* block = zone->malloc(zone, kSize);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(zone->size(zone, block), kSize);
  EXPECT_GE(malloc_size(block), kSize);
  zone->free(zone, block);

  void* zeroed = zone->calloc(zone, 1, kSize);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_GE(zone->size(zone, zeroed), kSize);
  zone->free(zone, zeroed);
}

// Reallocation keeps the contents whichever way the block moves (smaller, larger, past the sizes
// the allocator keeps in pages, back) and through either zone, and answers its new size.
TEST_F(SystemZoneTest, ReallocKeepsTheContentsAcrossSizesAndZones) {
  malloc_zone_t* zone = malloc_default_zone();
  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  std::string expected(40, 'a');
  auto* block = static_cast<char*>(zone->malloc(zone, expected.size()));
  std::memcpy(block, expected.data(), expected.size());
  for (size_t size : {48, 1000, 5000, 70000, 3 << 20, 200, 30}) {
    block = static_cast<char*>(zone->realloc(zone, block, size));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(zone->size(zone, block), size);
    const size_t kept = std::min(expected.size(), size);
    ASSERT_EQ(std::string(block, kept), expected.substr(0, kept)) << size;
    expected.resize(size, static_cast<char>('a' + size % 26));
    std::memcpy(block, expected.data(), size);
  }
  block = static_cast<char*>(purgeable->realloc(purgeable, block, 300));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 30), expected);
  EXPECT_GE(zone->size(zone, block), 300u);
  zone->free(zone, block);
}

TEST_F(SystemZoneTest, AllocatingOperations) {
  malloc_zone_t* zone = malloc_default_zone();
  const size_t page = static_cast<size_t>(getpagesize());

  auto* zeroed = static_cast<unsigned char*>(zone->calloc(zone, 10, 30));
  ASSERT_NE(zeroed, nullptr);
  ASSERT_GE(zone->size(zone, zeroed), 300u);
  for (size_t i = 0; i < zone->size(zone, zeroed); ++i) ASSERT_EQ(zeroed[i], 0) << i;
  errno = 0;
  EXPECT_EQ(zone->calloc(zone, SIZE_MAX / 2, 3), nullptr);
  EXPECT_EQ(errno, ENOMEM);

  void* aligned = zone->memalign(zone, 4096, 10);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
  EXPECT_GE(zone->size(zone, aligned), 10u);
  void* paged = zone->valloc(zone, 10);
  ASSERT_NE(paged, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(paged) % page, 0u);
  EXPECT_GE(zone->size(zone, paged), 10u);

  auto* grown = static_cast<char*>(zone->malloc(zone, 10));
  std::memcpy(grown, "0123456789", 10);
  grown = static_cast<char*>(zone->realloc(zone, grown, 100000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown, 10), "0123456789");
  EXPECT_GE(zone->size(zone, grown), 100000u);
  // A size of 0 keeps a minimal block, as does a request of 0 bytes.
  grown = static_cast<char*>(zone->realloc(zone, grown, 0));
  ASSERT_NE(grown, nullptr);
  EXPECT_GT(zone->size(zone, grown), 0u);
  void* empty = zone->malloc(zone, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_GT(zone->size(zone, empty), 0u);
  // A null block is a new one.
  void* fresh = zone->realloc(zone, nullptr, 24);
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(zone->size(zone, fresh), 24u);

  void* batch[5] = {};
  EXPECT_EQ(zone->batch_malloc(zone, 40, batch, 5), 5u);
  for (void* block : batch)
    EXPECT_EQ(zone->size(zone, block), zone->introspect->good_size(zone, 40));

  zone->batch_free(zone, batch, 5);
  zone->free_definite_size(zone, grown, 16);
  zone->try_free_default(zone, paged);
  zone->free(zone, aligned);
  zone->free(zone, zeroed);
  zone->free(zone, empty);
  zone->free(zone, fresh);
  zone->free(zone, nullptr);
  EXPECT_EQ(zone->pressure_relief(zone, 1 << 20), 0u);
  EXPECT_GE(zone->introspect->good_size(zone, 17), 17u);
}

// The zone's memory as the allocator tells it: what it holds from the system covers a live block,
// and the peak is never below it.
TEST_F(SystemZoneTest, StatisticsReportTheMemoryHeldFromTheSystem) {
  malloc_zone_t* zone = malloc_default_zone();
  void* block = zone->malloc(zone, 8 << 20);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 8 << 20);
  malloc_statistics_t stats{};
  zone->introspect->statistics(zone, &stats);
  EXPECT_GE(stats.size_allocated, size_t{8} << 20);
  EXPECT_GE(stats.max_size_in_use, stats.size_in_use);
  zone->free(zone, block);

  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  purgeable->introspect->statistics(purgeable, &stats);
  EXPECT_EQ(stats.size_allocated, 0u);
}

// Blocks move between threads: each thread frees half of its own blocks and half of its
// neighbour's, reallocating some first, while all of them allocate; every live block keeps its
// size and contents, and blocks of a thread that has ended are freed by another.
TEST_F(SystemZoneTest, BlocksAllocatedOnOneThreadAreFreedOnAnother) {
  malloc_zone_t* zone = malloc_default_zone();
  constexpr int kThreads = 4;
  constexpr int kBlocks = 20000;
  std::vector<std::vector<void*>> blocks(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        const size_t size = static_cast<size_t>(1 + (i * 7 + t) % 3000);
        auto* block = static_cast<unsigned char*>(zone->malloc(zone, size));
        if (block == nullptr) std::abort();
        std::memset(block, t + 1, size);
        if (i % 3 == 2) block = static_cast<unsigned char*>(zone->realloc(zone, block, size + 64));
        blocks[static_cast<size_t>(t)].push_back(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*>& own = blocks[static_cast<size_t>(t)];
      std::vector<void*>& other = blocks[static_cast<size_t>((t + 1) % kThreads)];
      for (size_t i = 0; i < own.size(); i += 2) {
        auto* block = static_cast<unsigned char*>(own[i]);
        if (zone->size(zone, block) == 0 || block[0] != t + 1) std::abort();
        zone->free(zone, block);
      }
      for (size_t i = 1; i < other.size(); i += 2) {
        auto* block = static_cast<unsigned char*>(other[i]);
        if (zone->size(zone, block) == 0 || block[0] != (t + 1) % kThreads + 1) std::abort();
        zone->free(zone, block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST_F(SystemZoneTest, MallocFaultHitsOnlyTheArmedRequest) {
  malloc_zone_t* zone = malloc_default_zone();
  ASSERT_TRUE(standin::ArmFaults("malloc@2=40"));
  void* first = zone->malloc(zone, 40);
  void* other_size = zone->malloc(zone, 41);
  void* second = zone->malloc(zone, 40);
  void* third = zone->malloc(zone, 40);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(other_size, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  for (void* block : {first, other_size, third}) zone->free(zone, block);
}

}  // namespace
}  // namespace ondrel::testing
