// The dictation service's figures, through `invoke` after `AppMain` as the host calls it, on
// flite's recordings of tests/speech/sentences.txt (made at build time). One figure per mode, each
// in a process of its own, printed as "figure <name> <value>"; the sentences' texts go to standard
// error.
//
//   accuracy <voice>   word error rate in percent over every sentence, fed in 100 ms chunks, and
//   the
//                      real-time factor: the process's CPU time while recognising over the audio's
//                      duration (the model is loaded before, by a first dictation)
//   latency <voice>    chunks fed at the pace of speech; milliseconds from the end of the audio
//   (the
//                      last chunk sent with Finish right after it) to the final text, median
//   memory             resident memory a session adds: before the first Start, and after a whole
//                      sentence fed into it (the model loaded, the decoder's buffers grown)
//   repeat <n>         n dictations in a row (one second of audio each); resident memory after the
//                      tenth and after the last
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ondrel/kezmora_client.h"
#include "speech_recognition.pb.h"
#include "speech_words.h"
#include "wav_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
  bool replied = false;
  std::string payload;
};

std::mutex answers_mutex;
std::condition_variable answered;
std::map<uint64_t, Answer> answers;

void Record(uint64_t id, Answer answer) {
  std::lock_guard lock(answers_mutex);
  answers[id] = std::move(answer);
  answered.notify_all();
}
void Reply(uint64_t id, const char* data, size_t len) {
  Record(id, {true, std::string(data, len)});
}
void Reject(uint64_t id, const char* error) { Record(id, {false, error}); }

uint64_t Send(const char* method, const google::protobuf::Message& request) {
  static uint64_t next_id = 1;
  const uint64_t id = next_id++;
  const std::string bytes = request.SerializeAsString();
  ::invoke(id, "SpeechRecognitionService", method, bytes.data(), bytes.size(), &Reply, &Reject);
  return id;
}

Answer Wait(uint64_t id) {
  std::unique_lock lock(answers_mutex);
  answered.wait(lock, [&] { return answers.count(id) != 0; });
  Answer answer = std::move(answers[id]);
  answers.erase(id);
  if (!answer.replied) {
    std::fprintf(stderr, "rejected: %s\n", answer.payload.c_str());
    std::exit(2);
  }
  return answer;
}

