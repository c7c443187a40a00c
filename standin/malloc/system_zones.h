// The two zones the platform itself provides, both on the system allocator (system_allocator.h):
// the default zone, first in the zone list from the start of the process, and the purgeable zone.
#ifndef STANDIN_MALLOC_SYSTEM_ZONES_H_
#define STANDIN_MALLOC_SYSTEM_ZONES_H_

#include <malloc/malloc.h>

namespace standin {

inline constexpr char kDefaultZoneName[] = "DefaultMallocZone";
inline constexpr char kPurgeableZoneName[] = "DefaultPurgeableMallocZone";

malloc_zone_t* SystemDefaultZone();
malloc_zone_t* SystemPurgeableZone();

}  // namespace standin

#endif  // STANDIN_MALLOC_SYSTEM_ZONES_H_
