// The dictation shortcut on the real X11 desktop, for the window: the key grabbed on the root
// window (x11desktop/global_shortcut.h), its presses and releases passed on, and another shortcut
// put in its place when the user saves one.
//
// Threads: Bind on the GUI thread; `pressed` and `released` run on the grab's own thread.
#ifndef ENGINE_X11_DICTATION_SHORTCUT_H_
#define ENGINE_X11_DICTATION_SHORTCUT_H_

#include <functional>
#include <memory>
#include <string>

#include "x11desktop/global_shortcut.h"

namespace engine {

class X11DictationShortcut {
 public:
  X11DictationShortcut(std::function<void()> pressed, std::function<void()> released);

  // Grabs `keys` in place of the shortcut grabbed now. Returns an empty text, or the sentence
  // saying why `keys` cannot be grabbed; the shortcut grabbed before then stays.
  std::string Bind(const std::string& keys);

 private:
  std::unique_ptr<x11desktop::GlobalShortcut> Grab(const std::string& keys, std::string* error);

  std::function<void()> pressed_;
  std::function<void()> released_;
  std::string keys_;
  std::unique_ptr<x11desktop::GlobalShortcut> grabbed_;
};

}  // namespace engine

#endif  // ENGINE_X11_DICTATION_SHORTCUT_H_
