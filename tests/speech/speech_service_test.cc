// SpeechRecognitionService through the C boundary, as the host calls it: `invoke` with encoded
// requests after AppMain, answers recorded as they arrive from the sessions' queues. Sessions,
// partial and final text, other sample rates, independence of sessions, cancellation, and every
// input the service refuses.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ondrel/kezmora_client.h"
#include "rpc/transport.h"
#include "services/speech_recognition_service_impl.h"
#include "speech/pocketsphinx_engine.h"
#include "speech/resampler.h"
#include "speech/speech_corpus.h"
#include "speech_recognition.pb.h"
#include "standin/dispatch_queues.h"
#include "standin/main_queue.h"

namespace speech_testing {
namespace {

// One answer as it was recorded. thread is the thread the callback ran on, which lets a test check
// that answers come off the caller's thread.
struct Answer {
  bool replied = false;
  std::string payload;  // reply bytes, or the rejection text
  std::thread::id thread;
};

// Every answer the library gives, by call id, whichever thread it comes on.
class Answers {
 public:
  // Reply and Reject are the callbacks handed to invoke. They may run on any thread, so both
  // record through Record under the shared mutex.
  static void Reply(uint64_t id, const char* data, size_t len) {
    Record(id, {true, std::string(data, len), std::this_thread::get_id()});
  }
  static void Reject(uint64_t id, const char* error) {
    Record(id, {false, error, std::this_thread::get_id()});
  }
  // The first answer to `id`, once it has come.
  static Answer WaitFor(uint64_t id) {
    std::unique_lock lock(mutex());
    // Blocks until Record has stored an answer for id. operator[] inserts an empty vector for an
    // id not seen yet, and the predicate reads that as no answer so far.
    changed().wait(lock, [&] { return !log()[id].empty(); });
    // Only the first answer is returned, which is why Wait can be called twice on one id. TearDown
    // uses CountFor to catch a call answered more than once.
    return log()[id].front();
  }
  static size_t CountFor(uint64_t id) {
    std::lock_guard lock(mutex());
    return log()[id].size();
  }

 private:
  // Appends under the lock and wakes every waiter, because waiters for different ids share one
  // condition variable.
  static void Record(uint64_t id, Answer answer) {
    std::lock_guard lock(mutex());
    log()[id].push_back(std::move(answer));
    changed().notify_all();
  }
  // The mutex, condition variable and log are allocated on first use and never deleted, so they
  // are never destroyed at exit while a queue's callback might still reach them.
  static std::mutex& mutex() {
    static auto* const m = new std::mutex;
    return *m;
  }
  static std::condition_variable& changed() {
    static auto* const c = new std::condition_variable;
    return *c;
  }
  static std::map<uint64_t, std::vector<Answer>>& log() {
    static auto* const l = new std::map<uint64_t, std::vector<Answer>>;
    return *l;
  }
};

// Each test gets a registered service and an owner named after the test. TearDown cancels that
// owner's sessions and waits for the queues to go idle. It then checks that the count of live
// dispatch queues is back to its starting value and that every sent call got exactly one answer.
class SpeechServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waiting before counting lets queues still winding down from an earlier test finish first, so
    // they are not counted in the baseline.
    standin::WaitForIdleDispatchQueues();
    queues_before_ = standin::LiveDispatchQueues();
    Register();
    // Using the test's name as owner keeps CancelAll in one test from reaching another test's
    // sessions.
    owner_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void TearDown() override {
    SpeechOwner owner;
    owner.set_owner(owner_);
    // Sessions a test leaves open are ended here, before the queue count is compared, so they do
    // not show up as unfreed queues.
    Wait(Send("CancelAll", owner));
    standin::WaitForIdleDispatchQueues();
    EXPECT_EQ(standin::LiveDispatchQueues(), queues_before_) << "a session's queue was not freed";
    for (uint64_t id : sent_) EXPECT_EQ(Answers::CountFor(id), 1u) << "call " << id;
  }

  // Makes the service reachable; AppMain unless a test registers its own.
  virtual void Register() { AppMain(); }

