/*
 * Describes the applications behind the window manager's client windows and asks the window
 * manager to switch desktops and activate windows, all through EWMH properties on the root and on
 * each window. Describe turns one window's WM_CLASS, _NET_WM_PID and _GTK_APPLICATION_ID into an
 * app id and a name, looked up in the desktop-entry index; Running groups the client list's
 * windows by process and app id, topmost first, and Active picks the group that holds the active
 * window. Requests are followed by WaitForRootChange, which checks a condition again on each root
 * PropertyNotify, and so depends on the event mask Create selects on the root before anything
 * else.
 */
#include "x11desktop/applications.h"

#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "window_protocols.h"

namespace x11desktop {
namespace {

// Desktop number of windows shown on every desktop.
constexpr uint32_t kAllDesktops = 0xffffffff;

// The window id in hex, for error texts: window 0x1a00003 gives "0x1a00003".
std::string WindowText(xcb_window_t window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%x", window);
  return text;
}

// A list of windows on the root (_NET_CLIENT_LIST...): empty when the window manager has not set
// it.
Result<std::vector<xcb_window_t>> ReadWindows(Connection& c, xcb_get_property_cookie_t cookie) {
  xcb_ewmh_get_windows_reply_t windows{};
  auto found = c.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_windows_reply(c.ewmh(), cookie, &windows, e);
  });
  if (!found.ok()) return found.status();
  std::vector<xcb_window_t> list;
  // The reply's list is freed by the wipe only when a reply was read, so it is copied out first.
  if (*found) {
    list.assign(windows.windows, windows.windows + windows.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&windows);
  }
  return list;
}

// One CARDINAL property (_NET_WM_PID, _NET_WM_DESKTOP...): nothing when it is not set.
Result<std::optional<uint32_t>> ReadCardinal(Connection& c, xcb_get_property_cookie_t cookie) {
  uint32_t value = 0;
  auto found = c.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_cardinal_reply(c.ewmh(), cookie, &value, e);
  });
  if (!found.ok()) return found.status();
  // The optional keeps an unset property apart from one that holds 0.
  return *found ? std::optional<uint32_t>(value) : std::nullopt;
}

// One WINDOW property (_NET_ACTIVE_WINDOW...): XCB_NONE when it is not set.
Result<xcb_window_t> ReadWindow(Connection& c, xcb_get_property_cookie_t cookie) {
  xcb_window_t window = XCB_NONE;
  auto found = c.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_window_reply(c.ewmh(), cookie, &window, e);
  });
  if (!found.ok()) return found.status();
  // An unset property and one that holds None read the same.
  return *found ? window : xcb_window_t{XCB_NONE};
}

// A UTF8_STRING property as one text: empty when it is not set.
Result<std::string> ReadUtf8(Connection& c, xcb_get_property_cookie_t cookie) {
  xcb_ewmh_get_utf8_strings_reply_t text{};
  auto found = c.ReadProperty([&](xcb_generic_error_t** e) {
    return xcb_ewmh_get_utf8_strings_reply(c.ewmh(), cookie, &text, e);
  });
  if (!found.ok()) return found.status();
  if (!*found) return std::string();
  // All strings_len bytes are kept, so a value of several NUL-separated strings keeps its NULs
  // inside the text.
  std::string value(text.strings, text.strings_len);
  xcb_ewmh_get_utf8_strings_reply_wipe(&text);
  return value;
}

// WM_CLASS: the instance and the class, each empty when missing.
struct WmClass {
  std::string instance;
  std::string window_class;
};

