// The page's own scenarios (ui/tests) inside Qt WebEngine's Chromium 102 with the real host and
// library: the permissions panel, dictations that end well and badly with the failure in words,
// the content security policy, and bad input sent over the real channel. A page that used anything
// Chromium 102 lacks would throw, and the engine writes the page's errors to standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/window_session.h"

namespace {

using ondrel::testing::ChildRun;
using ondrel::testing::ExpectEveryBridgeCallAnsweredOnce;
using ondrel::testing::FakeMicrophoneSaying;
using ondrel::testing::kSpokenSentence;
using ondrel::testing::LinesStartingWith;
using ondrel::testing::PageScript;
using ondrel::testing::RunWindowSession;
using ondrel::testing::TemporaryFolder;
using ondrel::testing::WithHostChannel;

// The page connected and showed the first statuses.
constexpr char kReadyScript[] = R"(
await settled(permissions, () => permissions.getAttribute("aria-busy") === "false");
return { connection: text("#connection"), statuses: statuses(), error: text("#permissions .error") };
)";

// Open Settings, then the refresh that follows it (or the failure that ends it without one).
constexpr char kOpenSettingsScript[] = R"(
const refreshed = refreshEnds(permissions);
document.querySelector("[data-permission=accessibility] [data-action=settings]").click();
await Promise.race([refreshed, settled(permissions, () => text("#permissions .error") !== "")]);
return { statuses: statuses(), error: text("#permissions .error") };
)";

// Starts a dictation from the window's button, and waits until it listens (or failed to start).
constexpr char kStartScript[] = R"(
const button = dictation.querySelector("[data-action=dictate]");
await settled(dictation, () => !button.disabled);
button.click();
await settled(dictation, () => ["listening", "failed"].includes(dictation.dataset.state));
return { state: text("#dictation .state") };
)";

// Waits until the dictation has heard the fake microphone's sentence; gives the words heard.
constexpr char kHeardScript[] = R"(
await sentenceHeard();
return { heard: text("#heard") };
)";

// Finishes it, and waits for how it ended.
constexpr char kFinishScript[] = R"(
const ended = () => ["ready", "pasted", "copied", "unconfirmed", "failed"].includes(dictation.dataset.state);
dictation.querySelector("[data-action=dictate]").click();
await settled(dictation, ended);
return { state: text("#dictation .state"), message: text("#dictation .message") };
)";

// Calls the host as a faulty page would, over the real channel; each must get exactly one answer.
// A read-only call after each one makes sure any second answer would have arrived. What it gives:
// the cases whose answer was not the expected one, how many were checked, how many responses came
// twice, and what the page's bridge module makes of calls of a shape the host has no slot for.
constexpr char kBadInputScript[] = R"(
const BAD_REQUEST = "Failed to parse RPC request.";
const NOT_TEXT = "The clipboard text is not a string.";
const TOO_LARGE = "Request too large: more than 67108864 bytes.";
const cases = [
  ["unknown service", "invoke", ["NoSuchService", "Paste", ""], "Service not found."],
  ["unknown method", "invoke", ["AutomationService", "Type", ""], "Method not found."],
  ["base64 without padding", "invoke", ["AutomationService", "Paste", "AAE"], BAD_REQUEST],
  ["text that is not base64", "invoke", ["AutomationService", "Paste", "{}[]"], BAD_REQUEST],
  ["bytes that are no AppSnapshot", "invoke", ["FrontmostAppService", "RestoreFrontmostApp", "CgVB"], BAD_REQUEST],
  ["NUL in the service name", "invoke", ["AutomationService\u0000", "Paste", ""], "Service not found."],
  ["NUL in the method name", "invoke", ["AutomationService", "Paste\u0000x", ""], "Method not found."],
  ["no name at all", "invoke", [null, null, ""], "Service not found."],
  ["staged request never staged", "invoke", ["AutomationService", "Paste", { token: 424242, byteLength: 70000 }], BAD_REQUEST],
  ["staged request over the cap", "invoke", ["AutomationService", "Paste", { token: 1, byteLength: 2 ** 26 + 1 }], TOO_LARGE],
  ["staged request without a token", "invoke", ["AutomationService", "Paste", { byteLength: 70000 }], BAD_REQUEST],
  ["staged request of a negative length", "invoke", ["AutomationService", "Paste", { token: 2, byteLength: -1 }], BAD_REQUEST],
  ["null request", "invoke", ["AutomationService", "Paste", null], BAD_REQUEST],
  ["object request", "invoke", ["AutomationService", "Paste", {}], BAD_REQUEST],
  ["array request", "invoke", ["AutomationService", "Paste", ["AAAA"]], BAD_REQUEST],
  ["null clipboard text", "setClipboardText", [null], NOT_TEXT],
  ["object clipboard text", "setClipboardText", [{ text: "x" }], NOT_TEXT],
  ["two arguments", "invoke", ["AutomationService", "Paste"], "not taken"],
  ["four arguments", "invoke", ["AutomationService", "Paste", "", ""], "not taken"],
];
const wrong = {};
for (const [name, slot, args, expected] of cases) {
  const answer = await hostChannel.call(slot, args);
  const got = answer.kind === "rejected" ? answer.text : answer.kind;
  const snapshot = await hostChannel.call("invoke", ["FrontmostAppService", "SnapshotFrontmostApp", ""]);
  if (got !== expected || snapshot.kind !== "replied") wrong[name] = { got, snapshot: snapshot.kind };
}
// Calls of a shape the host has no slot for, through the page's bridge module: the channel runs
// nothing, and the call fails at once rather than wait for an answer that never comes.
const { bridge } = hostChannel;
const untaken = (...args) => bridge
  .call((answered) => bridge.host.invoke(...args, answered))
  .then(() => "answered", (error) => error.text);
