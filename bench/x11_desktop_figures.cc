// The services' latencies on a real X11 desktop, through the platform's X11 backend in this process
// with the library called through its entry points after AppMain, against mousepad and zenity:
//
//   paste sent -> the editor asks for the clipboard    median, target <= 10 ms
//   restore -> the window confirmed active             median, target <= 20 ms (Restore's answer
//                                                       comes once the window manager made it
//                                                       active)
//   Show -> the indicator's first frame on screen      median, target <= 16 ms (from the call to
//   the
//                                                       end of its main-queue task, which returns
//                                                       once the server has the painted window
//                                                       mapped)
//   the indicator pulsing at 60 frames a second        this process's CPU share after its first
//                                                       pulse, the least of five seconds, target
//                                                       <= 2 % (the first pulse's is printed
//                                                       beside)
//
// Prints `<name> <value> (target <= <value>)` per figure, then "N passed, M failed"; exits with 1
// when a figure misses. Run it on a desktop of its own: bench/x11-desktop.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktops/desktops.h"
#include "frontmost_app.pb.h"
#include "ondrel/kezmora_client.h"
#include "recording_overlay.pb.h"
#include "standin/main_queue.h"
#include "x11_figures.h"
#include "x11desktop/applications.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/clipboard_snapshot.h"
#include "x11desktop/connection.h"
#include "x11desktop/desktop_entries.h"
#include "x11desktop/programs.h"

