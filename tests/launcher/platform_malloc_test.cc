// The zone list and the platform's own zones: registration order, ownership answers, the
// operations of the system zones, their bookkeeping under threads, and the malloc fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc/malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clean_platform_test.h"
#include "platform/malloc/block_table.h"
#include "standin/faults.h"

namespace ondrel::testing {
namespace {

using ZoneListTest = CleanPlatformTest;
using SystemZoneTest = CleanPlatformTest;
using BlockTableTest = CleanPlatformTest;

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

size_t BlocksInUse(malloc_zone_t* zone) {
  malloc_statistics_t stats{};
  zone->introspect->statistics(zone, &stats);
  return stats.blocks_in_use;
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

TEST_F(SystemZoneTest, EachZoneAnswersSizeForItsOwnBlocksOnly) {
  malloc_zone_t* zone = malloc_default_zone();
  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  void* block = zone->malloc(zone, 100);
  void* purgeable_block = purgeable->malloc(purgeable, 20);
  int local = 0;
  void* foreign = new int(1);

  EXPECT_EQ(zone->size(zone, block), 112u);  // 16-byte quanta
  EXPECT_EQ(purgeable->size(purgeable, block), 0u);
  EXPECT_EQ(zone->size(zone, purgeable_block), 0u);
  EXPECT_EQ(purgeable->size(purgeable, purgeable_block), 32u);
  EXPECT_EQ(zone->size(zone, &local), 0u);
  EXPECT_EQ(zone->size(zone, foreign), 0u);
  EXPECT_EQ(malloc_size(block), 112u);
  EXPECT_EQ(malloc_size(purgeable_block), 32u);
  EXPECT_EQ(malloc_size(nullptr), 0u);

  zone->free(zone, block);
  EXPECT_EQ(zone->size(zone, block), 0u);
  // Either system zone releases a block of the other.
  zone->free(zone, purgeable_block);
  EXPECT_EQ(purgeable->size(purgeable, purgeable_block), 0u);
  EXPECT_EQ(BlocksInUse(purgeable), 0u);
  delete static_cast<int*>(foreign);
}

// `size` tells a block by its address alone: nothing that is not the start of a live block of the
// zone is read, so addresses next to unmapped memory, inside the zone's reserved but unused range
// and inside a block answer 0.
TEST_F(SystemZoneTest, SizeAnswersZeroForAnythingButALiveBlocksStart) {
  malloc_zone_t* zone = malloc_default_zone();
  auto* small = static_cast<char*>(zone->malloc(zone, 64));
  auto* large = static_cast<char*>(zone->malloc(zone, 100000));
  const size_t page = static_cast<size_t>(getpagesize());
  auto* pages = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(munmap(pages, page), 0);

  const struct {
    const char* what;
    const void* pointer;
  } cases[] = {
      {"inside a small block", small + 16},
      {"just before a small block", small - 16},
      {"inside a large block", large + 16},
      {"far past the small blocks, where nothing is mapped yet", small + (size_t{1} << 30)},
      {"the first byte after an unmapped page", pages + page},
      {"an unmapped page", pages},
  };
  for (const auto& c : cases) EXPECT_EQ(zone->size(zone, c.pointer), 0u) << c.what;
  EXPECT_EQ(zone->size(zone, small), 64u);
  EXPECT_EQ(zone->size(zone, large), 100000u);

  munmap(pages + page, page);
  zone->free(zone, small);
  zone->free(zone, large);
}

// Reallocation keeps the contents whichever way the block moves: within its size class, to another
// class, to the system allocator and back, and into the other zone.
TEST_F(SystemZoneTest, ReallocKeepsTheContentsAcrossClassesAndZones) {
  malloc_zone_t* zone = malloc_default_zone();
  malloc_zone_t* purgeable = malloc_default_purgeable_zone();
  std::string expected(40, 'a');
  auto* block = static_cast<char*>(zone->malloc(zone, expected.size()));
  std::memcpy(block, expected.data(), expected.size());
  for (size_t size : {48, 1000, 5000, 70000, 200, 30}) {
    block = static_cast<char*>(zone->realloc(zone, block, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(zone->size(zone, block), (size + 15) / 16 * 16);
    const size_t kept = std::min(expected.size(), size);
    ASSERT_EQ(std::string(block, kept), expected.substr(0, kept)) << size;
    expected.resize(size, static_cast<char>('a' + size % 26));
    std::memcpy(block, expected.data(), size);
  }
  block = static_cast<char*>(purgeable->realloc(purgeable, block, 30));
  EXPECT_EQ(std::string(block, 30), expected);
  EXPECT_EQ(zone->size(zone, block), 0u);
  EXPECT_EQ(purgeable->size(purgeable, block), 32u);
  zone->free(zone, block);
}

// Blocks a thread frees stay with that thread for reuse; when the thread ends they are handed out
// again to others rather than lost.
TEST_F(SystemZoneTest, BlocksFreedByAnEndedThreadAreReused) {
  malloc_zone_t* zone = malloc_default_zone();
  constexpr size_t kSize = 20000;  // a class no other test uses
  void* freed = nullptr;
  std::thread([&] {
    freed = zone->malloc(zone, kSize);
    zone->free(zone, freed);
  }).join();
  // A new thread, whose own caches are empty.
  std::vector<void*> blocks;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) blocks.push_back(zone->malloc(zone, kSize));
  }).join();
  EXPECT_THAT(blocks, ::testing::Contains(freed));
  for (void* block : blocks) zone->free(zone, block);
}

TEST_F(SystemZoneTest, AllocatingOperations) {
  malloc_zone_t* zone = malloc_default_zone();
  const size_t before = BlocksInUse(zone);
  const size_t page = static_cast<size_t>(getpagesize());

  auto* zeroed = static_cast<unsigned char*>(zone->calloc(zone, 10, 30));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zone->size(zone, zeroed), 304u);
  for (size_t i = 0; i < 304; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  EXPECT_EQ(zone->calloc(zone, SIZE_MAX / 2, 3), nullptr);

  void* aligned = zone->memalign(zone, 4096, 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
  void* paged = zone->valloc(zone, 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(paged) % page, 0u);
  EXPECT_EQ(zone->size(zone, paged), 16u);

  auto* grown = static_cast<char*>(zone->malloc(zone, 10));
  std::memcpy(grown, "0123456789", 10);
  grown = static_cast<char*>(zone->realloc(zone, grown, 100000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown, 10), "0123456789");
  EXPECT_EQ(zone->size(zone, grown), 100000u);
  // A size of 0 keeps a minimal block.
  grown = static_cast<char*>(zone->realloc(zone, grown, 0));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(zone->size(zone, grown), 16u);

  void* batch[5] = {};
  EXPECT_EQ(zone->batch_malloc(zone, 40, batch, 5), 5u);
  for (void* block : batch) EXPECT_EQ(zone->size(zone, block), 48u);
  EXPECT_EQ(BlocksInUse(zone), before + 9);

  zone->batch_free(zone, batch, 5);
  zone->free_definite_size(zone, grown, 16);
  zone->try_free_default(zone, paged);
  zone->free(zone, aligned);
  zone->free(zone, zeroed);
  zone->free(zone, nullptr);
  EXPECT_EQ(BlocksInUse(zone), before);
  EXPECT_EQ(zone->pressure_relief(zone, 1 << 20), 0u);
  EXPECT_EQ(zone->introspect->good_size(zone, 17), 32u);
}

TEST_F(SystemZoneTest, BookkeepingHoldsUnderThreads) {
  malloc_zone_t* zone = malloc_default_zone();
  const size_t before = BlocksInUse(zone);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([zone, t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 20000; ++i) {
        blocks.push_back(zone->malloc(zone, static_cast<size_t>(1 + (i * 7 + t) % 300)));
        if (i % 3 == 2) {
          blocks[i / 2] = zone->realloc(zone, blocks[i / 2], 64);
        }
      }
      for (void* block : blocks) {
        if (zone->size(zone, block) == 0) std::abort();
        zone->free(zone, block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(BlocksInUse(zone), before);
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

// Many blocks in, a third out, then the rest: every answer stays right as entries shift.
TEST_F(BlockTableTest, AnswersStayRightThroughGrowthAndRemoval) {
  static standin::BlockTable table;
  constexpr uintptr_t kCount = 100000;
  auto block = [](uintptr_t i) { return reinterpret_cast<void*>(0x10000 + i * 16 * 7919); };
  for (uintptr_t i = 0; i < kCount; ++i) ASSERT_TRUE(table.Insert(block(i), i + 1));
  for (uintptr_t i = 0; i < kCount; i += 3) ASSERT_TRUE(table.Remove(block(i)));
  for (uintptr_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(table.SizeOf(block(i)), i % 3 == 0 ? 0 : i + 1) << i;
  }
  size_t blocks = 0;
  size_t bytes = 0;
  table.Totals(&blocks, &bytes);
  EXPECT_EQ(blocks, kCount - (kCount + 2) / 3);
  for (uintptr_t i = 0; i < kCount; ++i) EXPECT_EQ(table.Remove(block(i)), i % 3 != 0);
  table.Totals(&blocks, &bytes);
  EXPECT_EQ(blocks, 0u);
  EXPECT_EQ(bytes, 0u);
}

}  // namespace
}  // namespace ondrel::testing