return {
  wrong,
  checked: cases.length,
  extraResponses: hostChannel.extraResponses(),
  untaken: [await untaken("AutomationService"), await untaken("AutomationService", "Paste", "", "")],
};
)";

// The page's content security policy in this engine: no inline script, no script attribute, no
// script from elsewhere.
constexpr char kContentPolicyScript[] = R"(
const seen = [];
await new Promise((resolve) => {
  document.addEventListener("securitypolicyviolation", (event) => {
    seen.push(event.violatedDirective);
    if (seen.length === 3) resolve();
  });
  const inline = document.createElement("script");
  inline.textContent = "window.inlineRan = true;";
  document.head.append(inline);
  const foreign = document.createElement("script");
  foreign.src = "https://example.invalid/x.js";
  document.head.append(foreign);
  const attribute = document.createElement("div");
  attribute.setAttribute("onclick", "window.inlineRan = true;");
  document.body.append(attribute);
  attribute.click();
});
return { violations: seen.sort(), inlineRan: window.inlineRan ?? null };
)";

// A bundle id of about 300 KiB of text in several scripts, through the page's own bridge: the
// request is staged in the page and the answer fetched raw, and the library's answer names the id,
// so the same bytes come back. An answer is fetched once; one never given cannot be fetched.
constexpr char kLargePayloadScript[] = R"(
let id = "";
while (id.length < 300 * 1024) id += "com.example.\u00fcn\u00efc\u00f8d\u00e9-\u540d\u524d-\u{1f399}.";
const idBytes = new TextEncoder().encode(id);
const varint = (n) => { const out = []; for (; n >= 128; n = Math.floor(n / 128)) out.push((n % 128) | 128); out.push(n); return out; };
const length = varint(idBytes.length);
const request = new Uint8Array(1 + length.length + idBytes.length);
request.set([0x0a, ...length]);
request.set(idBytes, 1 + length.length);
const answer = await hostChannel.bridge.invoke("FrontmostAppService", "RestoreFrontmostApp", request);
const named = new TextEncoder().encode("No running application with bundle ID: " + id);
const expected = new Uint8Array([0x12, ...varint(named.length), ...named]);
const same = answer.length === expected.length && answer.every((byte, i) => byte === expected[i]);
const get = (path) => new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.open("GET", path);
  request.onload = () => resolve(request.status);
  request.onerror = () => resolve("refused");
  request.send();
});
const again = await get(hostChannel.fetched[hostChannel.fetched.length - 1]);
const unknown = await get("staged/999999");
return { requestBytes: request.length, answerBytes: answer.length, same, again, unknown };
)";

// Waits until the shortcut's dictation listens (or failed to start).
constexpr char kListeningScript[] = R"(
await settled(dictation, () => ["listening", "failed"].includes(dictation.dataset.state));
return { state: dictation.dataset.state, message: text("#dictation .message") };
)";

// Waits until the dictation has ended, and for the history to say what became of its text.
constexpr char kDeliveredScript[] = R"(
await settled(dictation, () => ["ready", "pasted", "copied", "unconfirmed", "failed"].includes(dictation.dataset.state));
const history = document.getElementById("history");
const entries = () => [...history.querySelectorAll(".entry")];
await settled(history, () => entries().length > 0 && entries()[0].dataset.outcome !== "pending");
return {
  state: dictation.dataset.state,
  message: text("#dictation .message"),
  badge: text("#state-badge"),
  history: entries().map((entry) => [".application", ".outcome", ".text"].map((part) => entry.querySelector(part).textContent)),
};
)";

