// The pocketsphinx engine alone, on flite's recordings of the test sentences: what it recognises
// exactly, that a decoder kept between utterances recognises the same again, partial text, a
// missing model and the languages it takes.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "speech/pocketsphinx_engine.h"
#include "speech/speech_corpus.h"

namespace speech_testing {
namespace {

// One engine serves the whole test binary. It is made on first use and never deleted, so the
// decoders it keeps idle between Open calls carry over from one test to the next.
speech::PocketsphinxEngine& Engine() {
  static auto* const engine = new speech::PocketsphinxEngine();
  return *engine;
}

// Feeds `samples` (at 16 kHz) in 100 ms pieces; returns the partial text after each piece.
std::vector<std::string> FeedInPieces(speech::Recognizer& recognizer,
                                      const std::vector<int16_t>& samples) {
  std::vector<std::string> partials;
  // 1600 samples at 16 kHz is 100 ms. The last piece is shorter when the length is not a multiple,
  // so 4000 samples give pieces of 1600, 1600 and 800.
  constexpr size_t kPiece = 1600;
  for (size_t at = 0; at < samples.size(); at += kPiece) {
    recognizer.Accept(std::span(samples).subspan(at, std::min(kPiece, samples.size() - at)));
    partials.push_back(recognizer.PartialText());
  }
  return partials;
}

// Opens an en-US recognizer, feeds the recording in pieces and returns its final text. If Open
// fails, the expectation records the error and "" is returned, so the caller's comparison fails as
// well. The recognizer is destroyed on return, and the kept-decoder test expects its decoder to go
// back to the engine's idle ones.
std::string Recognise(size_t sentence, const char* voice) {
  std::string error;
  std::unique_ptr<speech::Recognizer> recognizer = Engine().Open("en-US", &error);
  EXPECT_NE(recognizer, nullptr) << error;
  if (recognizer == nullptr) return "";
  FeedInPieces(*recognizer, Spoken(voice, sentence).samples);
  return recognizer->FinalText();
}

TEST(PocketsphinxEngineTest, RecognisesTheseSentencesWordForWordInBothVoices) {
  struct Case {
    const char* voice;
    size_t sentence;  // from 0
  };
  const Case cases[] = {{"slt", 1},    {"slt", 10},   {"slt", 21},
                        {"kal16", 11}, {"kal16", 15}, {"kal16", 21}};
  for (const Case& c : cases) {
    // The trace numbers sentences from 1, while Case.sentence counts from 0.
    SCOPED_TRACE(std::string(c.voice) + " sentence " + std::to_string(c.sentence + 1));
    EXPECT_EQ(Recognise(c.sentence, c.voice), Sentences()[c.sentence]);
  }
}

// A separate engine gives the text from a decoder that has heard nothing before. The shared
// engine's one decoder then hears sentence 9 in each voice before sentence 21, and it must give
// that same text every time.
TEST(PocketsphinxEngineTest, AKeptDecoderRecognisesAnUtteranceAsANewOneWould) {
  speech::PocketsphinxEngine fresh_engine;
  std::string error;
  std::unique_ptr<speech::Recognizer> fresh = fresh_engine.Open("en-US", &error);
  ASSERT_NE(fresh, nullptr) << error;
  FeedInPieces(*fresh, Spoken("slt", 21).samples);
  const std::string on_a_new_decoder = fresh->FinalText();
  // The kept decoder has heard other voices and sentences before: it is set back for each.
  for (const char* voice : kVoices) {
    Recognise(9, voice);
    EXPECT_EQ(Engine().IdleDecoders(), 1u) << "the decoder went back to the engine";
    EXPECT_EQ(Recognise(21, "slt"), on_a_new_decoder);
  }
}

TEST(PocketsphinxEngineTest, PartialTextGrowsTowardsTheFinalText) {
  std::string error;
  std::unique_ptr<speech::Recognizer> recognizer = Engine().Open("en", &error);
  ASSERT_NE(recognizer, nullptr) << error;
  const std::vector<std::string> partials = FeedInPieces(*recognizer, Spoken("slt", 21).samples);
  // Ten pieces make at least one second of audio, so the first, middle and last pieces are
  // different pieces.
  ASSERT_GE(partials.size(), 10u);
  EXPECT_EQ(partials.front(), "") << "nothing is said in the first 100 ms";
  const std::string middle = partials[partials.size() / 2];
  EXPECT_FALSE(middle.empty());
  EXPECT_LT(WordsOf(middle).size(), WordsOf(partials.back()).size());
  EXPECT_EQ(recognizer->FinalText(), "our flight was delayed by two hours");
}

TEST(PocketsphinxEngineTest, AMissingModelNamesThePackageToInstall) {
  speech::PocketsphinxEngine engine("/nonexistent/model");
  std::string error;
  EXPECT_EQ(engine.Open("en-US", &error), nullptr);
  EXPECT_EQ(error,
            "Speech recognition needs its English model, which is not installed in "
            "/nonexistent/model: install the Debian package pocketsphinx-en-us.");
}

// The cases expect en-US, en_us and EN to be taken, and another region, another language, the
// written-out name or an extra subtag to be refused.
TEST(PocketsphinxEngineTest, TakesUsEnglishOnly) {
  struct Case {
    const char* tag;
    bool taken;
  };
  const Case cases[] = {{"en-US", true},  {"en_us", true},    {"EN", true},      {"en-GB", false},
                        {"de-DE", false}, {"english", false}, {"en-US-x", false}};
  for (const Case& c : cases) EXPECT_EQ(Engine().TakesLanguage(c.tag), c.taken) << c.tag;
}

}  // namespace
}  // namespace speech_testing
