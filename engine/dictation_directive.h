// The `dictate <file.wav>` directive: feeds a recording through the library's speech recognition
// service as the page feeds the microphone (Start, Feed in 100 ms chunks, Finish) and prints each
// new partial text and the final text.
#ifndef ENGINE_DICTATION_DIRECTIVE_H_
#define ENGINE_DICTATION_DIRECTIVE_H_

#include <string>
#include <string_view>

namespace engine {

class Session;

bool Dictate(Session& session, std::string_view arguments, std::string* error);

}  // namespace engine

#endif  // ENGINE_DICTATION_DIRECTIVE_H_
