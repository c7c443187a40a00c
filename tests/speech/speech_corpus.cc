/*
 * Gives tests the corpus. Sentences reads the sentences file once into a vector that is never
 * freed, skipping empty lines. Spoken builds a recording's path from voice and index, reads the
 * recording, and fails the current test if the read fails.
 */
#include "speech/speech_corpus.h"

#include <gtest/gtest.h>

#include <fstream>

namespace speech_testing {

const std::vector<std::string>& Sentences() {
  static const auto* const sentences = [] {
    auto* lines = new std::vector<std::string>;
    std::ifstream file(ONDREL_SPEECH_SENTENCES);
    for (std::string line; std::getline(file, line);) {
      if (!line.empty()) lines->push_back(line);
    }
    return lines;
  }();
  return *sentences;
}

engine::WavAudio Spoken(std::string_view voice, size_t index) {
  char name[16];
  // Index 0 becomes 01.wav and index 21 becomes 22.wav.
  std::snprintf(name, sizeof name, "%02zu.wav", index + 1);
  const std::string path = std::string(ONDREL_SPEECH_AUDIO) + "/" + std::string(voice) + "/" + name;
  engine::WavAudio audio;
  std::string error;
  EXPECT_TRUE(engine::ReadWavFile(path, &audio, &error)) << error;
  return audio;
}

}  // namespace speech_testing
