#include "x11backend/keystroke.h"

namespace x11backend {
namespace {

// The V key position of the ANSI layout (kVK_ANSI_V).
constexpr CGKeyCode kVirtualKeyV = 9;

}  // namespace

std::optional<Chord> ChordForEvent(CGEventType type, CGKeyCode key_code, CGEventFlags flags) {
  if (type != kCGEventKeyDown || key_code != kVirtualKeyV) return std::nullopt;
  Chord chord;
  if ((flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl)) != 0) {
    chord.modifiers.push_back(x11desktop::kKeysymControlL);
  }
  if ((flags & kCGEventFlagMaskAlternate) != 0) chord.modifiers.push_back(x11desktop::kKeysymAltL);
  if ((flags & kCGEventFlagMaskShift) != 0) chord.modifiers.push_back(x11desktop::kKeysymShiftL);
  chord.key = x11desktop::kKeysymV;
  return chord;
}

}  // namespace x11backend
