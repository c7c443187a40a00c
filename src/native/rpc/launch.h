// The composition root the runtime starts through: `AppMain` calls it, and the library's services
// folder defines it. The runtime knows no service beyond this declaration.
#ifndef SRC_NATIVE_RPC_LAUNCH_H_
#define SRC_NATIVE_RPC_LAUNCH_H_

#include "rpc/export.h"

// Makes the library's services on its first call and registers them with the transport, in their
// fixed order; they live until the process ends. A later call registers the same objects again,
// which the registry refuses without asking them anything, so it changes nothing.
KZ_EXPORT void launch();

#endif  // SRC_NATIVE_RPC_LAUNCH_H_