std::vector<std::string> Sentences() {
  std::vector<std::string> lines;
  std::ifstream file(ONDREL_SPEECH_SENTENCES);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

engine::WavAudio Spoken(const std::string& voice, size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "%02zu.wav", index + 1);
  engine::WavAudio audio;
  std::string error;
  if (!engine::ReadWavFile(std::string(ONDREL_SPEECH_AUDIO) + "/" + voice + "/" + name, &audio,
                           &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return audio;
}

uint64_t Start(uint32_t rate) {
  SpeechStartRequest request;
  request.set_sample_rate(rate);
  SpeechSession session;
  session.ParseFromString(Wait(Send("Start", request)).payload);
  return session.session();
}

uint64_t SendChunk(uint64_t session, std::string pcm) {
  SpeechChunk chunk;
  chunk.set_session(session);
  chunk.set_pcm(std::move(pcm));
  return Send("Feed", chunk);
}

uint64_t SendFinish(uint64_t session) {
  SpeechSession request;
  request.set_session(session);
  return Send("Finish", request);
}

std::string FinalText(uint64_t finish_id) {
  SpeechFinal text;
  text.ParseFromString(Wait(finish_id).payload);
  return text.text();
}

// Dictates `samples[0, count)` in 100 ms chunks as fast as the service answers.
std::string Dictate(const engine::WavAudio& audio, size_t count) {
  const uint64_t session = Start(audio.sample_rate);
  const size_t piece = audio.sample_rate / 10;
  std::vector<uint64_t> feeds;
  for (size_t at = 0; at < count; at += piece) {
    feeds.push_back(SendChunk(
        session, speech_testing::PcmBytes(audio.samples, at, std::min(piece, count - at))));
  }
  for (uint64_t id : feeds) Wait(id);
  return FinalText(SendFinish(session));
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void Figure(const std::string& name, double value) {
  std::printf("figure %s %.3f\n", name.c_str(), value);
  std::fflush(stdout);
}

int Accuracy(const std::string& voice) {
  const std::vector<std::string> sentences = Sentences();
  Dictate(Spoken(voice, 0), 1600);  // loads the model
  size_t errors = 0, words = 0;
  double cpu = 0, audio_seconds = 0;
  for (size_t i = 0; i < sentences.size(); ++i) {
    const engine::WavAudio audio = Spoken(voice, i);
    const double before = ProcessCpuSeconds();
    const std::string text = Dictate(audio, audio.samples.size());
    cpu += ProcessCpuSeconds() - before;
    audio_seconds += static_cast<double>(audio.samples.size()) / audio.sample_rate;
    const speech_testing::WordErrors sentence = speech_testing::CountWordErrors(sentences[i], text);
    errors += sentence.errors;
    words += sentence.words;
    std::fprintf(stderr, "%s %02zu (%zu errors): %s\n", voice.c_str(), i + 1, sentence.errors,
                 text.c_str());
  }
  Figure("speech_word_error_rate_percent_" + voice, 100.0 * errors / words);
  Figure("speech_real_time_factor_" + voice, cpu / audio_seconds);
  return 0;
}

int Latency(const std::string& voice) {
  const std::vector<std::string> sentences = Sentences();
  Dictate(Spoken(voice, 0), 1600);
  std::vector<double> latencies;
  for (size_t i = 0; i < sentences.size(); ++i) {
    const engine::WavAudio audio = Spoken(voice, i);
    const uint64_t session = Start(audio.sample_rate);
    const size_t piece = audio.sample_rate / 10;
    const Clock::time_point begin = Clock::now();
    std::vector<uint64_t> feeds;
    size_t at = 0;
    for (; at < audio.samples.size(); at += piece) {
      // A chunk is sent once the microphone has recorded it.
      const size_t end = std::min(at + piece, audio.samples.size());
      std::this_thread::sleep_until(begin +
                                    std::chrono::microseconds(end * 1000000 / audio.sample_rate));
      feeds.push_back(SendChunk(session, speech_testing::PcmBytes(audio.samples, at, end - at)));
    }
    const Clock::time_point end_of_audio = Clock::now();
    const uint64_t finish = SendFinish(session);
    FinalText(finish);
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - end_of_audio).count();
    for (uint64_t id : feeds) Wait(id);
    latencies.push_back(ms);
    std::fprintf(stderr, "%s %02zu: final text %.1f ms after the end of the audio\n", voice.c_str(),
                 i + 1, ms);
  }
  std::sort(latencies.begin(), latencies.end());
  Figure("speech_final_text_latency_ms_" + voice, latencies[latencies.size() / 2]);
  return 0;
}

int Memory() {
  const double before = ResidentMib();
  const engine::WavAudio audio = Spoken("slt", 7);
  const uint64_t session = Start(audio.sample_rate);
  const size_t piece = audio.sample_rate / 10;
  for (size_t at = 0; at < audio.samples.size(); at += piece) {
    Wait(SendChunk(session, speech_testing::PcmBytes(audio.samples, at, piece)));
  }
  const double during = ResidentMib();
  FinalText(SendFinish(session));
  Figure("speech_session_memory_mib", during - before);
  return 0;
}

int Repeat(int count) {
  const std::vector<std::string> sentences = Sentences();
  double after_tenth = 0;
  for (int i = 1; i <= count; ++i) {
    const engine::WavAudio audio = Spoken(i % 2 ? "slt" : "kal16", i % sentences.size());
    Dictate(audio, std::min<size_t>(audio.samples.size(), audio.sample_rate));
    if (i == 10) after_tenth = ResidentMib();
    if (i % 50 == 0) std::fprintf(stderr, "%d dictations: %.1f MiB resident\n", i, ResidentMib());
  }
  Figure("speech_resident_growth_mib_over_" + std::to_string(count) + "_dictations",
         ResidentMib() - after_tenth);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppMain();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "accuracy" && argc == 3) return Accuracy(argv[2]);
  if (mode == "latency" && argc == 3) return Latency(argv[2]);
  if (mode == "memory") return Memory();
  if (mode == "repeat" && argc == 3) return Repeat(std::atoi(argv[2]));
  std::fprintf(stderr,
               "usage: ondrel_bench_speech accuracy <voice> | latency <voice> | memory | "
               "repeat <n>\n");
  return 64;
}
