// Dictation as a user makes it, timed from outside Ondrel: the whole application (the launcher's
// window mode on the X11 desktop, its engine and the library) runs as `scripts/run-window` runs it,
// with flite's sentence playing through the engine's fake microphone; this program is the user and
// the editor. It holds and lets go of the shortcut through XTEST while its own editor window has
// the focus, watches the screen for the indicator, and takes Ondrel's paste as an editor does: on
// Control+V it asks for the clipboard and reads the text.
//
//   shortcut pressed -> the indicator's first frame on screen      median, target <= 30 ms
//   shortcut released -> text fetched by the editor, the transcript
//     already known (released 0.8 s after the speech ended)        median, target <= 150 ms
//   end of audio -> text in the editor (released as the speech ends) median, target <= 300 ms
//   CPU of all Ondrel's processes while it listens                 median of the dictations,
//                                                                  target <= 50 % of one core
//
// The end of the audio is known from the page's "listening" state: the capture is open by then, and
// the fake microphone plays its file after half a second of silence. The first dictation loads the
// recogniser's model and is not counted.
//
// Prints `<name> <value> (target <= <value>)` per figure, then "N passed, M failed"; exits with 1
// when a figure misses. Run it on a desktop of its own: bench/x11-desktop.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x11_figures.h"
#include "x11desktop/applications.h"
#include "x11desktop/connection.h"
#include "x11desktop/desktop_entries.h"
#include "x11desktop/keyboard.h"
#include "x11desktop/programs.h"

namespace {

using x11desktop::After;
using x11desktop::Clock;
using x11desktop::Deadline;
using x11figures::Fail;
using x11figures::Median;
using x11figures::Milliseconds;
using x11figures::Need;

constexpr char kSentence[] = "the meeting starts at ten tomorrow morning";
// The fake microphone's silence before its file (the engine's).
constexpr auto kLeadIn = std::chrono::milliseconds(500);
// How long after the speech a user who waits for the words lets go.
constexpr auto kTranscriptKnownAfter = std::chrono::milliseconds(800);
// The dictations counted, after the first.
constexpr int kRounds = 20;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr xcb_keysym_t kKeysymSpace = 0x0020;

xcb_atom_t Atom(xcb_connection_t* xcb, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, std::strlen(name), name), nullptr);
  if (reply == nullptr) Fail(std::string("cannot intern ") + name);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The next event of `xcb`, or null at the deadline.
xcb_generic_event_t* NextEvent(xcb_connection_t* xcb, Deadline deadline) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) return event;
    if (xcb_connection_has_error(xcb)) Fail("the connection to the X server broke");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd wait = {xcb_get_file_descriptor(xcb), POLLIN, 0};
    poll(&wait, 1, static_cast<int>(left));
  }
}

// An editor as far as a paste goes: a window of its own application (WM_CLASS, _NET_WM_PID) that,
// on Control+V, asks for the CLIPBOARD as UTF8_STRING and reads the text the owner puts on it.
// Threads: its events are handled on a thread of its own; the public functions may be called from
// any thread.
class BenchEditor {
 public:
  BenchEditor() {
    connection_ = Need(x11desktop::Connection::Open(), "the editor cannot connect");
    xcb_connection_t* xcb = connection_->xcb();
    auto keyboard = Need(x11desktop::Keyboard::Create(*connection_), "no keyboard for the editor");
    v_keycode_ = Need(keyboard->KeycodeFor(x11desktop::kKeysymV), "no key types v");
    clipboard_ = Atom(xcb, "CLIPBOARD");
    utf8_ = Atom(xcb, "UTF8_STRING");
    pasted_ = Atom(xcb, "ONDREL_BENCH_PASTED");
    protocols_ = Atom(xcb, "WM_PROTOCOLS");
    ping_ = Atom(xcb, "_NET_WM_PING");
    quit_ = Atom(xcb, "ONDREL_BENCH_QUIT");
    window_ = xcb_generate_id(xcb);
    const uint32_t values[] = {connection_->screen()->white_pixel,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window_, connection_->root(), 40, 420, 480, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, connection_->screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char wm_class[] = "editor\0BenchEditor";
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wm_class, wm_class);
    const char name[] = "Bench editor";
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window_, Atom(xcb, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_atom_t protocols[] = {ping_};
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32, 1,
                        protocols);
    xcb_map_window(xcb, window_);
    xcb_flush(xcb);
    thread_ = std::thread([this] { HandleEvents(); });
  }

