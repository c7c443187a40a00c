// The window mode end to end: the real launcher in the built bundle starts the engine with
// --window, offscreen; the bundled page, in Qt WebEngine, calls the real libkezmora_client on the
// simulated desktop through the ondrelHost bridge, driven by page scripts from a session.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/local_listeners.h"
#include "e2e/picture.h"
#include "e2e/window_session.h"

namespace {

using ondrel::testing::ChildRun;
using ondrel::testing::FakeMicrophoneSaying;
using ondrel::testing::kSpokenSentence;
using ondrel::testing::LinesStartingWith;
using ondrel::testing::Picture;
using ondrel::testing::RunWindowSession;
using ondrel::testing::TemporaryFolder;
using ondrel::testing::WithHostChannel;

// The page's first refresh, then its Request button for accessibility, which the host answers later
// from another thread once the simulated user has answered.
constexpr char kPermissionsScript[] = R"(
const idle = () => permissions.getAttribute("aria-busy") === "false";
await settled(permissions, idle);
// The statuses the page read as it loaded may predate the session's settings: read them again.
permissions.querySelector("[data-action=refresh]").click();
await settled(permissions, idle);
const before = statuses();
document.querySelector("[data-permission=accessibility] [data-action=request]").click();
await settled(permissions, () =>
  (idle() && statuses().accessibility === "Allowed") || text("#permissions .error") !== "");
return { before, after: statuses(), error: text("#permissions .error") };
)";

// Nothing leaves the page: no window opens, a navigation elsewhere is refused.
constexpr char kEscapeScript[] = R"(
const opened = window.open("https://example.com/", "_blank");
location.href = "https://example.com/";
return { opened: opened === null ? "none" : "a window" };
)";

// Every way the page could leave its address, each tried in turn: the page's own `navigate` event
// says whether the navigation was cancelled before it began. The refresh runs later on its own.
constexpr char kLeaveScript[] = R"(
const verdicts = {};
let verdict;
const verdictOf = (event) => event.defaultPrevented ? "refused" : `went to ${event.destination.url}`;
navigation.addEventListener("navigate", (event) => (verdict = verdictOf(event)));
const frame = document.createElement("iframe");
document.body.append(frame);
const click = (href) => {
  const link = document.createElement("a");
  link.href = href;
  document.body.append(link);
  link.click();
  link.remove();
};
const tries = {
  "about:blank": () => { location.href = "about:blank"; },
  "about:blank#x": () => location.assign("about:blank#x"),
  "about:srcdoc": () => location.replace("about:srcdoc"),
  "a data: document": () => { location.href = "data:text/html,<p>elsewhere</p>"; },
  "a remote address": () => { location.href = "https://example.com/"; },
  "another bundled file": () => { location.href = "app.css"; },
  "a link": () => click("about:blank"),
  "the Navigation API": () => { navigation.navigate("about:blank").committed.catch(() => {}); },
  "a frame navigating the page": () => { frame.contentWindow.top.location.href = "about:blank"; },
  "window.open into the page": () => { window.open("about:blank", "_self"); },
  "a fragment of the page": () => { location.hash = "here"; },
};
for (const [name, go] of Object.entries(tries)) {
  verdict = "no navigation";
  go();
  verdicts[name] = verdict;
}
const refreshed = new Promise((resolve) =>
  navigation.addEventListener("navigate", (event) => resolve(verdictOf(event)), { once: true }));
const refresh = document.createElement("meta");
refresh.httpEquiv = "refresh";
refresh.content = "0;url=about:blank";
document.head.append(refresh);
verdicts["a refresh"] = await refreshed;
return verdicts;
)";

// Where the page is now, whether it still reaches the host, and which documents have the channel's
// transport: the page's own, and none of its frames (whose origin is the page's or none).
constexpr char kStayedScript[] = R"(
const frame = (setUp) => new Promise((resolve) => {
  const element = document.createElement("iframe");
  setUp(element);
  element.onload = () => resolve(element);
  document.body.append(element);
});
const transportIn = (element) => {
  try {
    return typeof element.contentWindow.qt?.webChannelTransport;
  } catch {
    return "out of reach";
  }
};
const blank = await frame(() => {});
const srcdoc = await frame((element) => (element.srcdoc = "<p>inside</p>"));
const sandboxed = await frame((element) => {
  element.sandbox = "allow-same-origin";
  element.srcdoc = "<p>inside</p>";
});
const snapshot = await hostChannel.bridge.invoke("FrontmostAppService", "SnapshotFrontmostApp", new Uint8Array());
return {
  address: location.href,
  transport: typeof qt?.webChannelTransport,
  staging: typeof qt?.ondrelStaging,
  bridge: snapshot instanceof Uint8Array ? "answers" : "broken",
  frames: { "about:blank": transportIn(blank), srcdoc: transportIn(srcdoc), sandboxed: transportIn(sandboxed) },
};
)";

