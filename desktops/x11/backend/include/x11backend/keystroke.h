// What a keyboard event posted through the platform becomes on X11: the key with the modifiers
// translated for X11 applications, where Control does what Command does on the platform.
//
// Threads: plain functions.
#ifndef X11BACKEND_KEYSTROKE_H_
#define X11BACKEND_KEYSTROKE_H_

#include <CoreGraphics/CGEvent.h>

#include <optional>
#include <vector>

#include "x11desktop/keyboard.h"

namespace x11backend {

// A chord: the modifiers held, in order, while the key is tapped.
struct Chord {
  std::vector<x11desktop::Keysym> modifiers;
  x11desktop::Keysym key = 0;
  bool operator==(const Chord&) const = default;
};

// The chord a key-down event stands for: Command and Control become Control, Option becomes Alt,
// Shift stays Shift. Nothing for a key-up (the chord was tapped whole at its key-down) or for a key
// the translation does not know (only V, the key the system's code posts, is known).
std::optional<Chord> ChordForEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags);

}  // namespace x11backend

#endif  // X11BACKEND_KEYSTROKE_H_
