// XKB's detectable auto-repeat for one connection: while a key is held the server repeats its
// press alone, and sends one release when the key goes up.
//
// Threads: as the connection's.
#ifndef X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_
#define X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_

#include <xcb/xcb.h>

namespace x11desktop {

// Turns it on for `xcb`; false when the server lacks XKB or refuses.
bool EnableDetectableAutoRepeat(xcb_connection_t* xcb);

}  // namespace x11desktop

#endif  // X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_