Result<WmClass> ReadWmClass(Connection& c, xcb_window_t window) {
  const xcb_get_property_cookie_t cookie = xcb_icccm_get_wm_class(c.xcb(), window);
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c.xcb(), cookie, &error));
  if (error != nullptr) {
    const std::string text = DescribeError(*error);
    std::free(error);
    return Result<WmClass>::Error(text);
  }
  // No reply and no error means the connection broke; when Healthy still reports success, the
  // Result carries "no value".
  if (reply == nullptr) return c.Healthy();
  WmClass names;
  const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
  // xcb_icccm reads past the value when no NUL ends the instance before the value's last byte
  // (an empty value, or an instance alone): such a value is taken as the instance alone.
  const void* nul = std::memchr(value, '\0', length);
  // Traced: "xterm\0XTerm\0" (12 bytes, first NUL at 5) goes to xcb_icccm; "xterm\0" (NUL at the
  // last byte) and "xterm" (no NUL) give instance "xterm" and no class; an empty value gives both
  // empty.
  if (length == 0 || nul == nullptr || static_cast<const char*>(nul) == value + length - 1) {
    names.instance.assign(value, nul != nullptr ? static_cast<const char*>(nul) - value : length);
    return names;
  }
  xcb_icccm_get_wm_class_reply_t wm_class{};
  // When xcb_icccm cannot split the value, both names stay empty.
  if (xcb_icccm_get_wm_class_from_reply(&wm_class, reply.get()) != 0) {
    names.instance = wm_class.instance_name;
    names.window_class = wm_class.class_name;
  }
  return names;
}

}  // namespace

Result<std::unique_ptr<Applications>> Applications::Create(Connection& connection,
                                                           DesktopEntryIndex entries) {
  // Clients send their answers to pings to the root, GTK for substructure notifications and Qt for
  // structure notifications: both are watched.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                        XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Checked so that a refused event mask fails Create instead of leaving every later wait without
  // events.
  Status status = connection.Check(xcb_change_window_attributes_checked(
      connection.xcb(), connection.root(), XCB_CW_EVENT_MASK, &mask));
  if (!status.ok()) return status;
  std::unique_ptr<Applications> applications(new Applications(connection, std::move(entries)));
  // Interned once here; Describe asks for this atom on every window.
  status = connection.InternAtoms({{"_GTK_APPLICATION_ID", &applications->gtk_application_id_}});
  if (!status.ok()) return status;
  return applications;
}

Result<std::vector<xcb_window_t>> Applications::ClientWindows() {
  xcb_ewmh_connection_t* ewmh = connection_.ewmh();
  const int screen = connection_.screen_number();
  // _NET_CLIENT_LIST_STACKING lists windows bottom to top; when it is missing, empty or
  // unreadable, _NET_CLIENT_LIST in mapping order is used instead.
  auto stacking = ReadWindows(connection_, xcb_ewmh_get_client_list_stacking(ewmh, screen));
  if (stacking.ok() && !stacking->empty()) return stacking;
  return ReadWindows(connection_, xcb_ewmh_get_client_list(ewmh, screen));
}

Result<xcb_window_t> Applications::ActiveWindow() {
  auto active = ReadWindow(
      connection_, xcb_ewmh_get_active_window(connection_.ewmh(), connection_.screen_number()));
  if (!active.ok()) return active.status();
  if (*active == XCB_NONE) return xcb_window_t{XCB_NONE};
  // A window counts as active only when the window manager lists it as a client; any other value
  // of _NET_ACTIVE_WINDOW reads as XCB_NONE.
  auto clients = ClientWindows();
  if (!clients.ok()) return clients.status();
  const xcb_window_t window = *active;
  if (std::find(clients->begin(), clients->end(), window) == clients->end()) {
    return xcb_window_t{XCB_NONE};
  }
  return window;
}

