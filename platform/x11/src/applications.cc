#include "x11desktop/applications.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace x11desktop {
namespace {

// Desktop number of windows shown on every desktop.
constexpr uint32_t kAllDesktops = 0xffffffff;
// Source indication of _NET_ACTIVE_WINDOW: a pager or similar tool acting for the user, which
// window managers obey without focus-stealing prevention.
constexpr uint32_t kSourcePager = 2;

std::string WindowText(xcb_window_t window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%x", window);
  return text;
}

}  // namespace

Result<std::unique_ptr<Applications>> Applications::Create(Connection& connection,
                                                           DesktopEntryIndex entries) {
  // Substructure notifications carry the answers to pings, which clients send to the root.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  Status status = connection.Check(xcb_change_window_attributes_checked(
      connection.xcb(), connection.root(), XCB_CW_EVENT_MASK, &mask));
  if (!status.ok()) return status;
  return std::unique_ptr<Applications>(new Applications(connection, std::move(entries)));
}

Result<std::vector<xcb_window_t>> Applications::ClientWindows() {
  auto stacking = connection_.GetCardinals(
      connection_.root(), connection_.Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  if (stacking.ok() && !stacking->empty()) return stacking;
  return connection_.GetCardinals(connection_.root(), connection_.Atom("_NET_CLIENT_LIST"),
                                  XCB_ATOM_WINDOW);
}

Result<xcb_window_t> Applications::ActiveWindow() {
  auto active = connection_.GetCardinal(connection_.root(), connection_.Atom("_NET_ACTIVE_WINDOW"),
                                        XCB_ATOM_WINDOW);
  if (!active.ok()) return active.status();
  if (!active->has_value() || **active == XCB_NONE) return xcb_window_t{XCB_NONE};
  auto clients = ClientWindows();
  if (!clients.ok()) return clients.status();
  const xcb_window_t window = **active;
  if (std::find(clients->begin(), clients->end(), window) == clients->end()) {
    return xcb_window_t{XCB_NONE};
  }
  return window;
}

Result<Application> Applications::Describe(xcb_window_t window) {
  Application app;
  app.windows.push_back(window);
  auto pid = connection_.GetCardinal(window, connection_.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (!pid.ok()) return pid.status();
  if (pid->has_value()) app.pid = static_cast<pid_t>(**pid);

  auto wm_class = connection_.GetBytes(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!wm_class.ok()) return wm_class.status();
  // WM_CLASS holds the instance and the class, each ending in a NUL.
  const std::string& both = *wm_class;
  const size_t nul = both.find('\0');
  const std::string instance = both.substr(0, nul);
  std::string window_class;
  if (nul != std::string::npos) {
    window_class = both.substr(nul + 1);
    if (const size_t end = window_class.find('\0'); end != std::string::npos) {
      window_class.resize(end);
    }
  }
  const std::string& fallback = window_class.empty() ? instance : window_class;

  auto gtk_id = connection_.GetBytes(window, connection_.Atom("_GTK_APPLICATION_ID"));
  if (!gtk_id.ok()) return gtk_id.status();
  const DesktopEntry* entry = nullptr;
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
  auto running = Running();
  if (!running.ok()) return running.status();
  for (Application& app : *running) {
    auto it = std::find(app.windows.begin(), app.windows.end(), *window);
    if (it == app.windows.end()) continue;
    std::rotate(app.windows.begin(), it, it + 1);
    return std::optional<Application>(std::move(app));
  }
  // Closed between the two reads.
  return std::optional<Application>();
}

Result<std::vector<Application>> Applications::Running() {
  auto mapped = connection_.GetCardinals(connection_.root(), connection_.Atom("_NET_CLIENT_LIST"),
                                         XCB_ATOM_WINDOW);
  if (!mapped.ok()) return mapped.status();
  auto stacking = ClientWindows();
  if (!stacking.ok()) return stacking.status();
  std::map<xcb_window_t, size_t> height;  // higher is nearer the top
  for (size_t i = 0; i < stacking->size(); ++i) height[(*stacking)[i]] = i;

  std::vector<Application> apps;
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
    std::stable_sort(app.windows.begin(), app.windows.end(),
                     [&](xcb_window_t a, xcb_window_t b) { return height[a] > height[b]; });
  }
  return apps;
}

bool Applications::WaitForRootChange(Deadline deadline, const std::function<bool()>& done) {
  if (done()) return true;
  return connection_.WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
    if (EventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return notify.window == connection_.root() && done();
  });
}

