#include "x11/desktop_clipboard.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "x11desktop/clipboard_snapshot.h"

namespace engine {
namespace {

// What the clipboard held before Ondrel's text, to give back after the paste; guarded by its mutex.
struct Kept {
  std::mutex mutex;
  std::optional<x11desktop::ClipboardSnapshot> snapshot;
};

Kept& TheKept() {
  static Kept* const kept = new Kept();
  return *kept;
}

}  // namespace

x11desktop::ClipboardOwner* DesktopClipboard(std::string* error) {
  static std::mutex mutex;
  static std::unique_ptr<x11desktop::ClipboardOwner> owner;
  std::lock_guard lock(mutex);
  if (owner == nullptr) {
    auto made = x11desktop::ClipboardOwner::Create();
    if (!made.ok()) {
      *error = "the X11 clipboard: " + made.status().error();
      return nullptr;
    }
    owner = std::move(*made);
  }
  return owner.get();
}

bool OfferDesktopClipboard(const std::string& text, std::string* error) {
  x11desktop::ClipboardOwner* owner = DesktopClipboard(error);
  if (owner == nullptr) return false;
  Kept& kept = TheKept();
  std::lock_guard lock(kept.mutex);
  if (!KeepPreviousClipboard()) {
    kept.snapshot.reset();
  } else if (!owner->owned() || !kept.snapshot) {
    // The clipboard is another application's (or nobody's): keep it. While Ondrel's earlier text
    // is still there unfetched, what was kept before it stays the user's.
    kept.snapshot = x11desktop::SnapshotClipboard();
  }
  const x11desktop::Status offered = owner->Offer(text);
  if (!offered.ok()) *error = offered.error();
  return offered.ok();
}

PasteFetch AwaitDesktopPasteFetch(std::chrono::milliseconds timeout) {
  PasteFetch fetch;
  std::string error;
  x11desktop::ClipboardOwner* owner = DesktopClipboard(&error);
  if (owner == nullptr) return fetch;
  const std::optional<x11desktop::ClipboardFetch> fetched =
      owner->WaitForFetch(x11desktop::Clock::now() + timeout);
  if (!fetched) return fetch;
  fetch.fetched = true;
  fetch.fetcher = fetched->pid;
  Kept& kept = TheKept();
  std::lock_guard lock(kept.mutex);
  if (!kept.snapshot) return fetch;
  const x11desktop::Status restored = owner->Restore(std::move(*kept.snapshot));
  kept.snapshot.reset();
  fetch.clipboard_restored = restored.ok();
  if (!restored.ok()) fetch.restore_problem = restored.error();
  return fetch;
}

}  // namespace engine
