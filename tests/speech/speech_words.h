// Judging recognised text and feeding audio, for the speech tests and figures alike: the word error
// count that accuracy is judged by, and samples as the bytes a Feed carries.
#ifndef TESTS_SPEECH_SPEECH_WORDS_H_
#define TESTS_SPEECH_SPEECH_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace speech_testing {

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

#endif  // TESTS_SPEECH_SPEECH_WORDS_H_