Result<Application> Applications::Describe(xcb_window_t window) {
  Application app;
  app.windows.push_back(window);
  // The three requests go out together; their replies are read in turn.
  const xcb_get_property_cookie_t pid_cookie = xcb_ewmh_get_wm_pid(connection_.ewmh(), window);
  const xcb_get_property_cookie_t gtk_id_cookie =
      xcb_get_property(connection_.xcb(), 0, window, gtk_application_id_,
                       connection_.ewmh()->UTF8_STRING, 0, UINT32_MAX / 4);
  auto wm_class = ReadWmClass(connection_, window);
  auto pid = ReadCardinal(connection_, pid_cookie);
  auto gtk_id = ReadUtf8(connection_, gtk_id_cookie);
  // All three replies are read before any error is returned, so no reply is left waiting in the
  // connection.
  if (!wm_class.ok()) return wm_class.status();
  if (!pid.ok()) return pid.status();
  if (!gtk_id.ok()) return gtk_id.status();
  if (pid->has_value()) app.pid = static_cast<pid_t>(**pid);
  const std::string& instance = wm_class->instance;
  const std::string& window_class = wm_class->window_class;
  // Traced: WM_CLASS ("gnome-terminal-server", "Gnome-terminal") with no matching entry gives app
  // id and name "Gnome-terminal"; with an empty class the instance is used.
  const std::string& fallback = window_class.empty() ? instance : window_class;

  const DesktopEntry* entry = nullptr;
  // A GTK application id wins even when no entry has it: the app id is the GTK id and the name
  // then falls back to WM_CLASS.
  if (!gtk_id->empty()) {
    app.app_id = *gtk_id;
    entry = entries_.FindById(app.app_id);
  } else {
    entry = entries_.FindByWmClass(instance, window_class);
    app.app_id = entry != nullptr ? entry->id : fallback;
  }
  app.name = entry != nullptr && !entry->name.empty() ? entry->name : fallback;
  return app;
}

Result<std::optional<Application>> Applications::Active() {
  auto window = ActiveWindow();
  if (!window.ok()) return window.status();
  if (*window == XCB_NONE) return std::optional<Application>();
  // Going through Running gives the whole group's windows, not only the active one.
  auto running = Running();
  if (!running.ok()) return running.status();
  for (Application& app : *running) {
    auto it = std::find(app.windows.begin(), app.windows.end(), *window);
    if (it == app.windows.end()) continue;
    // Moves the active window to the front and keeps the others' order: [A, B, C] with C active
    // becomes [C, A, B], so Activate(Application) picks C.
    std::rotate(app.windows.begin(), it, it + 1);
    return std::optional<Application>(std::move(app));
  }
  // Closed between the two reads.
  return std::optional<Application>();
}

Result<std::vector<Application>> Applications::Running() {
  auto mapped = ReadWindows(
      connection_, xcb_ewmh_get_client_list(connection_.ewmh(), connection_.screen_number()));
  if (!mapped.ok()) return mapped.status();
  auto stacking = ClientWindows();
  if (!stacking.ok()) return stacking.status();
  std::map<xcb_window_t, size_t> height;  // higher is nearer the top
  // Each window's height is its index in the stacking list; a window missing from it gets 0 from
  // operator[] and sorts as the lowest.
  for (size_t i = 0; i < stacking->size(); ++i) height[(*stacking)[i]] = i;

  std::vector<Application> apps;
  // Applications come in the order their first window appears in _NET_CLIENT_LIST; grouping
  // searches the list found so far for the same pid and app id.
  for (xcb_window_t window : *mapped) {
    auto described = Describe(window);
    if (!described.ok()) continue;  // closed while we looked
    auto same = std::find_if(apps.begin(), apps.end(), [&](const Application& app) {
      return app.pid == described->pid && app.app_id == described->app_id;
    });
    if (same == apps.end()) {
      apps.push_back(std::move(*described));
    } else {
      same->windows.push_back(window);
    }
  }
  for (Application& app : apps) {
    // Traced: stacking [W1, W2, W3] gives heights 0, 1, 2, so an application with windows [W1, W3]
    // ends up with [W3, W1], topmost first.
    std::stable_sort(app.windows.begin(), app.windows.end(),
                     [&](xcb_window_t a, xcb_window_t b) { return height[a] > height[b]; });
  }
  return apps;
}

