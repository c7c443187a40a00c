// The spoken test sentences: the texts of sentences.txt and flite's recordings of them (made at
// build time in ONDREL_SPEECH_AUDIO/<voice>/NN.wav), and the word error count that accuracy is
// judged by.
#ifndef TESTS_SPEECH_SPEECH_CORPUS_H_
#define TESTS_SPEECH_SPEECH_CORPUS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wav_file.h"

namespace speech_testing {

// The voices the sentences are spoken in, both at 16 kHz: slt (a woman's) and kal16 (a man's).
inline constexpr const char* kVoices[] = {"slt", "kal16"};

// The sentences, in file order.
const std::vector<std::string>& Sentences();

// Sentence `index` (from 0) spoken by `voice`; the test fails if the file cannot be read.
engine::WavAudio Spoken(std::string_view voice, size_t index);

// The words of `text`, split at blanks.
std::vector<std::string> WordsOf(std::string_view text);

// Words substituted, inserted and deleted to turn `reference` into `hypothesis` (their edit
// distance counted in words), and the reference's words.
struct WordErrors {
  size_t errors = 0;
  size_t words = 0;
};
WordErrors CountWordErrors(std::string_view reference, std::string_view hypothesis);

// The 16-bit little-endian bytes of `samples[from, from + count)`.
std::string PcmBytes(const std::vector<int16_t>& samples, size_t from, size_t count);

}  // namespace speech_testing

#endif  // TESTS_SPEECH_SPEECH_CORPUS_H_