  ~BenchEditor() {
    xcb_client_message_event_t quit = {};
    quit.response_type = XCB_CLIENT_MESSAGE;
    quit.format = 32;
    quit.window = window_;
    quit.type = quit_;
    auto sender = x11desktop::Connection::Open();
    if (sender.ok()) {
      xcb_send_event((*sender)->xcb(), 0, window_, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&quit));
      xcb_flush((*sender)->xcb());
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  xcb_window_t window() const { return window_; }

  // Waits until the editor has fetched a text more than `fetched_before` times; its time and text.
  std::optional<std::pair<Clock::time_point, std::string>> WaitForFetch(int fetched_before,
                                                                        Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!fetched_.wait_until(lock, deadline, [&] { return fetches_ > fetched_before; })) {
      return std::nullopt;
    }
    return std::make_pair(last_fetch_, last_text_);
  }

  int fetches() {
    std::lock_guard lock(mutex_);
    return fetches_;
  }

 private:
  void HandleEvents() {
    xcb_connection_t* xcb = connection_->xcb();
    while (xcb_generic_event_t* event = xcb_wait_for_event(xcb)) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (key->detail == v_keycode_ && (key->state & XCB_MOD_MASK_CONTROL) != 0) {
          xcb_convert_selection(xcb, window_, clipboard_, utf8_, pasted_, key->time);
          xcb_flush(xcb);
        }
      } else if (type == XCB_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        if (notify->property != XCB_NONE) ReadPasted();
      } else if (type == XCB_CLIENT_MESSAGE) {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == quit_) {
          std::free(event);
          return;
        }
        if (message->type == protocols_ && message->data.data32[0] == ping_) {
          message->window = connection_->root();
          xcb_send_event(xcb, 0, connection_->root(),
                         XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                         reinterpret_cast<const char*>(message));
          xcb_flush(xcb);
        }
      }
      std::free(event);
    }
  }

  void ReadPasted() {
    xcb_connection_t* xcb = connection_->xcb();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 1, window_, pasted_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    if (reply == nullptr) return;
    std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      ++fetches_;
      last_fetch_ = now;
      last_text_ = std::move(text);
    }
    fetched_.notify_all();
  }

  std::unique_ptr<x11desktop::Connection> connection_;
  xcb_window_t window_ = XCB_NONE;
  xcb_keycode_t v_keycode_ = 0;
  xcb_atom_t clipboard_ = XCB_NONE, utf8_ = XCB_NONE, pasted_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_NONE, ping_ = XCB_NONE, quit_ = XCB_NONE;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable fetched_;
  int fetches_ = 0;
  Clock::time_point last_fetch_;
  std::string last_text_;
};

// Sees the indicator come on screen: windows the window manager does not manage (override-redirect)
// mapped on the root, and the indicator's red dot drawn in one of them. Threads: one at a time.
class IndicatorWatch {
 public:
  IndicatorWatch() {
    connection_ = Need(x11desktop::Connection::Open(), "the watch cannot connect");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_->xcb(), connection_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_->xcb());
  }

  // Forgets what was mapped so far.
  void Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb())) std::free(event);
  }

  // When the next unmanaged window mapped showed the indicator's red dot; nothing at the deadline.
  std::optional<Clock::time_point> WaitForFirstFrame(Deadline deadline) {
    xcb_connection_t* xcb = connection_->xcb();
    for (;;) {
      xcb_generic_event_t* event = NextEvent(xcb, deadline);
      if (event == nullptr) return std::nullopt;
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
      const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      std::free(event);
      if (!mapped) continue;
      while (Clock::now() < deadline) {
        if (const std::optional<bool> red = DotIsRed(window)) {
          if (*red) return Clock::now();
        } else {
          break;  // gone: not the indicator
        }
      }
    }
  }

 private:
  // Whether the pixel where the indicator draws its dot is red; nothing when the window is gone.
  std::optional<bool> DotIsRed(xcb_window_t window) {
    xcb_connection_t* xcb = connection_->xcb();
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        xcb, xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 19, 18, 1, 1, ~0u), nullptr);
    if (image == nullptr) return std::nullopt;
    const uint8_t* pixel = xcb_get_image_data(image);
    const bool red = xcb_get_image_data_length(image) >= 4 && pixel[2] > 200 && pixel[1] < 120;
    std::free(image);
    return red;
  }

  std::unique_ptr<x11desktop::Connection> connection_;
};