bool Applications::WaitForRootChange(Deadline deadline, const std::function<bool()>& done) {
  // `done` runs first and then on each PropertyNotify of the root, and may itself make round
  // trips; events on other windows are skipped; false means the deadline passed.
  if (done()) return true;
  return connection_.WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
    if (EventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return notify.window == connection_.root() && done();
  });
}

Result<uint32_t> Applications::CurrentDesktop() {
  auto current = ReadCardinal(
      connection_, xcb_ewmh_get_current_desktop(connection_.ewmh(), connection_.screen_number()));
  if (!current.ok()) return current.status();
  // An unset _NET_CURRENT_DESKTOP reads as desktop 0.
  return current->value_or(0);
}

Status Applications::SwitchToDesktop(uint32_t desktop, Deadline deadline) {
  xcb_ewmh_request_change_current_desktop(connection_.ewmh(), connection_.screen_number(), desktop,
                                          XCB_CURRENT_TIME);
  Status sent = connection_.Sync();
  if (!sent.ok()) return sent;
  Status failure;
  // A failed read ends the wait at once and is reported instead of a timeout.
  const bool switched = WaitForRootChange(deadline, [&] {
    auto current = CurrentDesktop();
    if (!current.ok()) failure = current.status();
    return !current.ok() || *current == desktop;
  });
  if (!failure.ok()) return failure;
  if (!switched) {
    return Status::Error("the window manager did not switch to desktop " + std::to_string(desktop));
  }
  return Status();
}

Status Applications::MoveToDesktop(xcb_window_t window, uint32_t desktop) {
  xcb_ewmh_request_change_wm_desktop(connection_.ewmh(), connection_.screen_number(), window,
                                     desktop, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
  // Sync only confirms the server took the request; the window manager may move the window later.
  return connection_.Sync();
}

Status Applications::RequestActivation(xcb_window_t window) {
  auto active = ActiveWindow();
  // As a pager or another tool acting for the user, which window managers obey without
  // focus-stealing prevention.
  xcb_ewmh_request_change_active_window(connection_.ewmh(), connection_.screen_number(), window,
                                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        active.ok() ? *active : xcb_window_t{XCB_NONE});
  // When the active window cannot be read, None is sent as the window currently active.
  return connection_.Sync();
}

Status Applications::Activate(xcb_window_t window, const ActivateOptions& options) {
  const Deadline deadline = After(options.timeout);
  auto clients = ClientWindows();
  if (!clients.ok()) return clients.status();
  if (std::find(clients->begin(), clients->end(), window) == clients->end()) {
    return Status::Error("window " + WindowText(window) +
                         " is not managed by the window manager (its application may have quit)");
  }
  auto desktop = DesktopOf(window);
  if (!desktop.ok()) return Status::Error("window " + WindowText(window) + ": " + desktop.error());
  auto current = CurrentDesktop();
  if (!current.ok()) return current.status();
  // Windows on every desktop, or with no desktop set, are activated without switching.
  if (desktop->has_value() && **desktop != kAllDesktops && **desktop != *current) {
    if (Status status = SwitchToDesktop(**desktop, deadline); !status.ok()) return status;
  }

  Status failure;
  auto is_active = [&] {
    auto active = ActiveWindow();
    if (!active.ok()) failure = active.status();
    return !active.ok() || *active == window;
  };
  // Ask, wait until active, then watch it stay so for the settle time; ask again if it was taken.
  for (;;) {
    if (Status status = RequestActivation(window); !status.ok()) return status;
    if (!WaitForRootChange(deadline, is_active) || !failure.ok()) break;
    // The settle wait is cut short by the overall deadline.
    const Deadline settled = std::min(deadline, After(options.settle));
    // The predicate holds once the window stops being active, so `lost` true means another window
    // took it within the settle time and the loop asks again.
    const bool lost = WaitForRootChange(settled, [&] { return !is_active() || !failure.ok(); });
    if (!failure.ok()) break;
    // The settle time passed with the window still active.
    if (!lost) return Status();
    if (Clock::now() >= deadline) break;
  }
  if (!failure.ok()) return Status::Error("window " + WindowText(window) + ": " + failure.error());
  return Status::Error("window " + WindowText(window) + " did not become the active window");
}

Status Applications::Activate(const Application& application, const ActivateOptions& options) {
  if (application.windows.empty()) {
    return Status::Error("application " + application.app_id + " has no window");
  }
  // The front window is the topmost after Running, or the active one after Active.
  return Activate(application.windows.front(), options);
}

Status Applications::WaitForWindowManager(Deadline deadline) {
  const bool found = WaitForRootChange(deadline, [&] {
    auto check = ReadWindow(
        connection_, xcb_ewmh_get_supporting_wm_check(connection_.ewmh(), connection_.root()));
    // A failed read counts as no window manager yet, and the wait goes on.
    return check.ok() && *check != XCB_NONE;
  });
  return found ? Status() : Status::Error("no window manager runs on the display");
}

Result<xcb_window_t> Applications::WaitForWindowOf(pid_t pid, Deadline deadline) {
  xcb_window_t found = XCB_NONE;
  WaitForRootChange(deadline, [&] {
    auto clients = ClientWindows();
    if (!clients.ok()) return false;
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t window : *clients) {
      // Every pid request goes out before any reply is read, and every reply is read even after a
      // match; the first window in client-list order whose pid matches wins.
      cookies.push_back(xcb_ewmh_get_wm_pid(connection_.ewmh(), window));
    }
    for (size_t i = 0; i < cookies.size(); ++i) {
      auto owner = ReadCardinal(connection_, cookies[i]);
      if (found == XCB_NONE && owner.ok() && owner->has_value() &&
          static_cast<pid_t>(**owner) == pid) {
        found = (*clients)[i];
      }
    }
    return found != XCB_NONE;
    return false;
  });
  // Reached when the deadline passed before any client window carried the pid.
  if (found == XCB_NONE) {
    return Result<xcb_window_t>::Error("no window of process " + std::to_string(pid) + " appeared");
  }
  return found;
}