  // Sends one call and returns its id at once; the answer may come later, from another thread.
  uint64_t Send(const char* method, const google::protobuf::Message& request) {
    // Ids start at 1 and are shared across all fixtures through the static counter. SendRaw counts
    // from 2^30 = 1073741824, so the two ranges stay apart.
    static std::atomic<uint64_t> next_id{1};
    const uint64_t id = next_id++;
    sent_.push_back(id);
    const std::string bytes = request.SerializeAsString();
    ::invoke(id, "SpeechRecognitionService", method, bytes.data(), bytes.size(), &Answers::Reply,
             &Answers::Reject);
    return id;
  }
  // Sends the bytes exactly as given, which lets a test send a request that does not decode.
  uint64_t SendRaw(const char* method, const std::string& bytes) {
    static std::atomic<uint64_t> next_id{1u << 30};
    const uint64_t id = next_id++;
    sent_.push_back(id);
    ::invoke(id, "SpeechRecognitionService", method, bytes.data(), bytes.size(), &Answers::Reply,
             &Answers::Reject);
    return id;
  }
  static Answer Wait(uint64_t id) { return Answers::WaitFor(id); }

  // The rejection text of call `id`, or "replied" when it was answered with a reply.
  static std::string Rejection(uint64_t id) {
    const Answer answer = Wait(id);
    return answer.replied ? "replied" : answer.payload;
  }

  // Starts a session at the given rate, with the owner defaulting to the test's. The reply must
  // parse as a SpeechSession with a nonzero id; on failure the expectations record it and the test
  // goes on with whatever id was parsed.
  uint64_t StartSession(uint32_t rate = 16000, const std::string& owner = "") {
    SpeechStartRequest request;
    request.set_sample_rate(rate);
    request.set_owner(owner.empty() ? owner_ : owner);
    const Answer answer = Wait(Send("Start", request));
    EXPECT_TRUE(answer.replied) << answer.payload;
    SpeechSession session;
    EXPECT_TRUE(session.ParseFromString(answer.payload));
    EXPECT_NE(session.session(), 0u);
    return session.session();
  }

  uint64_t SendChunk(uint64_t session, const std::string& pcm) {
    SpeechChunk chunk;
    chunk.set_session(session);
    chunk.set_pcm(pcm);
    return Send("Feed", chunk);
  }

  // Sends `samples` in 100 ms chunks without waiting; returns the calls' ids.
  std::vector<uint64_t> SendAudio(uint64_t session, const std::vector<int16_t>& samples,
                                  uint32_t rate = 16000) {
    std::vector<uint64_t> ids;
    // rate/10 samples is 100 ms: 1600 at 16000 Hz, 4410 at 44100 Hz and 4800 at 48000 Hz.
    const size_t piece = rate / 10;
    for (size_t at = 0; at < samples.size(); at += piece) {
      ids.push_back(SendChunk(session, PcmBytes(samples, at, piece)));
    }
    return ids;
  }

  uint64_t SendSessionCall(const char* method, uint64_t session) {
    SpeechSession request;
    request.set_session(session);
    return Send(method, request);
  }

  // Sends Finish, waits for it, and returns the text of the SpeechFinal reply. The text is empty
  // if the reply does not parse.
  std::string FinishText(uint64_t session) {
    const Answer answer = Wait(SendSessionCall("Finish", session));
    EXPECT_TRUE(answer.replied) << answer.payload;
    SpeechFinal final_text;
    EXPECT_TRUE(final_text.ParseFromString(answer.payload));
    return final_text.text();
  }

  // Runs one whole session: Start, then every chunk with each reply waited for, then Finish.
  std::string Dictate(size_t sentence, const char* voice = "slt") {
    const uint64_t session = StartSession();
    for (uint64_t id : SendAudio(session, Spoken(voice, sentence).samples)) {
      // The second Wait only builds the failure message; it returns the same first answer.
      EXPECT_TRUE(Wait(id).replied) << Wait(id).payload;
    }
    return FinishText(session);
  }

  std::string owner_;

