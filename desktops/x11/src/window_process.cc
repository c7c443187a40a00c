#include "window_process.h"

#include <xcb/res.h>

namespace x11desktop {
namespace {

// The process of the client that created `window`, as the X server knows it.
std::optional<pid_t> ProcessFromServer(Connection& c, xcb_window_t window) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c.xcb(), &xcb_res_id);
  if (res == nullptr || !res->present) return std::nullopt;
  const xcb_res_client_id_spec_t spec = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  XcbPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
      c.xcb(), xcb_res_query_client_ids(c.xcb(), 1, &spec), nullptr));
  if (reply == nullptr) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
       xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
        xcb_res_client_id_value_value_length(it.data) >= 1) {
      return static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
    }
  }
  return std::nullopt;
}

// _NET_WM_PID of `window` or of the first window above it that has one: toolkits name their
// process on top-level windows.
std::optional<pid_t> ProcessFromProperties(Connection& c, xcb_window_t window) {
  while (window != XCB_NONE && window != c.root()) {
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(c.ewmh(), xcb_ewmh_get_wm_pid(c.ewmh(), window), &pid, nullptr) !=
            0 &&
        pid != 0) {
      return static_cast<pid_t>(pid);
    }
    XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), window), nullptr));
    if (tree == nullptr) return std::nullopt;
    window = tree->parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<pid_t> ProcessOfWindow(Connection& connection, xcb_window_t window) {
  if (auto pid = ProcessFromServer(connection, window)) return pid;
  return ProcessFromProperties(connection, window);
}

}  // namespace x11desktop
