// The page hears: the window mode, offscreen, with the engine's fake microphone playing a sentence
// flite speaks (ONDREL_FAKE_MICROPHONE); a page script listens with the page's own listening module
// (ui/src/speech/listening.ts) until the sentence has been fed, finishes, and the real library's
// pocketsphinx gives its words. Without any microphone the page is told there is none, and the
// engine grants the page no capture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/window_session.h"

namespace {

using ondrel::testing::ChildRun;
using ondrel::testing::kSpokenSentence;
using ondrel::testing::LinesStartingWith;
using ondrel::testing::ReadFile;
using ondrel::testing::RunWindowSession;
using ondrel::testing::TemporaryFolder;
using ondrel::testing::WithHostChannel;

// `body` after the tests' channel client and the page's listening module (`ondrelSpeech`), with
// helpers that ask the host about the microphone.
std::string ListeningScript(const std::string& body) {
  return WithHostChannel(ReadFile(ONDREL_SPEECH_LISTENING) + R"(
const { bridge } = hostChannel;
const hex = (bytes) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
const asked = async (service, method) => hex(await bridge.invoke(service, method, new Uint8Array()));
const microphone = {
  permissions: await asked("SystemPermissionsService", "GetPermissionsStatus"),
  availability: await asked("MicrophoneService", "GetMicrophone"),
};
)" + body);
}

// Listens until CHUNKS chunks were fed (the sentence and some silence after it), then finishes.
constexpr char kListenBody[] = R"(
const levels = [];
let fedEnough;
const fed = new Promise((resolve) => (fedEnough = resolve));
const listening = await ondrelSpeech.startListening(bridge, {
  onLevel: (level) => {
    levels.push(level);
    if (levels.length >= CHUNKS) fedEnough(null);
  },
  onFailure: (failure) => fedEnough(failure.message),
});
const failure = await fed;
const final = failure === null ? await listening.finish() : null;
return { ...microphone, failure, final, loudest: Math.max(...levels) };
)";

// Opens a session with the library without finishing it, as a page that goes away would leave it.
constexpr char kStartBody[] = R"(
const start = new Uint8Array([0x10, 0x80, 0x7d]);  // SpeechStartRequest { sample_rate: 16000 }
await bridge.invoke("SpeechRecognitionService", "Start", start);
return "started";
)";

// Tries to listen, and to open the microphone directly.
constexpr char kNoMicrophoneBody[] = R"(
let listening;
try {
  await ondrelSpeech.startListening(bridge);
  listening = "listening";
} catch (error) {
  listening = `${error.name}: ${error.message}`;
}
let capture;
try {
  (await navigator.mediaDevices.getUserMedia({ audio: true })).getTracks().forEach((track) => track.stop());
  capture = "opened";
} catch (error) {
  capture = "refused";
}
return { ...microphone, listening, capture };
)";

// The number of samples a WAV file holds over its rate, in seconds (the 44-byte header flite
// writes).
double WavSeconds(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[44] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const auto field = [&](int at) {
    return double(header[at] | header[at + 1] << 8 | header[at + 2] << 16 | header[at + 3] << 24);
  };
  return field(40) / (field(24) * 2);
}

// The JSON a page script printed (its "page: " line), or "" when none.
std::string PageResult(const ChildRun& run, size_t index) {
  const std::vector<std::string> lines = LinesStartingWith(run.out, "page: ");
  return index < lines.size() ? lines[index].substr(6) : "";
}

TEST(MicrophoneCaptureTest, ThePageListensToTheFakeMicrophoneAndTheLibraryHearsTheSentence) {
  TemporaryFolder folder;
  const std::string wav = ondrel::testing::SpokenWav(folder, kSpokenSentence);
  // The sentence, after the fake microphone's half second of lead-in, and some silence.
  const int chunks = int(std::ceil((0.5 + WavSeconds(wav) + 0.6) * 10));
  std::string listen = ListeningScript(kListenBody);
  listen.replace(listen.find("CHUNKS"), 6, std::to_string(chunks));

  const ChildRun run =
      RunWindowSession(folder, {{"listen.js", listen}, {"start.js", ListeningScript(kStartBody)}},
                       "page listen.js\n"
                       "page start.js\n"
                       "SpeechRecognitionService.CancelAll {\"owner\": \"page load 1\"}\n"
                       "bridge\n",
                       {"ONDREL_FAKE_MICROPHONE=" + wav});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string result = PageResult(run, 0);
  // The microphone granted and found (the fake one counts), and nothing failed while listening.
  EXPECT_NE(result.find(R"("permissions":"0a0408011001)"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("availability":"08011001")"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("failure":null)"), std::string::npos) << result;
  EXPECT_EQ(result.find(R"("loudest":0})"), std::string::npos) << "the level moved: " << result;
  // pocketsphinx gets every word of this sentence from the file itself.
  EXPECT_NE(result.find(std::string(R"("final":")") + kSpokenSentence + "\""), std::string::npos)
      << result;
  // The session the page left open was started with the page's load as its owner.
  EXPECT_NE(run.out.find(R"({"sessions":1})"), std::string::npos) << run.out;
  ondrel::testing::ExpectEveryBridgeCallAnsweredOnce(run.out);
}

TEST(MicrophoneCaptureTest, WithoutAnyMicrophoneThePageIsToldThereIsNoneAndCannotCapture) {
  TemporaryFolder folder;
  // No sound server either, so that the engine finds no input wherever the test runs.
  const ChildRun run =
      RunWindowSession(folder, {{"none.js", ListeningScript(kNoMicrophoneBody)}}, "page none.js\n",
                       {"PULSE_SERVER=unix:" + folder.path() + "/no-sound-server"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string result = PageResult(run, 0);
  if (result.find(R"("availability":"08011001")") != std::string::npos) {
    GTEST_SKIP() << "this machine has an audio input: " << result;
  }
  // The permission denied (its entry first: microphone, denied), no input found, nothing allowed.
  EXPECT_NE(result.find(R"({"permissions":"0a0408011002)"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("availability":"")"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("listening":"ListeningFailed: No microphone found")"), std::string::npos)
      << result;
  EXPECT_NE(result.find(R"("capture":"refused")"), std::string::npos) << result;
}

TEST(MicrophoneCaptureTest, AFakeMicrophoneFileThatCannotBeReadIsSaid) {
  TemporaryFolder folder;
  const ChildRun run = RunWindowSession(
      folder, {}, "", {"ONDREL_FAKE_MICROPHONE=" + folder.path() + "/missing.wav"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "ondrel: cannot read the fake microphone's file " + folder.path() +
                         "/missing.wav: No such file or directory\n");
}

}  // namespace
