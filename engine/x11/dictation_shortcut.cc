#include "x11/dictation_shortcut.h"

#include <utility>

namespace engine {

X11DictationShortcut::X11DictationShortcut(std::function<void()> pressed,
                                           std::function<void()> released)
    : pressed_(std::move(pressed)), released_(std::move(released)) {}

std::unique_ptr<x11desktop::GlobalShortcut> X11DictationShortcut::Grab(const std::string& keys,
                                                                       std::string* error) {
  auto grabbed = x11desktop::GlobalShortcut::Grab(
      keys, [pressed = pressed_, released = released_](const x11desktop::ShortcutEvent& event) {
        // A lost connection is the desktop's to report: it ends the process.
        if (event.kind == x11desktop::ShortcutEvent::Kind::kPressed) pressed();
        if (event.kind == x11desktop::ShortcutEvent::Kind::kReleased) released();
      });
  if (!grabbed.ok()) {
    *error = grabbed.status().error();
    return nullptr;
  }
  return std::move(*grabbed);
}

std::string X11DictationShortcut::Bind(const std::string& keys) {
  // The grab now held would make the same keys, written otherwise, look taken: let it go first,
  // and take it back when the new keys cannot be had.
  grabbed_.reset();
  std::string error;
  grabbed_ = Grab(keys, &error);
  if (grabbed_ != nullptr) {
    keys_ = keys;
    return "";
  }
  if (!keys_.empty()) {
    std::string again;
    grabbed_ = Grab(keys_, &again);
  }
  return error;
}

}  // namespace engine
