#include "directive_words.h"

#include <sstream>

namespace engine {

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream stream{std::string(text)};
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string_view AfterFirstWord(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t at = text.find_first_not_of(kBlanks);
  at = at == std::string_view::npos ? text.size() : text.find_first_of(kBlanks, at);
  at = at == std::string_view::npos ? text.size() : text.find_first_not_of(kBlanks, at);
  if (at == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(at, last + 1 - at);
}

}  // namespace engine