Result<uint32_t> Applications::CurrentDesktop() {
  auto current = connection_.GetCardinal(
      connection_.root(), connection_.Atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
  if (!current.ok()) return current.status();
  return current->value_or(0);
}

Status Applications::SwitchToDesktop(uint32_t desktop, Deadline deadline) {
  Status sent = connection_.SendRootMessage(
      connection_.root(), connection_.Atom("_NET_CURRENT_DESKTOP"), {desktop, XCB_CURRENT_TIME});
  if (!sent.ok()) return sent;
  Status failure;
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
  return connection_.SendRootMessage(window, connection_.Atom("_NET_WM_DESKTOP"),
                                     {desktop, kSourcePager});
}

Status Applications::RequestActivation(xcb_window_t window) {
  auto active = ActiveWindow();
  return connection_.SendRootMessage(
      window, connection_.Atom("_NET_ACTIVE_WINDOW"),
      {kSourcePager, XCB_CURRENT_TIME, active.ok() ? *active : xcb_window_t{XCB_NONE}});
}

Status Applications::Activate(xcb_window_t window, const ActivateOptions& options) {
  const Deadline deadline = After(options.timeout);
  auto clients = ClientWindows();
  if (!clients.ok()) return clients.status();
  if (std::find(clients->begin(), clients->end(), window) == clients->end()) {
    return Status::Error("window " + WindowText(window) +
                         " is not managed by the window manager (its application may have quit)");
  }
  auto desktop =
      connection_.GetCardinal(window, connection_.Atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
  if (!desktop.ok()) return Status::Error("window " + WindowText(window) + ": " + desktop.error());
  auto current = CurrentDesktop();
  if (!current.ok()) return current.status();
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
    const Deadline settled = std::min(deadline, After(options.settle));
    const bool lost = WaitForRootChange(settled, [&] { return !is_active() || !failure.ok(); });
    if (!failure.ok()) break;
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
  return Activate(application.windows.front(), options);
}

Status Applications::WaitForWindowManager(Deadline deadline) {
  const bool found = WaitForRootChange(deadline, [&] {
    auto check = connection_.GetCardinal(
        connection_.root(), connection_.Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return check.ok() && check->has_value() && **check != XCB_NONE;
  });
  return found ? Status() : Status::Error("no window manager runs on the display");
}

Result<xcb_window_t> Applications::WaitForWindowOf(pid_t pid, Deadline deadline) {
  xcb_window_t found = XCB_NONE;
  WaitForRootChange(deadline, [&] {
    auto clients = ClientWindows();
    if (!clients.ok()) return false;
    for (xcb_window_t window : *clients) {
      auto owner =
          connection_.GetCardinal(window, connection_.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      if (owner.ok() && owner->has_value() && static_cast<pid_t>(**owner) == pid) {
        found = window;
        return true;
      }
    }
    return false;
  });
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
  const xcb_atom_t protocols_atom = connection_.Atom("WM_PROTOCOLS");
  const xcb_atom_t ping = connection_.Atom("_NET_WM_PING");
  auto protocols = connection_.GetCardinals(window, protocols_atom, XCB_ATOM_ATOM);
  if (!protocols.ok())
    return Status::Error("window " + WindowText(window) + ": " + protocols.error());
  if (std::find(protocols->begin(), protocols->end(), ping) == protocols->end()) {
    return Status::Error("window " + WindowText(window) + " does not answer pings");
  }
  // The ping's timestamp field tells the answers apart; any increasing number does.
  const uint32_t stamp = ++last_ping_;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols_atom;
  message.data.data32[0] = ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  char buffer[32] = {};
  std::memcpy(buffer, &message, sizeof message);
  if (Status status = connection_.Check(
          xcb_send_event_checked(connection_.xcb(), 0, window, XCB_EVENT_MASK_NO_EVENT, buffer));
      !status.ok()) {
    return Status::Error("window " + WindowText(window) + ": " + status.error());
  }
  const bool answered = connection_.WaitUntil(deadline, [&](const xcb_generic_event_t& event) {
    if (EventType(event) != XCB_CLIENT_MESSAGE) return false;
    const auto& reply = reinterpret_cast<const xcb_client_message_event_t&>(event);
    return reply.window == connection_.root() && reply.type == protocols_atom &&
           reply.data.data32[0] == ping && reply.data.data32[1] == stamp &&
           reply.data.data32[2] == window;
  });
  if (!answered) return Status::Error("window " + WindowText(window) + " did not answer a ping");
  return Status();
}

}  // namespace x11desktop
