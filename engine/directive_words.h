// How directives read their arguments: as blank-separated words, or as everything after the first
// word. Shared by the directives of every desktop.
#ifndef ENGINE_DIRECTIVE_WORDS_H_
#define ENGINE_DIRECTIVE_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The blank-separated words of `text`.
std::vector<std::string> Words(std::string_view text);

// What follows the first word of `text`, without the blanks around it.
std::string_view AfterFirstWord(std::string_view text);

}  // namespace engine

#endif  // ENGINE_DIRECTIVE_WORDS_H_
