// The spoken test sentences: the texts of sentences.txt and flite's recordings of them (made at
// build time in ONDREL_SPEECH_AUDIO/<voice>/NN.wav), with the word error count that accuracy is
// judged by (speech_words.h).
#ifndef TESTS_SPEECH_SPEECH_CORPUS_H_
#define TESTS_SPEECH_SPEECH_CORPUS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "speech_words.h"
#include "wav_file.h"

namespace speech_testing {

// The voices the sentences are spoken in, both at 16 kHz: slt (a woman's) and kal16 (a man's).
inline constexpr const char* kVoices[] = {"slt", "kal16"};

// The sentences, in file order.
const std::vector<std::string>& Sentences();

// Sentence `index` (from 0) spoken by `voice`; the test fails if the file cannot be read.
engine::WavAudio Spoken(std::string_view voice, size_t index);

}  // namespace speech_testing

#endif  // TESTS_SPEECH_SPEECH_CORPUS_H_