// CPU time, in clock ticks, of `root` and every process under it, by process id.
std::map<pid_t, long long> CpuTicksOfTree(pid_t root) {
  std::map<pid_t, std::pair<pid_t, long long>> processes;  // pid -> (parent, ticks)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) continue;
    // After the name: state, ppid, then fields 5 to 13, utime (14) and stime (15).
    std::vector<std::string> fields;
    size_t at = after_name + 2;
    while (at < stat.size() && fields.size() < 13) {
      const size_t end = stat.find(' ', at);
      fields.push_back(stat.substr(at, end - at));
      at = end == std::string::npos ? stat.size() : end + 1;
    }
    if (fields.size() < 13) continue;
    processes[std::stoi(name)] = {std::stoi(fields[1]),
                                  std::stoll(fields[11]) + std::stoll(fields[12])};
  }
  std::map<pid_t, long long> tree;
  std::vector<pid_t> next = {root};
  while (!next.empty()) {
    const pid_t pid = next.back();
    next.pop_back();
    const auto found = processes.find(pid);
    if (found == processes.end()) continue;
    tree[pid] = found->second.second;
    for (const auto& [child, process] : processes) {
      if (process.first == pid) next.push_back(child);
    }
  }
  return tree;
}

// The share of one core the tree used between two samples, in per cent.
double CpuShare(const std::map<pid_t, long long>& before, const std::map<pid_t, long long>& after,
                Clock::duration wall) {
  long long ticks = 0;
  for (const auto& [pid, later] : after) {
    const auto earlier = before.find(pid);
    ticks += later - (earlier == before.end() ? 0 : earlier->second);
  }
  const double seconds = std::chrono::duration<double>(wall).count();
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds * 100;
}

// Runs flite to speak the sentence into `wav`; the time from the file's start to the end of the
// speech in it (its last sample louder than -36 dBFS).
Clock::duration SpeakSentence(const std::string& wav) {
  const char* argv[] = {"flite", "-voice", "slt", "-t", kSentence, "-o", wav.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "flite", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("flite could not speak the sentence (apt-get install flite)");
  }
  std::ifstream file(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() < 44) Fail("flite wrote no audio");
  const auto little = [&](size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
  };
  const uint32_t rate = little(24, 4);
  size_t last_loud = 0;
  for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
    const auto sample = static_cast<int16_t>(little(at, 2));
    if (sample > 500 || sample < -500) last_loud = (at - 44) / 2;
  }
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(last_loud) / rate));
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// What the session's page scripts share: waiting until the dictation's card reaches a state.
constexpr char kSettled[] = R"(
const dictation = document.getElementById("dictation");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { attributes: true, subtree: true, childList: true, characterData: true });
});
)";

}  // namespace

