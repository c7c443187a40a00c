// SpeechRecognitionServiceImpl: offline dictation. A session opened with Start is fed 16-bit mono
// PCM in chunks (Feed answers the words so far and the chunk's level) and ended with Finish (the
// final words) or Cancel. Sessions are independent of each other.
//
// Threads: the methods run on the thread that delivers the call, check the request there, and
// answer every rejection at once. The work itself (loading the model, recognising, the final
// text) runs on the session's own serial dispatch queue, which runs one task at a time in the order
// the calls arrived; those calls are answered from that queue's thread when their task is done.
// Different sessions run on different queues at the same time. The library starts no thread: the
// platform runs the queues.
//
// Lifetime: a session lives from Start until its Finish has answered, or until Cancel. A host whose
// page goes away (reloaded, closed) while it dictates calls CancelAll with the owner it gave Start,
// which ends every session of that page; nothing else ends a session that is never finished. At
// most kMaxSessions sessions are open at once, each holding a recogniser (about 100 MB).
#ifndef SRC_NATIVE_SERVICES_SPEECH_RECOGNITION_SERVICE_IMPL_H_
#define SRC_NATIVE_SERVICES_SPEECH_RECOGNITION_SERVICE_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rpc/mutex.h"
#include "speech/recognizer.h"
#include "speech_recognition.rpc.h"

class SpeechRecognitionServiceImpl : public SpeechRecognitionService {
 public:
  // Sample rates Start accepts; the audio is converted to the engine's own rate.
  static constexpr uint32_t kLowestSampleRate = 8000;
  static constexpr uint32_t kHighestSampleRate = 48000;
  // Sessions open at once, at most.
  static constexpr size_t kMaxSessions = 4;
  // Audio a session may have been sent and not yet recognised, at most, in seconds: a host that
  // sends faster than the recogniser keeps up is told to wait rather than queue without bound.
  static constexpr uint32_t kMaxSecondsBehind = 10;

  // Hears each fed chunk's level (0 to 1), on the session's queue: the recording indicator follows
  // it.
  using LevelListener = void (*)(float level);

  // Recognises with `engine`, which outlives the service; passes each chunk's level to
  // `level_listener` when there is one.
  explicit SpeechRecognitionServiceImpl(speech::RecognizerEngine& engine,
                                        LevelListener level_listener = nullptr);
  ~SpeechRecognitionServiceImpl() override;

  // Opens a session for `language` (empty: "en-US") at `sample_rate`, loads its recogniser on the
  // session's queue and answers the session's number from there. Rejects a language the engine
  // does not know, a rate outside [kLowestSampleRate, kHighestSampleRate], a kMaxSessions + 1st
  // session, and a recogniser that cannot be made (its model missing), leaving no session behind.
  void Start(const SpeechStartRequest* request, kz::rpc::Callback<SpeechSession> callback) override;

  // Recognises one chunk of at most one second of audio (2 × sample rate bytes) and answers the
  // words so far with the chunk's level. Rejects an unknown or ended session, a session being
  // finished, an odd number of bytes, a chunk over one second, and a session more than
  // kMaxSecondsBehind seconds behind; a rejected chunk is not recognised. An empty chunk is fine.
  void Feed(const SpeechChunk* request, kz::rpc::Callback<SpeechPartial> callback) override;

  // Ends the session's audio, answers its final words once the chunks before it are recognised, and
  // ends the session. Rejects an unknown or ended session and a second Finish.
  void Finish(const SpeechSession* request, kz::rpc::Callback<SpeechFinal> callback) override;

  // Ends the session at once: its chunks and Finish not yet done are rejected ("... was
  // cancelled."), its recogniser is freed on its queue. Rejects an unknown or ended session.
  void Cancel(const SpeechSession* request,
              kz::rpc::Callback<google::protobuf::Empty> callback) override;

  // Cancels every session whose Start named `owner` (exactly; the empty owner matches the sessions
  // started without one) and answers how many.
  void CancelAll(const SpeechOwner* request, kz::rpc::Callback<SpeechCancelled> callback) override;

  struct Session;

 private:
  // Ends `session` as Cancel does, once it has left sessions_. Without mutex_ held.
  static void CancelSession(const std::shared_ptr<Session>& session);
  // The sentence for a session number that is not open.
  std::string NoSessionText(uint64_t id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The open session `id` that is not being finished; nullptr otherwise, with `refusal` saying why
  // (for a session being finished: "Dictation session N is being finished " and `finishing_tail`).
  std::shared_ptr<Session> OpenSession(uint64_t id, std::string_view finishing_tail,
                                       std::string* refusal) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Removes `id` from the open sessions, if it is still `session`.
  void Forget(uint64_t id, const Session* session) ABSL_LOCKS_EXCLUDED(mutex_);

  speech::RecognizerEngine& engine_;
  const LevelListener level_listener_;
  kz::rpc::Mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<Session>> sessions_ ABSL_GUARDED_BY(mutex_);
  uint64_t next_id_ ABSL_GUARDED_BY(mutex_) = 1;
};

#endif  // SRC_NATIVE_SERVICES_SPEECH_RECOGNITION_SERVICE_IMPL_H_
