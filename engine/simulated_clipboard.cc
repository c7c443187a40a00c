#include "simulated_clipboard.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "simulated_desktop/desktop.h"

namespace engine {
namespace {

// What the last offer left to do.
struct Offered {
  std::mutex mutex;
  uint64_t reads_before = 0;        // the desktop's paste count when the text went on
  std::optional<std::string> kept;  // the user's text, to give back
  std::string last_offered;         // the text put on last
};

Offered& TheOffered() {
  static Offered* const offered = new Offered();
  return *offered;
}

}  // namespace

bool OfferSimulatedClipboard(const std::string& text, std::string* /*error*/) {
  Offered& offered = TheOffered();
  std::lock_guard lock(offered.mutex);
  // A second offer before the first was fetched keeps the user's text from before the first, unless
  // the user has copied something else since.
  const std::string holds = simulated_desktop::ClipboardText();
  if (!KeepPreviousClipboard()) {
    offered.kept.reset();
  } else if (!offered.kept || holds != offered.last_offered) {
    offered.kept = holds;
  }
  offered.reads_before = simulated_desktop::ClipboardReads();
  offered.last_offered = text;
  simulated_desktop::SetClipboardText(text);
  return true;
}

PasteFetch AwaitSimulatedPasteFetch(std::chrono::milliseconds timeout) {
  Offered& offered = TheOffered();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  PasteFetch fetch;
  // The simulated applications paste on the main run loop's turns; look between them.
  while (true) {
    {
      std::lock_guard lock(offered.mutex);
      fetch.fetched = simulated_desktop::ClipboardReads() > offered.reads_before;
      if (fetch.fetched) {
        fetch.fetcher = simulated_desktop::FrontmostApplication();
        if (offered.kept) {
          simulated_desktop::SetClipboardText(*offered.kept);
          offered.kept.reset();
          fetch.clipboard_restored = true;
        }
        return fetch;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return fetch;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace engine
