#include "desktop_choice.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#if defined(ONDREL_X11_DESKTOP)
#include "x11/x11_directives.h"
#include "x11backend/x11_desktop_backend.h"
#endif

namespace engine {
namespace {

constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;

// Removes argv[at] and the `count - 1` arguments after it.
void RemoveArguments(int* argc, char** argv, int at, int count) {
  for (int i = at; i + count <= *argc; ++i) argv[i] = argv[i + count];
  *argc -= count;
}

int UseX11Desktop() {
#if defined(ONDREL_X11_DESKTOP)
  std::string error;
  if (!x11backend::InstallX11DesktopBackend(nullptr, &error)) {
    std::cerr << "ondrel: cannot use the X11 desktop: " << error << "\n";
    return kExitUnavailable;
  }
  AddX11Directives();
  return 0;
#else
  std::cerr << "ondrel: this engine was built without the X11 desktop (ONDREL_X11)\n";
  return kExitUnavailable;
#endif
}

}  // namespace

int ChooseDesktop(int* argc, char** argv) {
  std::string choice;
  if (const char* from_environment = std::getenv("ONDREL_DESKTOP")) choice = from_environment;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--desktop") == 0) {
      if (i + 1 >= *argc) {
        std::cerr << "ondrel: --desktop needs x11 or simulated\n";
        return kExitUsage;
      }
      choice = argv[i + 1];
      RemoveArguments(argc, argv, i, 2);
      --i;
    } else if (std::strncmp(argv[i], "--desktop=", 10) == 0) {
      choice = argv[i] + 10;
      RemoveArguments(argc, argv, i, 1);
      --i;
    }
  }
  if (choice.empty() || choice == "simulated") return 0;
  if (choice == "x11") return UseX11Desktop();
  std::cerr << "ondrel: unknown desktop '" << choice << "' (x11 or simulated)\n";
  return kExitUsage;
}

}  // namespace engine