// Saves a history length the host refuses, then one it takes.
constexpr char kSaveSettingsScript[] = R"(
document.getElementById("tab-settings").click();
const settings = document.getElementById("settings");
const length = document.getElementById("setting-history-length");
const save = settings.querySelector("[data-action=save-settings]");
const status = settings.querySelector(".save-status");
const error = settings.querySelector("[data-error-for=historyLength]");
length.value = "10";
save.click();
await settled(settings, () => !error.hidden);
const refused = { error: error.textContent, invalid: length.getAttribute("aria-invalid") };
length.value = "200";
save.click();
await settled(settings, () => status.textContent === "Saved.");
return { refused, saved: { status: status.textContent, length: length.value, errorHidden: error.hidden } };
)";

// Expects the session to have ended well with no error in the page; its `page:` lines.
std::vector<std::string> PagesOfCleanRun(const ChildRun& run) {
  EXPECT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(LinesStartingWith(run.err, "ondrel: page error:"), std::vector<std::string>{})
      << run.err;
  return LinesStartingWith(run.out, "page: ");
}

std::vector<PageScript> Scripts() {
  return {{"ready.js", kReadyScript},
          {"settings.js", kOpenSettingsScript},
          {"start.js", kStartScript},
          {"finish.js", kFinishScript},
          {"heard.js", kHeardScript},
          {"bad_input.js", WithHostChannel(kBadInputScript)},
          {"content_policy.js", kContentPolicyScript},
          {"large.js", WithHostChannel(kLargePayloadScript)},
          {"listening.js", kListeningScript},
          {"delivered.js", kDeliveredScript},
          {"save_settings.js", kSaveSettingsScript}};
}

TEST(PageInEngineTest, PanelAndDictationsRunAsInChromiumWithNoPageErrors) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(screens 1440x900 menubar=25 dock=70
clipboard before
start com.example.notes Notes
focus Notes
permission accessibility denied
page ready.js
page settings.js
show permissions
page start.js
page heard.js
quit Notes
page finish.js
show windows
show clipboard
bridge
)",
                                        {FakeMicrophoneSaying(folder, kSpokenSentence)});
  const std::vector<std::string> pages = PagesOfCleanRun(run);
  ASSERT_EQ(pages.size(), 5u) << run.out;
  EXPECT_NE(pages[0].find(R"("connection":"Connected.")"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find(R"("accessibility":"Not allowed"},"error":"")"), std::string::npos)
      << pages[0];
  // Open Settings opens the simulated pane and reads the statuses again; nothing fails.
  EXPECT_NE(pages[1].find(R"("accessibility":"Not allowed"},"error":"")"), std::string::npos)
      << pages[1];
  EXPECT_NE(run.out.find("settings opened at Privacy_Accessibility"), std::string::npos) << run.out;
  // The window shows the words as they are heard.
  EXPECT_EQ(pages[2], R"(page: {"state":"Listening…"})");
  EXPECT_EQ(pages[3], std::string(R"(page: {"heard":")") + kSpokenSentence + "\"}");
  // Notes quits while the page listens: the restore's failure, in words, ends the dictation, and
  // the transcript stays in the history.
  EXPECT_EQ(pages[4],
            R"(page: {"state":"Something went wrong","message":"Notes is no longer running: )"
            R"(nothing was pasted. The text is kept in the history."})");
  // The indicator is gone and nothing was put on the clipboard.
  EXPECT_NE(run.out.find("no windows on screen\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("clipboard holds \"before\"\n"), std::string::npos) << run.out;
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

// A dictation that hears nothing brings Notes back and pastes nothing.
TEST(PageInEngineTest, NothingHeardPastesNothing) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(clipboard before
start com.example.notes Notes
start com.example.mail Mail
permission accessibility granted
focus Notes
page start.js
focus Mail
page finish.js
show apps
show clipboard
bridge
)",
                                        {FakeMicrophoneSaying(folder, "")});
  const std::vector<std::string> pages = PagesOfCleanRun(run);
  ASSERT_EQ(pages.size(), 2u) << run.out;
  EXPECT_EQ(pages[1],
            R"(page: {"state":"Ready","message":"Nothing was heard, so nothing was pasted."})");
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\* 1001 com\\.example\\.notes ")))
      << "Notes is back in front: " << run.out;
  EXPECT_NE(run.out.find("clipboard holds \"before\"\n"), std::string::npos) << run.out;
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

