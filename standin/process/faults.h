// The platform side of failure injection (standin/faults.h): each call that can be made to fail
// asks here whether this very call is the armed one. Checking a disarmed point is one relaxed load.
#ifndef STANDIN_PROCESS_FAULTS_H_
#define STANDIN_PROCESS_FAULTS_H_

#include <atomic>
#include <cstddef>

namespace standin::faults {

enum class Point {
  kExecutablePath,
  kDirname,
  kDlopen,
  kDlsym,
  kZoneEnumeration,
  kZoneRegister,
  kZoneMalloc,
};

// How an armed malloc_get_all_zones fails.
enum ZoneEnumerationFault : long { kEnumerationFails = 0, kEmptyList = 1, kNullList = 2 };

// True when this call of `point` is the armed one (the fault then disarms); its argument goes to
// `*argument` when given.
bool Take(Point point, long* argument = nullptr);

// Whether a malloc fault has been armed since the last disarming: read inline on every allocation
// of the default zone, so that a disarmed check costs no call.
extern constinit std::atomic<bool> malloc_fault_armed __attribute__((visibility("hidden")));

// TakeMalloc once a malloc fault has been armed.
bool TakeArmedMalloc(size_t size);

// True when this request of `size` bytes to the default zone's malloc is the armed one.
inline bool TakeMalloc(size_t size) {
  return malloc_fault_armed.load(std::memory_order_relaxed) && TakeArmedMalloc(size);
}

}  // namespace standin::faults

#endif  // STANDIN_PROCESS_FAULTS_H_
