// A keyboard shortcut as the user writes it ("Ctrl+Alt+Space", "Super+D", "Ctrl+Shift+F9"):
// modifier names, then one key, joined by '+'.
//
// Modifier names, in any letter case: Ctrl or Control, Alt, Shift, Super or Meta. The key is an X
// keysym name ("space", "F9", "Return", "eacute"; the letter case of a name does not matter when
// only one keysym carries it), a single character ("d", "+", "é"), or one of the short names Esc,
// Enter, Del, Ins, PgUp and PgDn. Blanks around the parts are ignored.
//
// Threads: plain values and a pure function; any thread.
#ifndef X11DESKTOP_SHORTCUT_TEXT_H_
#define X11DESKTOP_SHORTCUT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "x11desktop/status.h"

namespace x11desktop {

// The parts of a shortcut. Which modifier bits Alt and Super stand for depends on the X server's
// modifier map, so they stay names here.
struct ShortcutKeys {
  std::string text;  // as written, without the blanks around it
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  uint32_t keysym = 0;   // the key
  std::string key_name;  // the key as written

  bool operator==(const ShortcutKeys&) const = default;
};

// Parses `text`; a sentence that names the part it cannot use when the text is empty, lacks a key,
// or names an unknown modifier or key.
Result<ShortcutKeys> ParseShortcut(std::string_view text);

}  // namespace x11desktop

#endif  // X11DESKTOP_SHORTCUT_TEXT_H_
