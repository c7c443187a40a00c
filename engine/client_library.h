// The host runtime's handle on libkezmora_client: the library loaded from the bundle's Frameworks
// folder and its three exported C entry points, found by name as a host finds them.
#ifndef ENGINE_CLIENT_LIBRARY_H_
#define ENGINE_CLIENT_LIBRARY_H_

#include <string>

#include "ondrel/kezmora_client.h"

namespace engine {

struct ClientLibrary {
  AppMainFn AppMain = nullptr;
  InvokeFn invoke = nullptr;
  SetHostInvokeFn set_host_invoke = nullptr;

  // Loads the library from `frameworks_dir` (the bundle's Contents/Frameworks). On failure returns
  // a library with null entries and sets `error`.
  static ClientLibrary Load(const std::string& frameworks_dir, std::string* error);
};

// The bundle's Contents/Frameworks folder, found from the path of this engine image
// (Frameworks/Chromium Framework.framework/Versions/<version>/Chromium Framework).
std::string FrameworksDirectoryOfThisImage();

}  // namespace engine

#endif  // ENGINE_CLIENT_LIBRARY_H_