namespace {

using x11desktop::After;
using x11desktop::Clock;
using x11figures::Fail;
using x11figures::Median;
using x11figures::Milliseconds;
using x11figures::Need;

constexpr int kRounds = 31;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPastePace = std::chrono::milliseconds(50);
// One pulse of the listening indicator: 1.1 s out and 1.1 s back.
constexpr auto kPulse = std::chrono::milliseconds(2200);
constexpr auto kShareWindow = std::chrono::milliseconds(1000);

// The one answer of the call being made.
struct Answer {
  bool replied = false;
  std::string payload;
} answer;

std::string Call(const char* service, const char* method, const std::string& request) {
  static uint64_t next_id = 1;
  answer = {};
  invoke(
      next_id++, service, method, request.data(), request.size(),
      [](uint64_t, const char* data, size_t len) {
        answer = {true, std::string(data, len)};
      },
      [](uint64_t, const char* error) {
        answer = {false, error};
      });
  if (!answer.replied) Fail(std::string(service) + "." + method + " rejected: " + answer.payload);
  return answer.payload;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  std::string error;
  if (!desktops::InstallDesktop("x11", &error)) Fail(error);
  AppMain();
  auto connection = Need(x11desktop::Connection::Open(), "cannot connect");
  auto applications = Need(
      x11desktop::Applications::Create(*connection, x11desktop::DesktopEntryIndex::LoadInstalled()),
      "cannot watch the applications");

  const std::string home = std::filesystem::temp_directory_path() / "ondrel-x11-figures";
  std::filesystem::create_directories(home);
  const std::vector<std::string> environment = {
      "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "GSETTINGS_BACKEND=memory",
      "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  auto start = [&](std::vector<std::string> argv) {
    auto started =
        Need(x11desktop::StartWithWindow(*applications, argv, After(kPatience), environment),
             "cannot start a program");
    (void)applications->Ping(started.window, After(std::chrono::seconds(2)));
    Need(applications->Activate(started.window, {.timeout = kPatience}), "not active");
    return started;
  };
  auto editor = start({"mousepad", "--disable-server"});
  auto other = start({"zenity", "--entry", "--text=Elsewhere"});

  AppSnapshot snapshot;
  snapshot.set_bundle_id("org.xfce.mousepad");
  std::vector<double> restores;
  for (int i = 0; i < kRounds; ++i) {
    Need(applications->Activate(other.window, {.timeout = kPatience}), "zenity not active");
    const auto sent = Clock::now();
    RestoreResult result;
    result.ParseFromString(
        Call("FrontmostAppService", "RestoreFrontmostApp", snapshot.SerializeAsString()));
    restores.push_back(Milliseconds(Clock::now() - sent));
    if (!result.success()) Fail("restore: " + result.error());
    if (*applications->ActiveWindow() != editor.window) Fail("restore: the editor is not active");
  }

  auto owner = Need(x11desktop::ClipboardOwner::Create(), "cannot own the clipboard");
  std::vector<double> pastes;
  for (int i = 0; i < kRounds; ++i) {
    // One paste per dictation: a chord within 10 ms of the previous one is held back by the
    // server that long (x11desktop/keyboard.h), which pastes a user makes never are.
    std::this_thread::sleep_for(kPastePace);
    Need(owner->Offer("x"), "cannot offer the clipboard");
    const auto sent = Clock::now();
    Call("AutomationService", "Paste", "");
    if (!owner->WaitForTextRequest(After(std::chrono::seconds(5)))) Fail("paste: no request");
    pastes.push_back(Milliseconds(*owner->first_text_request() - sent));
    (void)applications->Ping(editor.window, After(std::chrono::seconds(2)));
  }

  // The user's clipboard given back after a dictation's paste: what another application offered is
  // kept, Ondrel's text is offered and fetched by the editor's paste, then the kept content is
  // offered again. From the editor's request for Ondrel's text to the user's content offered again.
  auto users_application = Need(x11desktop::ClipboardOwner::Create(), "cannot own the clipboard");
  std::vector<double> clipboard_backs;
  for (int i = 0; i < kRounds; ++i) {
    std::this_thread::sleep_for(kPastePace);
    Need(users_application->Offer("what the user copied"), "cannot offer the user's text");
    x11desktop::ClipboardSnapshot kept = x11desktop::SnapshotClipboard();
    if (kept.state != x11desktop::ClipboardSnapshot::State::kKept) Fail("nothing kept");
    Need(owner->Offer("x"), "cannot offer the clipboard");
    Call("AutomationService", "Paste", "");
    const std::optional<x11desktop::ClipboardFetch> fetch =
        owner->WaitForFetch(After(std::chrono::seconds(5)));
    if (!fetch) Fail("paste: the editor fetched nothing");
    Need(owner->Restore(std::move(kept)), "cannot give the clipboard back");
    clipboard_backs.push_back(Milliseconds(Clock::now() - fetch->time));
    (void)applications->Ping(editor.window, After(std::chrono::seconds(2)));
  }

  RecordingOverlayPhase listening;
  listening.set_phase("listening");
  std::vector<double> shows;
  for (int i = 0; i < kRounds; ++i) {
    Call("RecordingOverlayService", "Hide", "");
    standin::DrainMainQueue();
    const auto sent = Clock::now();
    Call("RecordingOverlayService", "Show", listening.SerializeAsString());
    standin::DrainMainQueue();
    shows.push_back(Milliseconds(Clock::now() - sent));
  }

  // Shown and pulsing: the main run loop runs the frame clock's repaints. The first pulse paints
  // each frame; the ones after show the frames kept from it.
  auto cpu_share_over = [](std::chrono::milliseconds period) {
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = Clock::now();
    standin::RunMainRunLoop(period);
    return (ProcessCpuSeconds() - cpu_before) /
           std::chrono::duration<double>(Clock::now() - wall_before).count() * 100;
  };
  const double first_pulse_share = cpu_share_over(kPulse);
  // The least of several one-second shares: whatever else runs on the machine only adds to it.
  double cpu_share = 100;
  for (int i = 0; i < 5; ++i) cpu_share = std::min(cpu_share, cpu_share_over(kShareWindow));
  Call("RecordingOverlayService", "Hide", "");
  standin::DrainMainQueue();

  const std::vector<x11figures::Figure> figures = {
      {"x11_paste_to_clipboard_request_median", Median(pastes), 10, "ms"},
      {"x11_fetch_to_users_clipboard_back_median", Median(clipboard_backs), 100, "ms"},
      {"x11_restore_to_window_active_median", Median(restores), 20, "ms"},
      {"x11_show_to_first_frame_median", Median(shows), 16, "ms"},
      {"x11_indicator_cpu_share_at_60fps", cpu_share, 2, "%"},
  };
  std::printf("(the indicator's first pulse, every frame painted: %.2f %% of a core)\n",
              first_pulse_share);
  const int failed = x11figures::PrintFigures(figures);
  std::filesystem::remove_all(home);
  return failed == 0 ? 0 : 1;
}
