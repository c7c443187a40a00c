// Asking a selection's owner for one target and reading its answer, whole or in pieces (INCR), as
// ReadClipboard and SnapshotClipboard do.
//
// Threads: as the connection's; the caller's thread waits for the answer's events.
#ifndef X11DESKTOP_SRC_SELECTION_READING_H_
#define X11DESKTOP_SRC_SELECTION_READING_H_

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

// A property's type, format (8, 16 or 32) and bytes, as the server keeps them.
struct PropertyValue {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 8;
  std::string bytes;
};

// Where answers arrive: a window that selects property changes, the property the owner is asked
// to write, and the INCR atom.
struct SelectionRequestor {
  Connection& connection;
  xcb_window_t window;
  xcb_atom_t property;
  xcb_atom_t incr;
};

// What a conversion gave.
struct Conversion {
  enum class Outcome {
    kAnswered,  // `value` holds the answer
    kRefused,   // the owner cannot give this target
    kTooLarge,  // the answer would pass the byte limit; it was not read to the end
  };
  Outcome outcome = Outcome::kRefused;
  PropertyValue value;
};

// Asks the owner of `selection` for `target` and reads the answer. `timeout` applies to each step
// (the answer, each piece). Fails when the owner does not answer in time, stops in the middle, or
// the connection breaks.
Result<Conversion> ConvertSelection(const SelectionRequestor& requestor, xcb_atom_t selection,
                                    xcb_atom_t target, std::chrono::milliseconds timeout,
                                    size_t limit = std::numeric_limits<size_t>::max());

}  // namespace x11desktop

#endif  // X11DESKTOP_SRC_SELECTION_READING_H_
