// Turns the desktop's facts about an application into an autoreleased NSRunningApplication.
#ifndef STANDIN_WORKSPACE_RUNNING_APPLICATION_FACTS_H_
#define STANDIN_WORKSPACE_RUNNING_APPLICATION_FACTS_H_

#include <AppKit/NSRunningApplication.h>

#include "desktops/desktop_backend.h"

namespace standin::internal {

NSRunningApplication* MakeRunningApplication(const desktops::BackendApplication& facts);

}  // namespace standin::internal

#endif  // STANDIN_WORKSPACE_RUNNING_APPLICATION_FACTS_H_