// Mail has focus when the dictation ends: the restore asks Notes to come forward, which it does a
// little later, and the paste waits for it. Once Notes refuses to come forward, nothing is pasted.
TEST(PageInEngineTest, PasteWaitsUntilTheRestoredApplicationIsInFront) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(start com.example.notes Notes
start com.example.mail Mail
permission accessibility granted
focus Notes
page start.js
page heard.js
focus Mail
page finish.js
show document Notes
show document Mail
clipboard before
page start.js
page heard.js
focus Mail
refuse Notes
page finish.js
show document Notes
show document Mail
show clipboard
bridge
)",
                                        {FakeMicrophoneSaying(folder, kSpokenSentence)});
  const std::vector<std::string> pages = PagesOfCleanRun(run);
  ASSERT_EQ(pages.size(), 6u) << run.out;
  // Notes fetched the pasted text: the paste is confirmed.
  EXPECT_EQ(pages[2], R"(page: {"state":"Pasted","message":"Pasted into Notes."})");
  EXPECT_EQ(pages[5], R"(page: {"state":"Something went wrong","message":"Notes did not come back )"
                      R"(to the front: nothing was pasted. The text is kept in the history."})");
  // The transcript reached Notes once and Mail never; the second dictation wrote no clipboard.
  const std::string pasted = std::string(R"(document of process 1001: ")") + kSpokenSentence + "\"";
  const std::string untouched = R"(document of process 1002: "")";
  EXPECT_EQ(LinesStartingWith(run.out, "document of "),
            (std::vector<std::string>{pasted, untouched, pasted, untouched}))
      << run.out;
  EXPECT_EQ(
      LinesStartingWith(run.out, "clipboard holds "),
      (std::vector<std::string>{R"(clipboard holds "before")", R"(clipboard holds "before")"}))
      << run.out;
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

TEST(PageInEngineTest, BadInputOverTheChannelIsRejectedOnceAndTheContentPolicyHolds) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(start com.example.notes Notes
focus Notes
clipboard kept
page ready.js
page bad_input.js
page content_policy.js
show windows
show input
show clipboard
bridge
)");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<std::string> pages = LinesStartingWith(run.out, "page: ");
  ASSERT_EQ(pages.size(), 3u) << run.out;
  EXPECT_EQ(pages[1], R"(page: {"wrong":{},"checked":19,"extraResponses":0,"untaken":[)"
                      R"("The host did not take the call: it offers no call of this shape.",)"
                      R"("The host did not take the call: it offers no call of this shape."]})");
  EXPECT_EQ(pages[2],
            R"(page: {"violations":["script-src-attr","script-src-elem","script-src-elem"],)"
            R"("inlineRan":null})");
  // Nothing reached the desktop: no indicator, no keystroke, the clipboard as it was; every call
  // is answered.
  EXPECT_NE(run.out.find("no windows on screen\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("clipboard holds \"kept\"\n"), std::string::npos) << run.out;
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

TEST(PageInEngineTest, LargePayloadsCrossRawAndExactThroughTheLibrary) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(page ready.js
page large.js
bridge
)");
  const std::vector<std::string> pages = PagesOfCleanRun(run);
  ASSERT_EQ(pages.size(), 2u) << run.out;
  EXPECT_EQ(pages[1],
            R"(page: {"requestBytes":425380,"answerBytes":425419,"same":true,"again":"refused",)"
            R"("unknown":"refused"})");
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

// The shortcut, held in Notes while Ondrel's window is in the background, dictates into Notes
// through the real application object: the text is pasted, the paste confirmed by Notes fetching
// it, and the history lists it. The settings are saved through the same object, a value out of
// range refused in the host's words beside its field.
TEST(PageInEngineTest, HeldShortcutDictatesIntoTheApplicationInFrontAndTheSettingsSave) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(folder, Scripts(), R"(start com.example.notes Notes
focus Notes
permission accessibility granted
shortcut press
page listening.js
page heard.js
shortcut release
page delivered.js
show document Notes
page save_settings.js
bridge
)",
                                        {FakeMicrophoneSaying(folder, kSpokenSentence)});
  const std::vector<std::string> pages = PagesOfCleanRun(run);
  ASSERT_EQ(pages.size(), 4u) << run.out;
  EXPECT_EQ(pages[0], R"(page: {"state":"listening","message":"The text will go to Notes."})");
  EXPECT_EQ(pages[2], std::string(R"(page: {"state":"pasted","message":"Pasted into Notes.",)") +
                          R"("badge":"Pasted","history":[["Notes","Pasted",")" + kSpokenSentence +
                          R"("]]})");
  EXPECT_NE(run.out.find(std::string("document of process 1001: \"") + kSpokenSentence + "\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(pages[3],
            R"(page: {"refused":{"error":"The history keeps from 50 to 10000 transcripts.",)"
            R"("invalid":"true"},"saved":{"status":"Saved.","length":"200","errorHidden":true}})");
  EXPECT_NE(
      ondrel::testing::ReadFile(folder.path() + "/.config/ondrel/settings.conf").find("length=200"),
      std::string::npos);
  ExpectEveryBridgeCallAnsweredOnce(run.out);
}

}  // namespace