int main() {
  const std::string home = std::filesystem::temp_directory_path() / "ondrel-dictation-figures";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  const Clock::duration speech_end = kLeadIn + SpeakSentence(home + "/sentence.wav");

  WriteFile(home + "/ready.js", "return \"ready\";\n");
  WriteFile(
      home + "/listening.js",
      std::string(kSettled) +
          "await settled(() => [\"listening\", \"failed\"].includes(dictation.dataset.state));\n"
          "return dictation.dataset.state;\n");
  WriteFile(home + "/delivered.js",
            std::string(kSettled) +
                "await settled(() => [\"pasted\", \"copied\", \"unconfirmed\", \"failed\", "
                "\"ready\"].includes(dictation.dataset.state));\n"
                "return dictation.querySelector(\".message\").textContent;\n");
  std::string session = "page " + home + "/ready.js\n";
  for (int i = 0; i <= kRounds; ++i) {
    session += "page " + home + "/listening.js\npage " + home + "/delivered.js\n";
  }
  WriteFile(home + "/session", session);

  auto connection = Need(x11desktop::Connection::Open(), "cannot connect");
  auto applications = Need(
      x11desktop::Applications::Create(*connection, x11desktop::DesktopEntryIndex::LoadInstalled()),
      "cannot watch the applications");
  auto keyboard = Need(x11desktop::Keyboard::Create(*connection), "no XTEST");
  IndicatorWatch watch;
  BenchEditor editor;
  Need(applications->WaitForActive(editor.window(), After(kPatience)), "the editor never came up");

  const std::vector<std::string> environment = {"HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/.config",
                                                "XDG_DATA_HOME=" + home + "/.local/share",
                                                "XDG_CACHE_HOME=" + home + "/.cache",
                                                "XDG_RUNTIME_DIR=" + home,
                                                "QT_QPA_PLATFORM=xcb",
                                                "NO_AT_BRIDGE=1",
                                                "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                                "ONDREL_FAKE_MICROPHONE=" + home + "/sentence.wav"};
  auto ondrel = Need(x11desktop::Program::Start({ONDREL_LAUNCHER_PATH, "--window", "--desktop",
                                                 "x11", "--output-dir", home, home + "/session"},
                                                environment),
                     "cannot start Ondrel");
  const auto line = [&](const char* what) {
    const std::optional<std::string> read = ondrel->ReadLine(After(kPatience));
    if (!read) Fail(std::string("Ondrel said nothing of ") + what);
    return *read;
  };
  if (const std::string ready = line("its page"); ready != "page: \"ready\"") {
    Fail("the page did not come up: " + ready);
  }

  std::vector<double> frames, known, end_of_audio, cpu;
  for (int round = 0; round <= kRounds; ++round) {
    Need(applications->Activate(editor.window(), {.timeout = kPatience}), "editor not active");
    const int fetched_before = editor.fetches();
    watch.Drain();
    Need(keyboard->Hold(x11desktop::kKeysymControlL), "cannot press Control");
    Need(keyboard->Hold(x11desktop::kKeysymAltL), "cannot press Alt");
    const auto pressed = Clock::now();
    Need(keyboard->Hold(kKeysymSpace), "cannot press Space");
    const std::optional<Clock::time_point> frame = watch.WaitForFirstFrame(After(kPatience));
    if (!frame) Fail("the indicator never showed");
    if (const std::string state = line("listening"); state != "page: \"listening\"") {
      Fail("the dictation did not listen: " + state);
    }
    const auto listening = Clock::now();
    // The first dictation loads the model; the others alternate between a user who lets go as the
    // speech ends and one who waits for the words.
    const bool waits_for_words = round % 2 == 0;
    const auto speech_ended = listening + speech_end;
    const auto release_at = waits_for_words ? speech_ended + kTranscriptKnownAfter : speech_ended;
    std::this_thread::sleep_until(listening + std::chrono::milliseconds(300));
    const auto cpu_before = CpuTicksOfTree(ondrel->pid());
    const auto cpu_from = Clock::now();
    std::this_thread::sleep_until(release_at);
    const double share =
        CpuShare(cpu_before, CpuTicksOfTree(ondrel->pid()), Clock::now() - cpu_from);
    const auto released = Clock::now();
    Need(keyboard->Release(kKeysymSpace), "cannot let go of Space");
    Need(keyboard->Release(x11desktop::kKeysymAltL), "cannot let go of Alt");
    Need(keyboard->Release(x11desktop::kKeysymControlL), "cannot let go of Control");
    const auto fetch = editor.WaitForFetch(fetched_before, After(kPatience));
    if (!fetch) Fail("the editor was never asked to paste");
    const std::string delivered = line("the paste");
    if (delivered != "page: \"Pasted into BenchEditor.\"") Fail("not pasted: " + delivered);
    std::printf("dictation %d: \"%s\"%s\n", round, fetch->second.c_str(),
                round == 0 ? " (loads the model: not counted)" : "");
    if (round == 0) continue;
    frames.push_back(Milliseconds(*frame - pressed));
    cpu.push_back(share);
    if (waits_for_words) {
      known.push_back(Milliseconds(fetch->first - released));
    } else {
      end_of_audio.push_back(Milliseconds(fetch->first - speech_ended));
    }
  }
  (void)ondrel->Terminate(After(std::chrono::seconds(10)));

  const std::vector<x11figures::Figure> figures = {
      {"dictation_shortcut_to_indicator_frame_median", Median(frames), 30, "ms"},
      {"dictation_release_to_text_fetched_median", Median(known), 150, "ms"},
      {"dictation_end_of_audio_to_text_in_editor_median", Median(end_of_audio), 300, "ms"},
      {"dictation_cpu_while_listening_median", Median(cpu), 50, "% of a core"},
  };
  const int failed = x11figures::PrintFigures(figures);
  std::filesystem::remove_all(home);
  return failed == 0 ? 0 : 1;
}
