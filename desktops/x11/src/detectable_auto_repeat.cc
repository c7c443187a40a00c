#include "detectable_auto_repeat.h"

// xcb/xkb.h names a member `explicit`, a keyword of C++; it is renamed while the header is read.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "x11desktop/connection.h"

namespace x11desktop {

bool EnableDetectableAutoRepeat(xcb_connection_t* xcb) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(xcb, &xcb_xkb_id);
  if (xkb == nullptr || !xkb->present) return false;
  XcbPtr<xcb_xkb_use_extension_reply_t> used(xcb_xkb_use_extension_reply(
      xcb, xcb_xkb_use_extension(xcb, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  if (used == nullptr || !used->supported) return false;
  const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  XcbPtr<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
      xcb, xcb_xkb_per_client_flags(xcb, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
  return flags != nullptr && (flags->value & flag) != 0;
}

}  // namespace x11desktop