// Peer connections with a STUN server, a UDP relay and a TCP relay on this machine (UDP_PORT and
// TCP_PORT are replaced by the listeners' ports), one made by the page and one by a frame the
// page adds, each until it has gathered all its candidates.
constexpr char kPeerConnectionScript[] = R"(
const gather = async (PeerConnection) => {
  const connection = new PeerConnection({ iceServers: [
    { urls: "stun:127.0.0.1:UDP_PORT" },
    { urls: "turn:127.0.0.1:UDP_PORT", username: "user", credential: "secret" },
    { urls: "turn:127.0.0.1:TCP_PORT?transport=tcp", username: "user", credential: "secret" },
  ] });
  connection.createDataChannel("probe");
  const candidates = [];
  const gathered = new Promise((resolve) => {
    connection.onicecandidate = (event) =>
      event.candidate ? candidates.push(event.candidate.candidate) : resolve();
  });
  await connection.setLocalDescription(await connection.createOffer());
  await gathered;
  connection.close();
  return { fromServers: candidates.filter((candidate) => / typ (srflx|relay) /.test(candidate)).length };
};
const frame = document.createElement("iframe");
document.body.append(frame);
const [page, inFrame] = await Promise.all([gather(RTCPeerConnection), gather(frame.contentWindow.RTCPeerConnection)]);
return { page, frame: inFrame };
)";

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

constexpr char kStartScript[] = R"(
const button = dictation.querySelector("[data-action=dictate]");
button.click();
await settled(dictation, () => ["listening", "failed"].includes(dictation.dataset.state));
return { state: text("#dictation .state"), location: location.href };
)";

constexpr char kFinishScript[] = R"(
const button = dictation.querySelector("[data-action=dictate]");
await sentenceHeard();
button.click();
await settled(dictation, () => ["pasted", "unconfirmed", "failed"].includes(dictation.dataset.state));
return { state: text("#dictation .message"), button: button.textContent };
)";

TEST(WindowModeTest, PageDictatesThroughTheLibraryWithEveryCallAnsweredOnce) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder,
                                        {{"permissions.js", kPermissionsScript},
                                         {"escape.js", kEscapeScript},
                                         {"start.js", kStartScript},
                                         {"finish.js", kFinishScript}},
                                        R"(screens 1440x900 menubar=25 dock=70
start com.example.notes Notes
focus Notes
permission accessibility not-determined
permission accessibility prompt-grants
page permissions.js
show permissions
page escape.js
page start.js
show windows
page finish.js
show document Notes
show clipboard
show windows
window-screenshot window.png
bridge
)",
                                        {FakeMicrophoneSaying(folder, kSpokenSentence)});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;

  const std::vector<std::string> pages = LinesStartingWith(run.out, "page: ");
  ASSERT_EQ(pages.size(), 4u) << run.out;
  // The microphone's status is the machine's (an audio input, or none, which the page says as such
  // rather than as a refusal); accessibility is the simulated desktop's setting, granted through
  // the page's Request button.
  EXPECT_TRUE(
      pages[0].find(R"("before":{"microphone":"Allowed","accessibility":"Not asked yet"})") !=
          std::string::npos ||
      pages[0].find(
          R"("before":{"microphone":"No microphone found","accessibility":"Not asked yet"})") !=
          std::string::npos)
      << pages[0];
  EXPECT_NE(pages[0].find(R"("accessibility":"Allowed"},"error":"")"), std::string::npos)
      << pages[0];
  EXPECT_NE(run.out.find("accessibility granted, settings opened at Privacy_Accessibility\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(pages[1], R"(page: {"opened":"none"})");
  EXPECT_EQ(pages[2], R"(page: {"state":"Listening…","location":"ondrel://app/index.html"})");
  EXPECT_EQ(pages[3], R"(page: {"state":"Pasted into Notes.","button":"Start dictation"})");

  const std::vector<std::string> windows = LinesStartingWith(run.out, "window: ");
  ASSERT_EQ(windows.size(), 1u) << run.out;  // listening; none once the dictation is done
  EXPECT_NE(windows[0].find("\"Listening…\""), std::string::npos) << windows[0];
  EXPECT_NE(run.out.find("no windows on screen\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(std::string("document of process 1001: \"") + kSpokenSentence + "\"\n"),
            std::string::npos)
      << run.out;
  ondrel::testing::ExpectEveryBridgeCallAnsweredOnce(run.out);

  // The window's picture: the page drawn on its light background, with dark text in the header
  // ("Ondrel") and the red of nothing but text; no black frame from a failed grab.
  const std::string picture_path = folder.path() + "/window.png";
  ASSERT_NE(run.out.find("window screenshot: " + picture_path + " (800x640)\n"), std::string::npos)
      << run.out;
  Picture window(picture_path);
  ASSERT_TRUE(window.ok());
  ASSERT_EQ(window.width(), 800);
  ASSERT_EQ(window.height(), 640);
  int light = 0;
  for (int y = 0; y < window.height(); y += 8) {
    for (int x = 0; x < window.width(); x += 8) {
      const Picture::Pixel p = window.At(x, y);
      if (p.r > 230 && p.g > 230 && p.b > 230) ++light;
    }
  }
  EXPECT_GT(light, 100 * 80 * 8 / 10) << "the page's background should fill most of the window";
  int dark_in_header = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 400; ++x) {
      const Picture::Pixel p = window.At(x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) ++dark_in_header;
    }
  }
  EXPECT_GT(dark_in_header, 50) << "the header's title should be drawn";
}

