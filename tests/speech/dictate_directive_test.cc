// The `dictate` session directive in the built bundle: a recording fed through the library's
// speech service as the page feeds it, its partial and final text printed; recordings it cannot
// read or that hold no PCM are named in a line of their own and the session goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_test_support.h"
#include "speech/speech_corpus.h"

namespace {

using ondrel::testing::ChildOptions;
using ondrel::testing::ChildRun;
using ondrel::testing::RunChild;
using ondrel::testing::TemporaryFolder;

ChildRun RunSession(const TemporaryFolder& folder, const std::string& script) {
  std::ofstream(folder.path() + "/session") << script;
  ChildOptions options;
  options.arguments = {ONDREL_LAUNCHER_PATH, "session"};
  options.working_directory = folder.path();
  options.environment = {"HOME=" + folder.path()};
  return RunChild(ONDREL_LAUNCHER_PATH, options, folder.path());
}

void Put(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV file of `channels` interleaved copies of `samples` in `format` with `bits` a sample.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
              uint16_t channels, uint16_t format = 1, uint16_t bits = 16) {
  std::ofstream out(path, std::ios::binary);
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size()) * channels * (bits / 8);
  out << "RIFF";
  Put(out, 36 + data_bytes, 4);
  out << "WAVEfmt ";
  Put(out, 16, 4);
  Put(out, format, 2);
  Put(out, channels, 2);
  Put(out, rate, 4);
  Put(out, rate * channels * (bits / 8), 4);
  Put(out, channels * (bits / 8), 2);
  Put(out, bits, 2);
  out << "data";
  Put(out, data_bytes, 4);
  for (int16_t sample : samples) {
    for (uint16_t c = 0; c < channels; ++c) Put(out, static_cast<uint16_t>(sample), bits / 8);
  }
}

TEST(DictateDirectiveTest, PrintsThePartialsAndTheFinalTextOfARecording) {
  TemporaryFolder folder;
  const engine::WavAudio audio = speech_testing::Spoken("slt", 21);
  WriteWav(folder.path() + "/mono.wav", audio.samples, 16000, 1);
  // The same sentence in two channels, at the rate the service converts from.
  WriteWav(folder.path() + "/stereo.wav", audio.samples, 16000, 2);
  const ChildRun run = RunSession(folder, "dictate mono.wav\ndictate stereo.wav\n");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_NE(run.out.find("dictate mono.wav: 16000 Hz, 2.7 s\npartial: "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("partial: our flight"), std::string::npos) << run.out;
  const std::string final_line = "final: our flight was delayed by two hours\n";
  const size_t first = run.out.find(final_line);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(final_line, first + 1), std::string::npos) << run.out;
}

TEST(DictateDirectiveTest, RecordingsItCannotUseAreNamedAndTheSessionGoesOn) {
  TemporaryFolder folder;
  WriteWav(folder.path() + "/alaw.wav", std::vector<int16_t>(800), 8000, 1, 6, 8);
  WriteWav(folder.path() + "/fast.wav", std::vector<int16_t>(96000), 96000, 1);
  std::ofstream(folder.path() + "/text.wav") << "not audio";
  const ChildRun run = RunSession(
      folder,
      "dictate missing.wav\ndictate text.wav\ndictate alaw.wav\ndictate fast.wav\ndictate\n"
      "SpeechRecognitionService.CancelAll {\"owner\": \"dictate\"}\n");
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 1);
  const char* expected[] = {
      "line 1: cannot read missing.wav: No such file or directory\n",
      "line 2: text.wav is not a WAV file\n",
      "line 3: alaw.wav holds audio in format 6 with 8 bits a sample, not PCM: convert it to "
      "16-bit PCM first\n",
      "Start rejected: The sample rate 96000 Hz cannot be recognised: give a rate from 8000 to "
      "48000 Hz.\n",
      "line 5: usage: dictate <file.wav>\n",
      // Nothing was left open.
      "SpeechRecognitionService.CancelAll {\"owner\": \"dictate\"} -> {}\n",
  };
  for (const char* line : expected)
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

}  // namespace