Status Applications::WaitForActive(xcb_window_t window, Deadline deadline) {
  const bool active = WaitForRootChange(deadline, [&] {
    auto current = ActiveWindow();
    return current.ok() && *current == window;
  });
  return active ? Status()
                : Status::Error("window " + WindowText(window) + " did not become active");
}

Status Applications::Ping(xcb_window_t window, Deadline deadline) {
  const xcb_atom_t ping = connection_.ewmh()->_NET_WM_PING;
  auto protocols = Protocols(window);
  if (!protocols.ok())
    return Status::Error("window " + WindowText(window) + ": " + protocols.error());
  // A window that does not list _NET_WM_PING fails at once instead of at the deadline.
  if (std::find(protocols->begin(), protocols->end(), ping) == protocols->end()) {
    return Status::Error("window " + WindowText(window) + " does not answer pings");
  }
  // The ping's timestamp field tells the answers apart; any increasing number does.
  if (Status status = PingClient(connection_, window, ++last_ping_, deadline); !status.ok()) {
    return Status::Error("window " + WindowText(window) + ": " + status.error());
  }
  return Status();
}

Result<std::optional<uint32_t>> Applications::DesktopOf(xcb_window_t window) {
  // Nothing when the window has no _NET_WM_DESKTOP; 0xffffffff means every desktop.
  return ReadCardinal(connection_, xcb_ewmh_get_wm_desktop(connection_.ewmh(), window));
}

Result<std::vector<xcb_atom_t>> Applications::Protocols(xcb_window_t window) {
  return ReadProtocols(connection_, window);
}

}  // namespace x11desktop
