#include "speech/pocketsphinx_engine.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sys/stat.h>

#include <cctype>
#include <mutex>
#include <type_traits>
#include <utility>

namespace speech {
namespace {

constexpr size_t kKeptIdleDecoders = 1;

static_assert(std::is_same_v<mfcc_t, float>, "pocketsphinx built with fixed-point features");

// The decoder's running cepstral mean, or null when it normalises none.
cmn_t* RunningMean(ps_decoder_t* decoder) {
  feat_t* features = ps_get_feat(decoder);
  return features != nullptr ? features->cmn_struct : nullptr;
}

bool IsFile(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// pocketsphinx writes its configuration and progress to standard error unless told otherwise, and
// the setting is the process's.
void QuietLog() {
  static std::once_flag quieted;
  std::call_once(quieted, [] { err_set_logfp(nullptr); });
}

// Lower case, '_' taken as '-'.
std::string NormalTag(std::string_view tag) {
  std::string normal;
  for (char c : tag) {
    normal += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return normal;
}

class PocketsphinxRecognizer : public Recognizer {
 public:
  PocketsphinxRecognizer(PocketsphinxEngine& engine, ps_decoder_t* decoder)
      : engine_(engine), decoder_(decoder) {
    in_utterance_ = ps_start_utt(decoder_) == 0;
  }

  ~PocketsphinxRecognizer() override {
    if (in_utterance_) ps_end_utt(decoder_);
    engine_.GiveBack(decoder_);
  }

  void Accept(std::span<const int16_t> samples) override {
    if (!in_utterance_ || samples.empty()) return;
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
  }

  std::string PartialText() override {
    if (!in_utterance_) return "";
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    return hypothesis != nullptr ? hypothesis : "";
  }

  std::string FinalText() override {
    if (!in_utterance_) return "";
    ps_end_utt(decoder_);
    in_utterance_ = false;
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    return hypothesis != nullptr ? hypothesis : "";
  }

 private:
  PocketsphinxEngine& engine_;
  ps_decoder_t* decoder_;
  bool in_utterance_ = false;
};

}  // namespace

PocketsphinxEngine::PocketsphinxEngine(std::string model_folder)
    : model_folder_(std::move(model_folder)) {
  QuietLog();
}

PocketsphinxEngine::~PocketsphinxEngine() {
  kz::rpc::MutexLock lock(mutex_);
  for (ps_decoder_t* decoder : idle_) ps_free(decoder);
}

bool PocketsphinxEngine::TakesLanguage(std::string_view language) const {
  const std::string tag = NormalTag(language);
  return tag == "en" || tag == "en-us";
}

std::unique_ptr<Recognizer> PocketsphinxEngine::Open(std::string_view /*language*/,
                                                     std::string* error) {
  ps_decoder_t* decoder = nullptr;
  {
    kz::rpc::MutexLock lock(mutex_);
    if (!idle_.empty()) {
      decoder = idle_.back();
      idle_.pop_back();
    }
  }
  // Loading takes a while: without the lock, so other sessions go on meanwhile.
  if (decoder == nullptr) decoder = LoadDecoder(error);
  if (decoder == nullptr) return nullptr;
  RestoreStartingMean(decoder);
  return std::make_unique<PocketsphinxRecognizer>(*this, decoder);
}

void PocketsphinxEngine::GiveBack(ps_decoder_s* decoder) {
  {
    kz::rpc::MutexLock lock(mutex_);
    if (idle_.size() < kKeptIdleDecoders) {
      idle_.push_back(decoder);
      return;
    }
  }
  ps_free(decoder);
}

void PocketsphinxEngine::RestoreStartingMean(ps_decoder_s* decoder) {
  cmn_t* mean = RunningMean(decoder);
  if (mean == nullptr) return;
  kz::rpc::MutexLock lock(mutex_);
  if (starting_mean_.size() == static_cast<size_t>(mean->veclen)) {
    cmn_live_set(mean, starting_mean_.data());
  }
}

size_t PocketsphinxEngine::IdleDecoders() {
  kz::rpc::MutexLock lock(mutex_);
  return idle_.size();
}

ps_decoder_s* PocketsphinxEngine::LoadDecoder(std::string* error) {
  const std::string acoustic_model = model_folder_ + "/en-us";
  const std::string language_model = model_folder_ + "/en-us.lm.bin";
  const std::string dictionary = model_folder_ + "/cmudict-en-us.dict";
  if (!IsFile(acoustic_model + "/mdef") || !IsFile(language_model) || !IsFile(dictionary)) {
    *error = "Speech recognition needs its English model, which is not installed in " +
             model_folder_ + ": install the Debian package pocketsphinx-en-us.";
    return nullptr;
  }
  // No flat-lexicon second pass: it runs over the whole utterance when the audio ends, which put
  // the final text 200 ms after the end of speech, and the lattice's best path (kept) recognises as
  // well without it on the test sentences (8.2 % of words wrong rather than 8.7 %).
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic_model.c_str(), "-lm",
                  language_model.c_str(), "-dict", dictionary.c_str(), "-fwdflat", "no", nullptr);
  ps_decoder_t* decoder = config != nullptr ? ps_init(config) : nullptr;
  // The decoder keeps its own reference to the configuration.
  if (config != nullptr) cmd_ln_free_r(config);
  if (decoder != nullptr) {
    if (cmn_t* mean = RunningMean(decoder)) {
      kz::rpc::MutexLock lock(mutex_);
      if (starting_mean_.empty())
        starting_mean_.assign(mean->cmn_mean, mean->cmn_mean + mean->veclen);
    }
  } else {
    *error = "The speech recogniser could not load its English model from " + model_folder_ +
             ": reinstall the Debian package pocketsphinx-en-us.";
  }
  return decoder;
}

}  // namespace speech
