// XKB's detectable auto-repeat for one connection: while a key is held the server repeats its
// press alone, and sends one release when the key goes up. Written in C: xcb/xkb.h names a member
// `explicit`, which C++ cannot read.
//
// Threads: as the connection's.
#ifndef X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_
#define X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_

#include <stdbool.h>
#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

// Turns it on for `xcb`; false when the server lacks XKB or refuses.
bool x11desktop_enable_detectable_auto_repeat(xcb_connection_t* xcb);

#ifdef __cplusplus
}
#endif

#endif  // X11DESKTOP_SRC_DETECTABLE_AUTO_REPEAT_H_
