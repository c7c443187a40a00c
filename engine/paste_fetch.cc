/*
 * Holds one process-wide atomic flag, true by default, so any thread may set or read it.
 */
#include "paste_fetch.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<bool> keep_previous{true};

}  // namespace

void SetKeepPreviousClipboard(bool keep) { keep_previous.store(keep); }

bool KeepPreviousClipboard() { return keep_previous.load(); }

}  // namespace engine
