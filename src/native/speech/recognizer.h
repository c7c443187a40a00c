// The speech recogniser behind the dictation service, as one small interface, so that another
// engine can take pocketsphinx's place without the service changing.
//
// Threads: a RecognizerEngine may be asked to open recognisers from any thread at once. A
// Recognizer belongs to one session and is used by one thread at a time (the session's serial
// queue); different recognisers run in parallel.
#ifndef SRC_NATIVE_SPEECH_RECOGNIZER_H_
#define SRC_NATIVE_SPEECH_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace speech {

// One utterance being recognised: audio in at the engine's rate, text out.
class Recognizer {
 public:
  virtual ~Recognizer() = default;

  // Takes the next samples of the utterance (mono, at the engine's SampleRate).
  virtual void Accept(std::span<const int16_t> samples) = 0;

  // The words recognised so far, lower case and separated by single spaces; later audio may still
  // change them.
  virtual std::string PartialText() = 0;

  // Ends the utterance and returns its final words, in the form of PartialText. Accept is not
  // called afterwards.
  virtual std::string FinalText() = 0;
};

// A recognition engine: the languages and the sample rate it takes, and recognisers on demand.
class RecognizerEngine {
 public:
  virtual ~RecognizerEngine() = default;

  // The one sample rate its recognisers take; the service converts other rates to it.
  virtual int SampleRate() const = 0;

  // Whether it recognises `language` (a language tag such as "en-US"; never empty).
  virtual bool TakesLanguage(std::string_view language) const = 0;

  // The languages it recognises, for a rejection to name ("US English (en-US)").
  virtual std::string LanguagesText() const = 0;

  // Opens a recogniser for one utterance in `language` (one TakesLanguage accepted). May take a
  // while (a model to load): never call it on the main queue or a caller's thread. Returns null
  // with a sentence in `error` when it cannot (its model is missing, say).
  virtual std::unique_ptr<Recognizer> Open(std::string_view language, std::string* error) = 0;
};

}  // namespace speech

#endif  // SRC_NATIVE_SPEECH_RECOGNIZER_H_
