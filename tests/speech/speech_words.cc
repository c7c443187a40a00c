/*
 * Splits text into blank-separated words, scores a recognised text against a reference by word
 * edit distance, and packs 16-bit samples into little-endian bytes.
 */
#include "speech_words.h"

#include <algorithm>
#include <sstream>

namespace speech_testing {

std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  // The stream skips any run of blanks, so empty or all-blank text gives no words.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

WordErrors CountWordErrors(std::string_view reference, std::string_view hypothesis) {
  const std::vector<std::string> want = WordsOf(reference);
  const std::vector<std::string> got = WordsOf(hypothesis);
  // Edit distance over words, one row at a time.
  std::vector<size_t> row(got.size() + 1);
  for (size_t j = 0; j <= got.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= want.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= got.size(); ++j) {
      const size_t above = row[j];
      // Before this update, row[j] is the cost for want's first i-1 words against got's first j
      // words. The three terms are a deletion, an insertion and a substitution or match. For
      // example, "a b" against "a c" gives {1, 2}.
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (want[i - 1] == got[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return {row[got.size()], want.size()};
}

std::string PcmBytes(const std::vector<int16_t>& samples, size_t from, size_t count) {
  std::string bytes;
  bytes.reserve(2 * count);
  for (size_t i = from; i < from + count && i < samples.size(); ++i) {
    // Going through uint16_t keeps the shift free of sign extension, so -2 becomes 0xFFFE and
    // gives the bytes FE FF.
    const auto value = static_cast<uint16_t>(samples[i]);
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  return bytes;
}

}  // namespace speech_testing
