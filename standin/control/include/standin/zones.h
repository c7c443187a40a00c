// Test-facing control of the process's malloc zone list (malloc/malloc.h).
//
// Threads: any thread.
#ifndef STANDIN_INCLUDE_STANDIN_ZONES_H_
#define STANDIN_INCLUDE_STANDIN_ZONES_H_

namespace standin {

// Puts the zone list back as a new process has it: the default zone alone, the purgeable zone not
// registered yet. Zones taken off stay usable through their own operations, and the system zones
// still free each other's blocks. For processes whose own malloc does not go through the zone
// list (tests): in one that does, the zones registered in front would be bypassed from then on.
void ResetZoneList();

}  // namespace standin

#endif  // STANDIN_INCLUDE_STANDIN_ZONES_H_
