#include "x11/desktop_clipboard.h"

#include <memory>
#include <mutex>
#include <utility>

namespace engine {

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
  const x11desktop::Status offered = owner->Offer(text);
  if (!offered.ok()) *error = offered.error();
  return offered.ok();
}

}  // namespace engine
