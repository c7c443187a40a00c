// Reads a WAV file as mono 16-bit samples, for the `dictate` directive and the speech tests: PCM of
// 8, 16, 24 or 32 bits or 32-bit float, any number of channels (averaged into one), at the file's
// own sample rate. Writes mono 16-bit samples as a WAV file.
//
// Threads: any; no state.
#ifndef ENGINE_WAV_FILE_H_
#define ENGINE_WAV_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct WavAudio {
  uint32_t sample_rate = 0;
  std::vector<int16_t> samples;  // mono
};

// Reads `path` into `audio`. False with a sentence in `error` ("... is not a WAV file", "... holds
// compressed audio, not PCM") when the file cannot be read or holds no PCM the reader knows.
bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error);

// Writes `audio` to `path` as 16-bit mono PCM. False with a sentence in `error` when it cannot.
bool WriteWavFile(const std::string& path, const WavAudio& audio, std::string* error);

}  // namespace engine

#endif  // ENGINE_WAV_FILE_H_
