#include <mach/mach.h>

namespace {
// Any fixed port name will do: the zone calls only compare against it.
constexpr mach_port_t kTaskSelfPort = 0x103;
}  // namespace

extern "C" mach_port_t mach_task_self(void) { return kTaskSelfPort; }