// The page never leaves its address, by any way a document can navigate: those the engine asks the
// host about and those it does not (about:blank, about:srcdoc), which the page refuses itself. The
// channel's transport is in the bundled page only.
TEST(WindowModeTest, PageNeverLeavesItsAddressAndOnlyItHasTheTransport) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(
      folder, {{"leave.js", kLeaveScript}, {"stayed.js", WithHostChannel(kStayedScript)}},
      "page leave.js\npage stayed.js\nbridge\n");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<std::string> pages = LinesStartingWith(run.out, "page: ");
  ASSERT_EQ(pages.size(), 2u) << run.out;
  // The engine itself stops a page from loading a data: document in its place.
  EXPECT_EQ(pages[0],
            R"(page: {"about:blank":"refused","about:blank#x":"refused","about:srcdoc":"refused",)"
            R"("a data: document":"no navigation","a remote address":"refused",)"
            R"("another bundled file":"refused","a link":"refused","the Navigation API":"refused",)"
            R"("a frame navigating the page":"refused","window.open into the page":"refused",)"
            R"("a fragment of the page":"went to ondrel://app/index.html#here",)"
            R"("a refresh":"refused"})");
  EXPECT_EQ(
      pages[1],
      R"(page: {"address":"ondrel://app/index.html#here","transport":"object","staging":"object",)"
      R"("bridge":"answers","frames":{"about:blank":"undefined","srcdoc":"undefined",)"
      R"("sandboxed":"undefined"}})");
  ondrel::testing::ExpectEveryBridgeCallAnsweredOnce(run.out);
}

// WebRTC reaches past the request interceptor and the content policy with sockets of its own; the
// page contacts nothing all the same, by UDP or TCP, from its own document or a frame's.
TEST(WindowModeTest, PeerConnectionsContactNothing) {
  ondrel::testing::LocalListeners listeners;
  ASSERT_NE(listeners.udp_port(), 0);
  ASSERT_NE(listeners.tcp_port(), 0);
  const std::string script =
      Replaced(Replaced(kPeerConnectionScript, "UDP_PORT", std::to_string(listeners.udp_port())),
               "TCP_PORT", std::to_string(listeners.tcp_port()));
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, {{"peer.js", script}}, "page peer.js\n");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(
      LinesStartingWith(run.out, "page: "),
      std::vector<std::string>{R"(page: {"page":{"fromServers":0},"frame":{"fromServers":0}})"})
      << run.out;
  EXPECT_EQ(listeners.TakeDatagrams(), 0);
  EXPECT_EQ(listeners.TakeConnections(), 0);
}

TEST(WindowModeTest, DirectoryGivenAsTheScriptIsUnreadable) {
  TemporaryFolder folder;
  ondrel::testing::ChildOptions options;
  options.arguments = {ONDREL_LAUNCHER_PATH, "--window", folder.path()};
  options.environment = {"HOME=" + folder.path(), "QT_QPA_PLATFORM=offscreen"};
  const ChildRun run = ondrel::testing::RunChild(ONDREL_LAUNCHER_PATH, options, folder.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "ondrel: cannot read session script " + folder.path() + ": Is a directory\n");
}

}  // namespace
