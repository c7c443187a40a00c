// The first zone of the zone list, published for the process allocator's path: reading it is one
// load, where asking malloc_default_zone would be a call into the platform library on every
// allocation and release.
//
// Threads: any thread. The zone list stores it (release) under its lock whenever the first entry
// changes; while the list is empty or not yet started it is the system's default zone, from the
// first allocation of the process on (constant-initialised).
#ifndef STANDIN_MALLOC_FIRST_ZONE_H_
#define STANDIN_MALLOC_FIRST_ZONE_H_

#include <malloc/malloc.h>

#include <atomic>

namespace standin {

extern constinit std::atomic<malloc_zone_t*> first_zone;

// What malloc_default_zone answers.
inline malloc_zone_t* DefaultZone() { return first_zone.load(std::memory_order_acquire); }

}  // namespace standin

#endif  // STANDIN_MALLOC_FIRST_ZONE_H_
