// What the process allocator behind the launcher holds from the system, against glibc's own, in a
// program linked as the launcher is (the delegating zone registered first). Each run is one
// scenario on one allocator in a fresh process, since resident memory is the whole process's:
//
//   ondrel_bench_process_memory peaks <process|glibc>
//       1 GiB of 1008-byte blocks, all freed, then the process idles for a second (glibc's side is
//       trimmed with malloc_trim instead); then a second 1 GiB peak of 2032-byte blocks.
//       Prints: peak_mib, idle_mib, second_peak_mib, live_mib.
//   ondrel_bench_process_memory churn <process|glibc>
//       256 MiB live in blocks of 16 bytes to 64 KiB, replaced one at random at a time, 10 million
//       times, the sizes drifting from band to band; prints resident_mib and live_mib at the end.
//
// Each line is `<name> <value>`. The blocks' addresses are kept in memory mapped directly, the same
// for both allocators.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>

#include "delegating_default_zone.h"
#include "standin/malloc/libc_entry_points.h"

namespace {

struct Allocator {
  void* (*allocate)(size_t);
  void (*release)(void*);
};

void* ProcessMalloc(size_t size) { return std::malloc(size); }
void ProcessFree(void* block) { std::free(block); }

double ResidentMib() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0;
  long resident = 0;
  if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
    std::fprintf(stderr, "cannot read /proc/self/statm\n");
    std::exit(1);
  }
  std::fclose(statm);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// An array of `count` block addresses, outside either allocator.
void** AddressArray(size_t count) {
  void* memory = mmap(nullptr, count * sizeof(void*), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  return static_cast<void**>(memory);
}

// Allocates `total` bytes in blocks of `size`, each written whole; returns how many.
size_t Fill(const Allocator& allocator, void** blocks, size_t size, size_t total) {
  const size_t count = total / size;
  for (size_t i = 0; i < count; ++i) {
    blocks[i] = allocator.allocate(size);
    if (blocks[i] == nullptr) std::abort();
    std::memset(blocks[i], static_cast<int>(i), size);
  }
  return count;
}

void FreeAll(const Allocator& allocator, void** blocks, size_t count) {
  for (size_t i = 0; i < count; ++i) allocator.release(blocks[i]);
}

void Peaks(const Allocator& allocator, bool glibc) {
  constexpr size_t kPeak = size_t{1} << 30;
  void** blocks = AddressArray(kPeak / 1008 + 1);
  size_t count = Fill(allocator, blocks, 1008, kPeak);
  std::printf("peak_mib %.1f\n", ResidentMib());
  FreeAll(allocator, blocks, count);
  if (glibc) {
    malloc_trim(0);
  } else {
    // The application goes idle: no allocation, no call into the allocator.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::printf("idle_mib %.1f\n", ResidentMib());
  count = Fill(allocator, blocks, 2032, kPeak);
  std::printf("second_peak_mib %.1f\n", ResidentMib());
  std::printf("live_mib %.1f\n", static_cast<double>(count * 2032) / (1 << 20));
  FreeAll(allocator, blocks, count);
}

void Churn(const Allocator& allocator) {
  constexpr size_t kLive = size_t{256} << 20;
  constexpr long kReplacements = 10'000'000;
  constexpr size_t kSlots = 1 << 20;
  void** blocks = AddressArray(kSlots);
  size_t* sizes = reinterpret_cast<size_t*>(AddressArray(kSlots));
  std::mt19937_64 random(12345);
  // Sizes log-uniform over a band of four doublings; the band drifts up and down the range from
  // 16 bytes to 64 KiB as the run goes on.
  auto size_in_band = [&](int band) {
    std::uniform_real_distribution<double> exponent(band, band + 4);
    return static_cast<size_t>(std::exp2(exponent(random)));
  };
  constexpr int kBands[] = {4, 6, 8, 10, 12, 10, 8, 6};
  size_t live = 0;
  size_t filled = 0;
  while (live < kLive && filled < kSlots) {
    sizes[filled] = size_in_band(kBands[0]);
    blocks[filled] = allocator.allocate(sizes[filled]);
    std::memset(blocks[filled], 1, sizes[filled]);
    live += sizes[filled++];
  }
  std::uniform_int_distribution<size_t> slot(0, filled - 1);
  for (long i = 0; i < kReplacements; ++i) {
    const int band = kBands[(i / (kReplacements / 32)) % 8];
    const size_t s = slot(random);
    allocator.release(blocks[s]);
    live -= sizes[s];
    // Keep the live total near its mark: a smaller block while above it.
    size_t size = size_in_band(band);
    if (live + size > kLive + (kLive >> 6)) size = 16;
    sizes[s] = size;
    blocks[s] = allocator.allocate(size);
    std::memset(blocks[s], 1, size);
    live += size;
  }
  std::printf("resident_mib %.1f\n", ResidentMib());
  std::printf("live_mib %.1f\n", static_cast<double>(live) / (1 << 20));
  FreeAll(allocator, blocks, filled);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterDelegatingDefaultZone();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s peaks|churn process|glibc\n", argv[0]);
    return 2;
  }
  const std::string_view scenario = argv[1];
  const bool glibc = std::string_view(argv[2]) == "glibc";
  const Allocator allocator =
      glibc ? Allocator{__libc_malloc, __libc_free} : Allocator{ProcessMalloc, ProcessFree};
  if (scenario == "peaks") {
    Peaks(allocator, glibc);
  } else if (scenario == "churn") {
    Churn(allocator);
  } else {
    std::fprintf(stderr, "no scenario named %s\n", argv[1]);
    return 2;
  }
  return 0;
}
