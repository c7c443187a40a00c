/*
 * Turns on XKB's detectable auto-repeat for a connection in three steps: check that the extension
 * is present, agree on its version, then set the per-client flag on the core keyboard.
 */
#include "detectable_auto_repeat.h"

#include <stdlib.h>
#include <xcb/xkb.h>

bool x11desktop_enable_detectable_auto_repeat(xcb_connection_t* xcb) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(xcb, &xcb_xkb_id);
  if (xkb == NULL || !xkb->present) return false;
  xcb_xkb_use_extension_reply_t* used = xcb_xkb_use_extension_reply(
      xcb, xcb_xkb_use_extension(xcb, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), NULL);
  const bool supported = used != NULL && used->supported;
  free(used);
  if (!supported) return false;
  const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
      xcb, xcb_xkb_per_client_flags(xcb, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), NULL);
  /* Success is judged from the flag's value in the reply, not from the request alone. */
  const bool enabled = flags != NULL && (flags->value & flag) != 0;
  free(flags);
  return enabled;
}