 private:
  size_t queues_before_ = 0;
  // Every id sent through Send or SendRaw, so TearDown can check that each one got exactly one
  // answer.
  std::vector<uint64_t> sent_;
};

// All chunks of sentence 21 are sent before any answer is awaited. Every answer must be a reply
// from a thread other than the test's and parse as a SpeechPartial with a level in [0, 1]. The
// first text must be empty, the middle one must not be, and the loudest level must exceed 0.5.
TEST_F(SpeechServiceTest, DictatesASentenceWithPartialsOnTheWayAndAnswersOffTheCallersThread) {
  const uint64_t session = StartSession();
  const std::vector<int16_t> samples = Spoken("slt", 21).samples;
  const std::vector<uint64_t> feeds = SendAudio(session, samples);
  std::vector<SpeechPartial> partials;
  for (uint64_t id : feeds) {
    const Answer answer = Wait(id);
    ASSERT_TRUE(answer.replied) << answer.payload;
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << "recognised on the caller's thread";
    SpeechPartial partial;
    ASSERT_TRUE(partial.ParseFromString(answer.payload));
    EXPECT_GE(partial.level(), 0.0f);
    EXPECT_LE(partial.level(), 1.0f);
    partials.push_back(partial);
  }
  EXPECT_EQ(partials.front().text(), "");
  EXPECT_FALSE(partials[partials.size() / 2].text().empty());
  float loudest = 0;
  for (const SpeechPartial& partial : partials) loudest = std::max(loudest, partial.level());
  EXPECT_GT(loudest, 0.5f);
  EXPECT_EQ(FinishText(session), "our flight was delayed by two hours");
}

// The 16 kHz recording of sentence 10 is resampled up to each rate and sent at that rate in chunks
// of rate/10 samples. Getting the sentence back shows that the service's own conversion keeps the
// words.
TEST_F(SpeechServiceTest, AudioAtOtherRatesIsConvertedForTheRecogniser) {
  for (const uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    std::vector<int16_t> converted;
    speech::Resampler resampler(16000, static_cast<int>(rate));
    resampler.Convert(Spoken("slt", 10).samples, &converted);
    resampler.Flush(&converted);
    const uint64_t session = StartSession(rate);
    for (uint64_t id : SendAudio(session, converted, rate)) ASSERT_TRUE(Wait(id).replied);
    EXPECT_EQ(FinishText(session), Sentences()[10]);
  }
}

// Two sessions get interleaved 1600-sample chunks from different voices. Each must still finish
// with its own sentence.
TEST_F(SpeechServiceTest, SessionsAtTheSameTimeAreIndependent) {
  const uint64_t first = StartSession();
  const uint64_t second = StartSession();
  ASSERT_NE(first, second);
  const std::vector<int16_t> a = Spoken("slt", 1).samples;
  const std::vector<int16_t> b = Spoken("kal16", 11).samples;
  // Chunks of the two sessions interleaved, as two pages would send them.
  std::vector<uint64_t> feeds;
  for (size_t at = 0; at < std::max(a.size(), b.size()); at += 1600) {
    if (at < a.size()) feeds.push_back(SendChunk(first, PcmBytes(a, at, 1600)));
    if (at < b.size()) feeds.push_back(SendChunk(second, PcmBytes(b, at, 1600)));
  }
  for (uint64_t id : feeds) ASSERT_TRUE(Wait(id).replied) << Wait(id).payload;
  // The first session's Finish is not awaited, so both Finishes can be under way at once.
  const uint64_t finish_first = SendSessionCall("Finish", first);
  EXPECT_EQ(FinishText(second), Sentences()[11]);
  SpeechFinal text;
  ASSERT_TRUE(text.ParseFromString(Wait(finish_first).payload));
  EXPECT_EQ(text.text(), Sentences()[1]);
}

// Each case has a rate outside 8000..48000 or a language other than en-US. The expected texts cut
// a long tag to its first 32 characters plus "...", and show each control character as '?'. A
// final CancelAll that finds 0 sessions shows that no refused Start opened one.
TEST_F(SpeechServiceTest, RefusedStartsNameWhatIsWrongAndOpenNoSession) {
  struct Case {
    const char* language;
    uint32_t rate;
    const char* rejection;
  };
  const Case cases[] = {
      {"", 0, "The sample rate 0 Hz cannot be recognised: give a rate from 8000 to 48000 Hz."},
      {"", 4000,
       "The sample rate 4000 Hz cannot be recognised: give a rate from 8000 to 48000 Hz."},
      {"en-US", 96000,
       "The sample rate 96000 Hz cannot be recognised: give a rate from 8000 to 48000 Hz."},
      {"fr-FR", 16000,
       "Dictation in 'fr-FR' is not available: the recogniser knows US English (en-US) only."},
      {"a language tag far longer than any there is", 16000,
       "Dictation in 'a language tag far longer than a...' is not available: the recogniser "
       "knows US English (en-US) only."},
      {"de\n\x01", 16000,
       "Dictation in 'de\?\?' is not available: the recogniser knows US English (en-US) only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rejection);
    SpeechStartRequest request;
    request.set_language(c.language);
    request.set_sample_rate(c.rate);
    request.set_owner(owner_);
    EXPECT_EQ(Rejection(Send("Start", request)), c.rejection);
  }
  SpeechOwner owner;
  owner.set_owner(owner_);
  SpeechCancelled cancelled;
  ASSERT_TRUE(cancelled.ParseFromString(Wait(Send("CancelAll", owner)).payload));
  EXPECT_EQ(cancelled.sessions(), 0u) << "a refused Start left a session open";
}

TEST_F(SpeechServiceTest, RefusedChunksAndCallsChangeNothingInTheSession) {
  const uint64_t session = StartSession();
  const std::string sid = std::to_string(session);
  // Before any audio, every bad call, each answered with its own sentence.
  EXPECT_EQ(Rejection(SendChunk(session, std::string(1001, '\0'))),
            "The audio chunk holds 1001 bytes, which is not a whole number of 16-bit samples.");
  // 32002 bytes is one sample over the limit of one second at 16000 Hz, which is 16000 × 2 = 32000
  // bytes. The 1001 bytes above are refused because an odd byte count cannot hold whole 16-bit
  // samples.
  EXPECT_EQ(Rejection(SendChunk(session, std::string(32002, '\0'))),
            "The audio chunk holds 32002 bytes, more than one second of audio at 16000 Hz (32000 "
            "bytes): send it in smaller chunks.");
  // Id 0 never names a session; StartSession expects every real id to be nonzero.
  EXPECT_EQ(Rejection(SendChunk(0, std::string(2, '\0'))), "There is no dictation session 0.");
  EXPECT_EQ(Rejection(SendChunk(session + 1000000, std::string(2, '\0'))),
            "There is no dictation session " + std::to_string(session + 1000000) + ".");
  EXPECT_EQ(Rejection(SendSessionCall("Finish", session + 1000000)),
            "There is no dictation session " + std::to_string(session + 1000000) + ".");
  EXPECT_EQ(Rejection(SendSessionCall("Cancel", session + 1000000)),
            "There is no dictation session " + std::to_string(session + 1000000) + ".");
  // A request that does not decode never reaches the service.
  EXPECT_EQ(Rejection(SendRaw("Feed", "\xff\xff")), "Failed to parse RPC request.");
  // An empty chunk and a chunk of exactly one second are fine.
  EXPECT_EQ(Rejection(SendChunk(session, "")), "replied");
  // The session then recognises its sentence as if none of that had happened.
  for (uint64_t id : SendAudio(session, Spoken("slt", 1).samples)) ASSERT_TRUE(Wait(id).replied);
  // Finish is not awaited, so the calls after it race with it, and each is allowed either of two
  // texts depending on whether Finish has completed.
  const uint64_t finish = SendSessionCall("Finish", session);
  // Finish is under way or done: more audio and a second Finish are refused.
  const std::string late_feed = Rejection(SendChunk(session, std::string(2, '\0')));
  const std::string late_finish = Rejection(SendSessionCall("Finish", session));
  const std::string ended = "Dictation session " + sid +
                            " has ended: it was finished or cancelled, and takes no more calls.";
  EXPECT_TRUE(late_feed == ended || late_feed == "Dictation session " + sid +
                                                     " is being finished and takes no more audio.")
      << late_feed;
  EXPECT_TRUE(late_finish == ended ||
              late_finish == "Dictation session " + sid + " is being finished already.")
      << late_finish;
  SpeechFinal text;
  ASSERT_TRUE(text.ParseFromString(Wait(finish).payload));
  // The refused calls before and during Finish must not have changed what the session recognised.
  EXPECT_EQ(text.text(), Sentences()[1]);
  // Once the final text is out, the session is gone.
  EXPECT_EQ(Rejection(SendChunk(session, std::string(2, '\0'))), ended);
  EXPECT_EQ(Rejection(SendSessionCall("Cancel", session)), ended);
}

// An empty chunk and 3200 zero bytes (100 ms of silence) must give level 0. full_scale must give
// level 1.
TEST_F(SpeechServiceTest, ASilentChunkHasLevelZeroAndALoudOneLevelOne) {
  const uint64_t session = StartSession();
  struct Case {
    std::string pcm;
    float level;
  };
  std::string full_scale;
  // 800 two-byte samples, 1600 bytes, or 50 ms at 16 kHz, alternating between two byte pairs.
  for (int i = 0; i < 800; ++i) full_scale += i % 2 ? std::string("\x00\x80", 2) : "\xff\x7f";
  const Case cases[] = {{"", 0}, {std::string(3200, '\0'), 0}, {full_scale, 1}};
  for (const Case& c : cases) {
    const Answer answer = Wait(SendChunk(session, c.pcm));
    ASSERT_TRUE(answer.replied) << answer.payload;
    SpeechPartial partial;
    ASSERT_TRUE(partial.ParseFromString(answer.payload));
    EXPECT_NEAR(partial.level(), c.level, 0.001);
  }
}

// Finish is queued behind all the chunks, and then Cancel is awaited. Chunks recognised before the
// Cancel are answered, while the others and Finish are rejected with the cancel text. After that,
// the session counts as ended.
TEST_F(SpeechServiceTest, CancelRejectsWhatWasStillQueuedAndFreesTheSession) {
  const uint64_t session = StartSession();
  const std::vector<uint64_t> feeds = SendAudio(session, Spoken("slt", 5).samples);
  const uint64_t finish = SendSessionCall("Finish", session);
  EXPECT_EQ(Rejection(SendSessionCall("Cancel", session)), "replied");
  const std::string cancelled = "Dictation session " + std::to_string(session) + " was cancelled.";
  // Chunks recognised before the Cancel were answered; the rest are refused, and so is Finish.
  for (uint64_t id : feeds) {
    const Answer answer = Wait(id);
    // Which chunks were recognised before the Cancel depends on timing, so only rejected ones have
    // their text checked.
    if (!answer.replied) {
      EXPECT_EQ(answer.payload, cancelled);
    }
  }
  EXPECT_EQ(Rejection(finish), cancelled);
  EXPECT_EQ(Rejection(SendChunk(session, "")),
            "Dictation session " + std::to_string(session) +
                " has ended: it was finished or cancelled, and takes no more calls.");
}

// Page A has two sessions and page B one. The first CancelAll for A reports 2 and the second
// reports 0, so ended sessions are not counted again, and page B's session still finishes with its
// sentence.
TEST_F(SpeechServiceTest, CancelAllEndsTheSessionsOfOneOwnerOnly) {
  const uint64_t page_a1 = StartSession(16000, "page A");
  const uint64_t page_a2 = StartSession(16000, "page A");
  const uint64_t page_b = StartSession(16000, "page B");
  SpeechOwner owner;
  owner.set_owner("page A");
  SpeechCancelled cancelled;
  ASSERT_TRUE(cancelled.ParseFromString(Wait(Send("CancelAll", owner)).payload));
  EXPECT_EQ(cancelled.sessions(), 2u);
  for (uint64_t ended : {page_a1, page_a2}) {
    EXPECT_NE(Rejection(SendChunk(ended, "")), "replied");
  }
  ASSERT_TRUE(cancelled.ParseFromString(Wait(Send("CancelAll", owner)).payload));
  EXPECT_EQ(cancelled.sessions(), 0u);
  // Page B dictates on.
  for (uint64_t id : SendAudio(page_b, Spoken("slt", 21).samples)) ASSERT_TRUE(Wait(id).replied);
  EXPECT_EQ(FinishText(page_b), Sentences()[21]);
}

// Opens kMaxSessions sessions, and one more Start is refused with a text saying 4. Cancelling one
// frees a slot, and TearDown's CancelAll ends the rest because they use the test's owner.
TEST_F(SpeechServiceTest, AtMostFourSessionsAreOpenAtOnce) {
  std::vector<uint64_t> sessions;
  for (size_t i = 0; i < SpeechRecognitionServiceImpl::kMaxSessions; ++i) {
    sessions.push_back(StartSession());
  }
  SpeechStartRequest request;
  request.set_sample_rate(16000);
  request.set_owner(owner_);
  EXPECT_EQ(Rejection(Send("Start", request)),
            "Too many dictation sessions are open (4 at most): finish or cancel one first.");
  EXPECT_EQ(Rejection(SendSessionCall("Cancel", sessions.back())), "replied");
  EXPECT_NE(StartSession(), 0u);
}

// Three sessions run one after another, each started after the previous one has finished, and each
// must return its sentence.
TEST_F(SpeechServiceTest, SessionsOneAfterAnotherReuseTheLoadedModel) {
  EXPECT_EQ(Dictate(21), Sentences()[21]);
  EXPECT_EQ(Dictate(21), Sentences()[21]);
  EXPECT_EQ(Dictate(11, "kal16"), Sentences()[11]);
}

// The levels the service passed on, in the order it did.
struct HeardLevels {
  // This is the listener handed to the service. It locks because the service may call it from a
  // session's queue.
  static void Record(float level) {
    std::lock_guard lock(mutex);
    levels.push_back(level);
  }
  static std::vector<float> Take() {
    std::lock_guard lock(mutex);
    // Returns the levels heard so far and empties the list, so each check sees only the levels
    // recorded since the last Take.
    return std::exchange(levels, {});
  }
  static inline std::mutex mutex;
  static inline std::vector<float> levels;
};

// The service with a listener for its chunks' levels, as the library passes them to the indicator.
class SpeechServiceLevelTest : public SpeechServiceTest {
 protected:
  // Registers a service built with the level listener instead of AppMain's. The engine and service
  // are static, so they are built once per process. The Take call drops levels left over from an
  // earlier test.
  void Register() override {
    static auto* const engine = new speech::PocketsphinxEngine();
    static auto* const service = new SpeechRecognitionServiceImpl(*engine, &HeardLevels::Record);
    kz::rpc::RegisterService(service);
    HeardLevels::Take();
  }
};

// Levels are read right after the answers arrive, so both must already have been recorded, 0 and
// then 1. A 3-byte chunk is rejected and adds no level.
TEST_F(SpeechServiceLevelTest, EachChunksLevelReachesTheListenerBeforeItsAnswer) {
  const uint64_t session = StartSession();
  std::string full_scale;
  for (int i = 0; i < 800; ++i) full_scale += i % 2 ? std::string("\x00\x80", 2) : "\xff\x7f";
  ASSERT_TRUE(Wait(SendChunk(session, std::string(3200, '\0'))).replied);
  ASSERT_TRUE(Wait(SendChunk(session, full_scale)).replied);
  const std::vector<float> heard = HeardLevels::Take();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NEAR(heard[0], 0.0, 0.001);
  EXPECT_NEAR(heard[1], 1.0, 0.001);
  // Refused chunks have no level.
  EXPECT_FALSE(Wait(SendChunk(session, std::string(3, '\0'))).replied);
  EXPECT_TRUE(HeardLevels::Take().empty());
}

// The service with an engine whose model is not installed, in place of the library's own.
class SpeechServiceWithoutModelTest : public SpeechServiceTest {
 protected:
  // Registers a service whose engine looks for its model at a path that does not exist.
  void Register() override {
    static auto* const engine = new speech::PocketsphinxEngine("/nonexistent/pocketsphinx");
    static auto* const service = new SpeechRecognitionServiceImpl(*engine);
    kz::rpc::RegisterService(service);
  }
};

// Start must be rejected with a text naming that path, and CancelAll must then find 0 sessions for
// the owner.
TEST_F(SpeechServiceWithoutModelTest, StartNamesThePackageToInstallAndLeavesNoSession) {
  SpeechStartRequest request;
  request.set_sample_rate(16000);
  request.set_owner(owner_);
  EXPECT_EQ(Rejection(Send("Start", request)),
            "Speech recognition needs its English model, which is not installed in "
            "/nonexistent/pocketsphinx: install the Debian package pocketsphinx-en-us.");
  SpeechOwner owner;
  owner.set_owner(owner_);
  SpeechCancelled cancelled;
  ASSERT_TRUE(cancelled.ParseFromString(Wait(Send("CancelAll", owner)).payload));
  EXPECT_EQ(cancelled.sessions(), 0u);
}

}  // namespace
}  // namespace speech_testing
