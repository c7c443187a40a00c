// Running the launcher's window mode, offscreen, with a session whose `page` lines run scripts the
// test writes beside it; shared by the window tests.
#ifndef TESTS_E2E_WINDOW_SESSION_H_
#define TESTS_E2E_WINDOW_SESSION_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_test_support.h"

namespace ondrel::testing {

inline void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

#ifdef ONDREL_TEST_CLIENT
// `body` as a page script that first connects the tests' channel client (the page's own bridge
// module as a second client of the page's channel, which the page's build bundles) as
// `hostChannel`: `hostChannel.bridge.invoke(...)`, `hostChannel.call(slot, args)`.
inline std::string WithHostChannel(const std::string& body) {
  return ReadFile(ONDREL_TEST_CLIENT) +
         "\nconst hostChannel = await ondrelTestClient.connect();\n" + body;
}
#endif

// Helpers every page script starts with: waiting for the page's DOM to reach a state.
inline constexpr char kPageHelpers[] = R"(
const settled = (root, accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
});
// Resolves once `root`'s aria-busy goes from "true" to "false" after this is called: a refresh the
// caller starts next has ended (the attribute alone may still show the state before it began).
const refreshEnds = (root) => new Promise((resolve) => {
  const observer = new MutationObserver((records) => {
    if (records.some((record) => record.oldValue === "true") && root.getAttribute("aria-busy") === "false") {
      observer.disconnect();
      resolve();
    }
  });
  observer.observe(root, { attributes: true, attributeFilter: ["aria-busy"], attributeOldValue: true });
});
const text = (selector) => document.querySelector(selector).textContent;
// Resolves once the dictation has heard its sentence (words recognised, then the fake microphone
// silent again) or no longer listens.
const sentenceHeard = () => {
  const heard = document.getElementById("heard");
  const level = document.getElementById("level");
  return settled(dictation, () => dictation.dataset.state !== "listening" || (!heard.classList.contains("empty") && level.value === 0));
};
const permissions = document.getElementById("permissions");
const dictation = document.getElementById("dictation");
const statuses = () => ({
  microphone: text("[data-permission=microphone] .status"),
  accessibility: text("[data-permission=accessibility] .status"),
});
)";

// What the tests' dictations say: flite's voice slt speaks it, and pocketsphinx recognises it
// word for word through the engine's capture.
inline constexpr char kSpokenSentence[] = "thank you for your help with the project";

// Writes `sentence` as flite's voice slt speaks it into `folder`/spoken.wav (for an empty one, a
// moment of near silence); gives the file's path.
inline std::string SpokenWav(const TemporaryFolder& folder, const std::string& sentence) {
  const std::string wav = folder.path() + "/spoken.wav";
  EXPECT_EQ(std::system(("flite -voice slt -t '" + sentence + "' -o '" + wav + "'").c_str()), 0);
  return wav;
}

// The environment entry that makes the window's engine capture from `sentence` as SpokenWav
// speaks it (played once each time the page opens the microphone).
inline std::string FakeMicrophoneSaying(const TemporaryFolder& folder,
                                        const std::string& sentence) {
  return "ONDREL_FAKE_MICROPHONE=" + SpokenWav(folder, sentence);
}

// A page script: its file name and its body (after kPageHelpers).
using PageScript = std::pair<std::string, std::string>;

// Runs `session` in the window mode with `scripts` written into `folder` first, and `environment`
// ("NAME=value") added to the window mode's own.
inline ChildRun RunWindowSession(const TemporaryFolder& folder,
                                 const std::vector<PageScript>& scripts, const std::string& session,
                                 const std::vector<std::string>& environment = {}) {
  for (const auto& [name, body] : scripts) {
    WriteFile(folder.path() + "/" + name, std::string(kPageHelpers) + body);
  }
  WriteFile(folder.path() + "/session.txt", session);
  ChildOptions options;
  options.arguments = {ONDREL_LAUNCHER_PATH, "--window", "--output-dir", folder.path(),
                       "session.txt"};
  options.working_directory = folder.path();
  options.environment = {"HOME=" + folder.path(), "QT_QPA_PLATFORM=offscreen",
                         "XDG_RUNTIME_DIR=" + folder.path()};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  return RunChild(ONDREL_LAUNCHER_PATH, options, folder.path());
}

// Every line of `text` that starts with `prefix`.
inline std::vector<std::string> LinesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Expects the session's one `bridge` line to show every call the page made answered exactly once:
// as many answered as made, none still waiting, no answer given twice.
inline void ExpectEveryBridgeCallAnsweredOnce(const std::string& out) {
  const std::vector<std::string> lines = LinesStartingWith(out, "bridge: ");
  ASSERT_EQ(lines.size(), 1u) << out;
  long long calls = -1;
  long long answered = -1;
  long long waiting = -1;
  long long extra = -1;
  ASSERT_EQ(std::sscanf(lines[0].c_str(),
                        "bridge: %lld calls, %lld answered, %lld waiting, %lld extra answers",
                        &calls, &answered, &waiting, &extra),
            4)
      << lines[0];
  EXPECT_GT(calls, 0) << lines[0];
  EXPECT_EQ(answered, calls) << lines[0];
  EXPECT_EQ(waiting, 0) << lines[0];
  EXPECT_EQ(extra, 0) << lines[0];
}

}  // namespace ondrel::testing

#endif  // TESTS_E2E_WINDOW_SESSION_H_
