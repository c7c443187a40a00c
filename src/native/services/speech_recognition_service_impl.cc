/*
 * Runs dictation sessions. Each call checks its request and looks up the session under mutex_ on
 * the calling thread, then queues its work on the session's serial dispatch queue. On that queue
 * the recogniser is opened, fed and finished in call order. sessions_ maps ids to shared Session
 * objects, and every queued task holds its own shared_ptr, so a session outlives its removal from
 * the map until its tasks have run. Cancel and CancelAll remove a session at once and set its
 * atomic cancelled flag, which each task checks first. Finish marks a session finishing, and its
 * task removes it through Forget.
 */
#include "services/speech_recognition_service_impl.h"

#include <dispatch/dispatch.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speech/audio_level.h"
#include "speech/resampler.h"

// Each session owns a serial queue made from its id. The destructor releases that queue once the
// last shared_ptr is dropped, whether it was held by the map or by a queued task; copying is
// deleted so the queue is released only once.
struct SpeechRecognitionServiceImpl::Session {
  Session(uint64_t session_id, std::string session_owner, uint32_t rate)
      : id(session_id),
        owner(std::move(session_owner)),
        sample_rate(rate),
        queue(dispatch_queue_create(
            ("org.ondrel.speech.session-" + std::to_string(session_id)).c_str(),
            DISPATCH_QUEUE_SERIAL)) {}
  ~Session() { dispatch_release(queue); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const uint64_t id;
  const std::string owner;
  const uint32_t sample_rate;
  const dispatch_queue_t queue;

  // Touched only by the session's queue.
  std::unique_ptr<speech::Recognizer> recognizer;
  std::optional<speech::Resampler> resampler;
  // Buffers reused for every chunk on the queue: Feed overwrites samples and clears converted, so
  // their capacity carries over from one chunk to the next.
  std::vector<int16_t> samples;
  std::vector<int16_t> converted;

  // Set once by Cancel (any thread); the queue's tasks then reject instead of working.
  std::atomic<bool> cancelled{false};
  // Bytes fed and not yet recognised.
  std::atomic<uint64_t> bytes_behind{0};
  // Set by Finish; guarded by the service's mutex.
  bool finishing = false;
};

namespace {

using Session = SpeechRecognitionServiceImpl::Session;

// A handle a task can carry: dispatch blocks are copied, handles only moved. A task dropped unrun
// drops its handle, which answers for itself.
template <typename T>
std::shared_ptr<kz::rpc::Callback<T>> Carry(kz::rpc::Callback<T> callback) {
  return std::make_shared<kz::rpc::Callback<T>>(std::move(callback));
}

std::string CancelledText(uint64_t id) {
  return "Dictation session " + std::to_string(id) + " was cancelled.";
}

// Text from a request, fit to be quoted in a sentence: at most 32 bytes (cut between characters),
// control characters shown as '?'.
std::string Quoted(const std::string& text) {
  constexpr size_t kMost = 32;
  size_t length = text.size();
  // Example: a 40-byte text is cut to 32 bytes. If byte 32 is a UTF-8 continuation byte
  // (10xxxxxx), the cut moves back until text[length] starts a character, and the quote ends with
  // "...".
  if (length > kMost) {
    length = kMost;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::string quoted = "'";
  for (size_t i = 0; i < length; ++i) {
    // Bytes of 0x80 and above pass through unchanged, so multibyte characters survive. Only bytes
    // below 0x20 become '?'.
    quoted += static_cast<unsigned char>(text[i]) < 0x20 ? '?' : text[i];
  }
  return quoted + (length < text.size() ? "...'" : "'");
}

// The chunk's 16-bit little-endian samples.
void ReadSamples(const std::string& bytes, std::vector<int16_t>* samples) {
  // The division would drop an odd trailing byte, but Feed refuses odd-sized chunks before they
  // get here.
  samples->resize(bytes.size() / 2);
  for (size_t i = 0; i < samples->size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    (*samples)[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
}

}  // namespace

SpeechRecognitionServiceImpl::SpeechRecognitionServiceImpl(speech::RecognizerEngine& engine,
                                                           LevelListener level_listener)
    : engine_(engine), level_listener_(level_listener) {}

SpeechRecognitionServiceImpl::~SpeechRecognitionServiceImpl() {
  // The map is swapped out under the lock, and the sessions are cancelled after the lock is
  // released, because CancelSession is called without mutex_ held.
  std::unordered_map<uint64_t, std::shared_ptr<Session>> open;
  {
    kz::rpc::MutexLock lock(mutex_);
    open.swap(sessions_);
  }
  for (auto& [id, session] : open) CancelSession(session);
}

std::string SpeechRecognitionServiceImpl::NoSessionText(uint64_t id) {
  // Ids are handed out from 1 upward and never reused. So 0 and any id at or above next_id_ were
  // never issued, while any other id missing from sessions_ belonged to a session that has ended.
  if (id == 0 || id >= next_id_) return "There is no dictation session " + std::to_string(id) + ".";
  return "Dictation session " + std::to_string(id) +
         " has ended: it was finished or cancelled, and takes no more calls.";
}

std::shared_ptr<Session> SpeechRecognitionServiceImpl::OpenSession(uint64_t id,
                                                                   std::string_view finishing_tail,
                                                                   std::string* refusal) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) {
    *refusal = NoSessionText(id);
    return nullptr;
  }
  if (found->second->finishing) {
    *refusal = "Dictation session " + std::to_string(id) + " is being finished " +
               std::string(finishing_tail);
    return nullptr;
  }
  return found->second;
}

void SpeechRecognitionServiceImpl::Forget(uint64_t id, const Session* session) {
  kz::rpc::MutexLock lock(mutex_);
  auto found = sessions_.find(id);
  // Erases only if the entry is still this very session. If Cancel or CancelAll already removed
  // it, nothing happens.
  if (found != sessions_.end() && found->second.get() == session) sessions_.erase(found);
}

void SpeechRecognitionServiceImpl::CancelSession(const std::shared_ptr<Session>& session) {
  // Tasks already queued see the flag before doing any work; this release store pairs with their
  // acquire loads.
  session->cancelled.store(true, std::memory_order_release);
  // The recogniser goes on the queue that uses it, after the tasks already queued.
  dispatch_async(session->queue, [session] { session->recognizer.reset(); });
}

void SpeechRecognitionServiceImpl::Start(const SpeechStartRequest* request,
                                         kz::rpc::Callback<SpeechSession> callback) {
  const std::string language = request->language().empty() ? "en-US" : request->language();
  if (!engine_.TakesLanguage(language)) {
    std::move(callback).Reject("Dictation in " + Quoted(language) +
                               " is not available: the recogniser knows " +
                               engine_.LanguagesText() + " only.");
    return;
  }
  const uint32_t rate = request->sample_rate();
  // Example: 44100 passes, while 7999 and 48001 are refused.
  if (rate < kLowestSampleRate || rate > kHighestSampleRate) {
    std::move(callback).Reject(
        "The sample rate " + std::to_string(rate) + " Hz cannot be recognised: give a rate from " +
        std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) + " Hz.");
    return;
  }
  std::shared_ptr<Session> session;
  std::string too_many;
  {
    kz::rpc::MutexLock lock(mutex_);
    // The size check and the insert happen under one lock, so concurrent Starts cannot both pass
    // and exceed kMaxSessions. The rejection is sent after the lock is released.
    if (sessions_.size() >= kMaxSessions) {
      too_many = "Too many dictation sessions are open (" + std::to_string(kMaxSessions) +
                 " at most): finish or cancel one first.";
    } else {
      // NoSessionText relies on ids never being reused to tell ended sessions from unknown ones.
      const uint64_t id = next_id_++;
      session = std::make_shared<Session>(id, request->owner(), rate);
      sessions_.emplace(id, session);
    }
  }
  if (session == nullptr) {
    std::move(callback).Reject(too_many);
    return;
  }
  // The session is in sessions_ before its recogniser exists, so Feed and Finish calls can be
  // queued behind this task. If opening fails, they find recognizer null and reject.
  dispatch_async(session->queue, [this, session, language, answer = Carry(std::move(callback))] {
    std::string error;
    std::unique_ptr<speech::Recognizer> recognizer;
    // Cancelled is checked twice. The first check skips the model load. The second catches a
    // Cancel that arrives during the load, and a recogniser opened by then is dropped with the
    // local variable on return.
    if (!session->cancelled.load(std::memory_order_acquire)) {
      recognizer = engine_.Open(language, &error);
    }
    if (session->cancelled.load(std::memory_order_acquire)) {
      std::move(*answer).Reject(CancelledText(session->id));
      return;
    }
    if (recognizer == nullptr) {
      // A failed open removes the session here. A cancelled session was already removed by Cancel.
      Forget(session->id, session.get());
      std::move(*answer).Reject(error);
      return;
    }
    session->recognizer = std::move(recognizer);
    // A resampler exists only when the host's rate differs from the engine's. Otherwise the
    // samples go to the recogniser exactly as read.
    if (session->sample_rate != static_cast<uint32_t>(engine_.SampleRate())) {
      session->resampler.emplace(static_cast<int>(session->sample_rate), engine_.SampleRate());
    }
    SpeechSession reply;
    reply.set_session(session->id);
    std::move(*answer).Complete(reply);
  });
}

void SpeechRecognitionServiceImpl::Feed(const SpeechChunk* request,
                                        kz::rpc::Callback<SpeechPartial> callback) {
  const uint64_t id = request->session();
  const size_t bytes = request->pcm().size();
  std::shared_ptr<Session> session;
  std::string refusal;
  {
    kz::rpc::MutexLock lock(mutex_);
    std::shared_ptr<Session> open = OpenSession(id, "and takes no more audio.", &refusal);
    if (open == nullptr) {
      // OpenSession has said why.
    } else if (bytes % 2 != 0) {
      refusal = "The audio chunk holds " + std::to_string(bytes) +
                " bytes, which is not a whole number of 16-bit samples.";
    } else if (bytes > 2 * static_cast<size_t>(open->sample_rate)) {
      refusal = "The audio chunk holds " + std::to_string(bytes) +
                " bytes, more than one second of audio at " + std::to_string(open->sample_rate) +
                " Hz (" + std::to_string(2 * open->sample_rate) +
                " bytes): send it in smaller chunks.";
    } else if (open->bytes_behind.load(std::memory_order_relaxed) + bytes >
               2ull * open->sample_rate * kMaxSecondsBehind) {
      // At 16000 Hz the limit is 2 × 16000 × 10 = 320000 bytes fed and not yet recognised.
      refusal = "Dictation session " + std::to_string(id) + " is more than " +
                std::to_string(kMaxSecondsBehind) +
                " seconds of audio behind: wait for the answers to earlier chunks before sending "
                "more.";
    } else {
      session = std::move(open);
      // Raised under the same lock as the check, so concurrent Feeds on one session cannot both
      // slip under the limit. The chunk's task lowers it again.
      session->bytes_behind.fetch_add(bytes, std::memory_order_relaxed);
    }
  }
  if (session == nullptr) {
    std::move(callback).Reject(refusal);
    return;
  }
  // The chunk's bytes are copied into the task, because the request is gone by the time the task
  // runs.
  dispatch_async(session->queue,
                 [session, pcm = std::string(request->pcm()), answer = Carry(std::move(callback)),
                  level_listener = level_listener_] {
                   // Lowered first, before any early return, so rejected chunks stop counting as
                   // behind.
                   session->bytes_behind.fetch_sub(pcm.size(), std::memory_order_relaxed);
                   if (session->cancelled.load(std::memory_order_acquire)) {
                     std::move(*answer).Reject(CancelledText(session->id));
                     return;
                   }
                   // No recogniser here means Start's task failed to open one, and that task has
                   // already taken the session out of sessions_.
                   if (session->recognizer == nullptr) {
                     std::move(*answer).Reject("Dictation session " + std::to_string(session->id) +
                                               " could not start, so it takes no audio.");
                     return;
                   }
                   ReadSamples(pcm, &session->samples);
                   SpeechPartial partial;
                   // The level is measured on the samples at the host's rate, before any
                   // conversion.
                   partial.set_level(speech::AudioLevel(session->samples));
                   if (level_listener != nullptr) level_listener(partial.level());
                   if (session->resampler) {
                     // converted is cleared for each chunk, so only this chunk's converted samples
                     // are passed to the recogniser.
                     session->converted.clear();
                     session->resampler->Convert(session->samples, &session->converted);
                     session->recognizer->Accept(session->converted);
                   } else {
                     session->recognizer->Accept(session->samples);
                   }
                   partial.set_text(session->recognizer->PartialText());
                   std::move(*answer).Complete(std::move(partial));
                 });
}

void SpeechRecognitionServiceImpl::Finish(const SpeechSession* request,
                                          kz::rpc::Callback<SpeechFinal> callback) {
  const uint64_t id = request->session();
  std::shared_ptr<Session> session;
  std::string refusal;
  {
    kz::rpc::MutexLock lock(mutex_);
    session = OpenSession(id, "already.", &refusal);
    // Marking the session finishing under the lock makes later Feed and Finish calls refuse at
    // once. Chunks already queued still run ahead of this task.
    if (session != nullptr) session->finishing = true;
  }
  if (session == nullptr) {
    std::move(callback).Reject(refusal);
    return;
  }
  dispatch_async(session->queue, [this, session, answer = Carry(std::move(callback))] {
    if (session->cancelled.load(std::memory_order_acquire)) {
      std::move(*answer).Reject(CancelledText(session->id));
      return;
    }
    if (session->recognizer == nullptr) {
      std::move(*answer).Reject("Dictation session " + std::to_string(session->id) +
                                " could not start, so it has no text.");
      return;
    }
    // The resampler's flushed output reaches the recogniser before FinalText is asked for.
    if (session->resampler) {
      session->converted.clear();
      session->resampler->Flush(&session->converted);
      session->recognizer->Accept(session->converted);
    }
    SpeechFinal final_text;
    final_text.set_text(session->recognizer->FinalText());
    // The recogniser goes back to the engine before the answer, so a Start that follows the
    // answer finds it idle.
    session->recognizer.reset();
    Forget(session->id, session.get());
    std::move(*answer).Complete(std::move(final_text));
  });
}

void SpeechRecognitionServiceImpl::Cancel(const SpeechSession* request,
                                          kz::rpc::Callback<google::protobuf::Empty> callback) {
  const uint64_t id = request->session();
  std::shared_ptr<Session> session;
  std::string refusal;
  {
    kz::rpc::MutexLock lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
      refusal = NoSessionText(id);
    } else {
      // The session is moved out and erased under the lock, so it is ended only once. A second
      // Cancel finds it missing, and NoSessionText says it has ended.
      session = std::move(found->second);
      sessions_.erase(found);
    }
  }
  if (session == nullptr) {
    std::move(callback).Reject(refusal);
    return;
  }
  // Cancel answers without waiting; tasks still queued reject themselves when they run.
  CancelSession(session);
  std::move(callback).Complete(google::protobuf::Empty());
}

void SpeechRecognitionServiceImpl::CancelAll(const SpeechOwner* request,
                                             kz::rpc::Callback<SpeechCancelled> callback) {
  std::vector<std::shared_ptr<Session>> owned;
  {
    kz::rpc::MutexLock lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->owner != request->owner()) {
        ++it;
        continue;
      }
      // Sessions are collected under the lock and cancelled after it, because CancelSession needs
      // mutex_ not held.
      owned.push_back(std::move(it->second));
      it = sessions_.erase(it);
    }
  }
  for (const std::shared_ptr<Session>& session : owned) CancelSession(session);
  SpeechCancelled reply;
  // The count includes sessions being finished, since they stay in sessions_ until their Finish
  // task ends.
  reply.set_sessions(static_cast<uint32_t>(owned.size()));
  std::move(callback).Complete(reply);
}
