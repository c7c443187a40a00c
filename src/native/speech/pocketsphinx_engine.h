// The recognition engine on pocketsphinx with Debian's US English model (package
// pocketsphinx-en-us): acoustic model, language model and pronunciation dictionary under
// /usr/share/pocketsphinx/model/en-us.
//
// Cost: a pocketsphinx decoder holds its own copy of the model (about 100 MB, 0.3-0.4 s to load)
// and cannot serve two utterances at once, nor share the model with another decoder. So the engine
// loads a decoder when a session needs one and none is idle, and keeps one idle decoder when a
// session ends, for the next: sessions one after another load the model once; each session open
// at the same time as another holds a decoder of its own. A decoder adapts to the voice it hears
// (its running cepstral mean); a kept decoder is set back to where a new one starts, so each
// session recognises the same audio the same way whatever came before it.
//
// Threads: Open may be called from any thread at once; each Recognizer runs on one thread at a
// time. The engine outlives its recognisers.
#ifndef SRC_NATIVE_SPEECH_POCKETSPHINX_ENGINE_H_
#define SRC_NATIVE_SPEECH_POCKETSPHINX_ENGINE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/mutex.h"
#include "speech/recognizer.h"

struct ps_decoder_s;

namespace speech {

class PocketsphinxEngine : public RecognizerEngine {
 public:
  // Where Debian's package installs the model.
  static constexpr char kDebianModelFolder[] = "/usr/share/pocketsphinx/model/en-us";

  // Reads its model from `model_folder` (holding en-us/, en-us.lm.bin, cmudict-en-us.dict) when a
  // recogniser is first opened. Quiets pocketsphinx's log, which is process-wide.
  explicit PocketsphinxEngine(std::string model_folder = kDebianModelFolder);
  ~PocketsphinxEngine() override;

  int SampleRate() const override { return 16000; }
  bool TakesLanguage(std::string_view language) const override;
  std::string LanguagesText() const override { return "US English (en-US)"; }
  std::unique_ptr<Recognizer> Open(std::string_view language, std::string* error) override;

  // Takes back a decoder whose utterance has ended: kept for the next Open if none is kept yet,
  // else freed. Recognisers call it when they end.
  void GiveBack(ps_decoder_s* decoder);

  // Decoders kept idle now (0 or 1). Any thread.
  size_t IdleDecoders();

 private:
  ps_decoder_s* LoadDecoder(std::string* error);
  // Sets the decoder's running cepstral mean back to the one a newly loaded decoder starts with.
  void RestoreStartingMean(ps_decoder_s* decoder);

  const std::string model_folder_;
  kz::rpc::Mutex mutex_;
  std::vector<ps_decoder_s*> idle_ ABSL_GUARDED_BY(mutex_);
  // The cepstral mean a newly loaded decoder starts with; empty until the first load.
  std::vector<float> starting_mean_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace speech

#endif  // SRC_NATIVE_SPEECH_POCKETSPHINX_ENGINE_H_
