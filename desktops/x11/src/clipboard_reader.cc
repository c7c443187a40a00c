/*
 * Reads the CLIPBOARD selection as text over a connection of its own. A hidden window receives
 * each answer in a property, and UTF8_STRING is asked for before STRING. The bytes of the first
 * target the owner answers are returned, and any failed open, intern or conversion ends the read
 * with that error.
 */
#include <xcb/xcb.h>

#include <string>
#include <utility>

#include "hidden_window.h"
#include "selection_reading.h"
#include "x11desktop/clipboard.h"

namespace x11desktop {

Result<std::string> ReadClipboard(const char* display, std::chrono::milliseconds timeout) {
  auto opened = Connection::Open(display);
  if (!opened.ok()) return opened.status();
  Connection& c = **opened;
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  xcb_atom_t incr = XCB_ATOM_NONE;
  if (Status status = c.InternAtoms(
          {{"CLIPBOARD", &clipboard}, {"_X11DESKTOP_CLIPBOARD_READ", &property}, {"INCR", &incr}});
      !status.ok()) {
    return status;
  }
  // Property changes are selected before asking, so that no piece of an incremental answer is
  // missed.
  const SelectionRequestor requestor{c, CreateHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE),
                                     property, incr};
  // When the owner refuses UTF8_STRING, STRING is tried next; the clipboard is reported empty only
  // when both are refused.
  for (const xcb_atom_t target : {c.ewmh()->UTF8_STRING, xcb_atom_t{XCB_ATOM_STRING}}) {
    auto converted = ConvertSelection(requestor, clipboard, target, timeout);
    if (!converted.ok()) return converted.status();
    if (converted->outcome == Conversion::Outcome::kAnswered) {
      return std::move(converted->value.bytes);
    }
  }
  return Result<std::string>::Error("the clipboard is empty or holds no text");
}

}  // namespace x11desktop
