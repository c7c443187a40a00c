// Fuzzes the inbound boundary: the exported `invoke`, with the service name, the method name and
// the request bytes taken from the input, and null pointers where the boundary takes them. Built
// twice: after AppMain (every service registered, on a desktop with one focused application) and,
// with ONDREL_FUZZ_BEFORE_APP_MAIN, before it.
//
// Input: one flags byte, then the service name, a NUL, the method name, a NUL and the request
// bytes (which may hold NULs). A missing part is empty. Flags:
//   0x01 null service   0x02 null method   0x04 null data (the length stays the payload's)
//   0x08 null reply     0x10 null reject
//   0x20 the first answer function to run calls `invoke` again, for Paste, before it returns
//
// Checks: a call with both answer functions is answered exactly once, on the calling thread,
// before `invoke` returns, with the answer the contract gives for it (the texts byte for byte, a
// reply that decodes as the method's response and says what the service does); a call without
// them gets no answer at all. A call made from inside an answer function is answered the same way.
// SpeechRecognitionService answers what reaches it from a session's queue, later and on another
// thread: its calls are answered exactly once, then or later, and a session a Start opened is
// cancelled before the next input.
#include <google/protobuf/empty.pb.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge_methods.h"
#include "fuzz_check.h"
#include "ondrel/kezmora_client.h"
#include "rpc/error_texts.h"
#include "simulated_desktop/desktop.h"
#include "speech_recognition.pb.h"
#include "standin/dispatch_queues.h"
#include "standin/main_queue.h"
#include "standin/privacy.h"

namespace ondrel::fuzz {
namespace {

constexpr uint8_t kNullService = 0x01;
constexpr uint8_t kNullMethod = 0x02;
constexpr uint8_t kNullData = 0x04;
constexpr uint8_t kNullReply = 0x08;
constexpr uint8_t kNullReject = 0x10;
constexpr uint8_t kReenter = 0x20;

constexpr char kEditorBundleId[] = "com.example.editor";
constexpr char kEditorName[] = "Editor";
constexpr char kNoRunningApplication[] = "No running application with bundle ID: ";

#ifdef ONDREL_FUZZ_BEFORE_APP_MAIN
constexpr bool kAppMainRan = false;
#else
constexpr bool kAppMainRan = true;
#endif

struct Answer {
  uint64_t id = 0;
  bool replied = false;
  std::string payload;  // reply bytes or rejection text
  std::thread::id thread;
  bool during_invoke = false;
};

// Answers may come from a speech session's queue while the fuzzer's thread waits for them.
std::mutex answers_mutex;
std::condition_variable answered;
std::vector<Answer> answers;  // Guarded by answers_mutex.
std::atomic<bool> inside_invoke{false};
// The id of the call to make from inside the first answer function; 0: none.
std::atomic<uint64_t> reentrant_id{0};

void Reenter();

void Record(Answer answer) {
  {
    std::lock_guard lock(answers_mutex);
    answers.push_back(std::move(answer));
  }
  answered.notify_all();
}

void RecordReply(uint64_t id, const char* data, size_t len) {
  FUZZ_CHECK(len == 0 || data != nullptr, "reply with bytes announced but no pointer");
  Record({id, true, std::string(data == nullptr ? "" : data, len), std::this_thread::get_id(),
          inside_invoke.load()});
  Reenter();
}

void RecordReject(uint64_t id, const char* error) {
  FUZZ_CHECK(error != nullptr, "the library rejected with a null text");
  Record({id, false, error, std::this_thread::get_id(), inside_invoke.load()});
  Reenter();
}

// The host may call into the library from inside an answer function: nothing of the library is
// locked then.
void Reenter() {
  const uint64_t id = reentrant_id.exchange(0);
  if (id == 0) return;
  ::invoke(id, "AutomationService", "Paste", nullptr, 0, &RecordReply, &RecordReject);
}

std::vector<Answer> AnswersFor(uint64_t id) {
  std::lock_guard lock(answers_mutex);
  std::vector<Answer> matching;
  for (const Answer& answer : answers) {
    if (answer.id == id) matching.push_back(answer);
  }
  return matching;
}

// Waits until `count` answers have come in all.
void WaitForAnswers(size_t count) {
  std::unique_lock lock(answers_mutex);
  answered.wait(lock, [&] { return answers.size() >= count; });
}

constexpr char kSpeechService[] = "SpeechRecognitionService";

// The speech service's methods, with their request and response types.
struct SpeechMethod {
  const char* method;
  const google::protobuf::Message* request;
  const google::protobuf::Message* response;
};
const SpeechMethod kSpeechMethods[] = {
    {"Start", &SpeechStartRequest::default_instance(), &SpeechSession::default_instance()},
    {"Feed", &SpeechChunk::default_instance(), &SpeechPartial::default_instance()},
    {"Finish", &SpeechSession::default_instance(), &SpeechFinal::default_instance()},
    {"Cancel", &SpeechSession::default_instance(), &google::protobuf::Empty::default_instance()},
    {"CancelAll", &SpeechOwner::default_instance(), &SpeechCancelled::default_instance()},
};

const SpeechMethod* FindSpeechMethod(const char* service, const char* method) {
  if (service == nullptr || method == nullptr || std::strcmp(service, kSpeechService) != 0) {
    return nullptr;
  }
  for (const SpeechMethod& candidate : kSpeechMethods) {
    if (std::strcmp(candidate.method, method) == 0) return &candidate;
  }
  return nullptr;
}

// Ends the session a successful Start opened, so that no input leaves one behind for the next.
void CancelStartedSession(const std::string& reply_bytes) {
  SpeechSession session;
  FUZZ_CHECK(session.ParseFromString(reply_bytes), "Start's reply does not decode");
  const std::string request = session.SerializeAsString();
  const uint64_t cancel_id = uint64_t{1} << 62 | session.session();
  size_t before;
  {
    std::lock_guard lock(answers_mutex);
    before = answers.size();
  }
  ::invoke(cancel_id, kSpeechService, "Cancel", request.data(), request.size(), &RecordReply,
           &RecordReject);
  WaitForAnswers(before + 1);
  const std::vector<Answer> cancelled = AnswersFor(cancel_id);
  FUZZ_CHECK(cancelled.size() == 1 && cancelled.front().replied, "a started session not cancelled");
  // Its recogniser is back with the engine before the next input.
  standin::WaitForIdleDispatchQueues();
}

// A NUL-terminated copy in a block of exactly its size, so that reading past the end is caught.
std::unique_ptr<char[]> ExactCString(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Splits off the text before the next NUL; without one, the rest of the input.
std::string_view TakeName(std::string_view& rest) {
  const size_t end = rest.find('\0');
  std::string_view name = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return name;
}

// What the reply of `method` to `request_bytes` must say on the desktop the fuzzer arranges.
void CheckReplyContent(const BridgeMethod& method, std::string_view request_bytes,
                       const std::string& reply_bytes, pid_t editor) {
  std::unique_ptr<google::protobuf::Message> response(method.response->New());
  FUZZ_CHECK(response->ParseFromString(reply_bytes), "reply does not decode as the response type");
  const std::string_view name = method.method;
  if (name == "Paste" || name == "Show" || name == "Hide") {
    FUZZ_CHECK(reply_bytes.empty(), "an empty response encodes to no bytes");
  } else if (name == "SnapshotFrontmostApp") {
    const auto& snapshot = static_cast<const AppSnapshot&>(*response);
    FUZZ_CHECK(snapshot.bundle_id() == kEditorBundleId && snapshot.app_name() == kEditorName &&
                   snapshot.process_id() == editor,
               "snapshot is not the frontmost application");
  } else if (name == "RestoreFrontmostApp") {
    AppSnapshot request;
    FUZZ_CHECK(request.ParseFromArray(request_bytes.data(), static_cast<int>(request_bytes.size())),
               "request that reached the service does not decode");
    const auto& result = static_cast<const RestoreResult&>(*response);
    if (request.bundle_id() == kEditorBundleId) {
      FUZZ_CHECK(result.success() && result.error().empty(), "running application not restored");
    } else {
      FUZZ_CHECK(!result.success() && result.error() == kNoRunningApplication + request.bundle_id(),
                 "restore of an application that does not run");
    }
  }
}

void RunOne(const uint8_t* bytes, size_t size) {
  static uint64_t next_id = 0x1000;
  const uint64_t id = ++next_id;
  const uint8_t flags = size == 0 ? 0 : bytes[0];
  std::string_view rest =
      size == 0 ? std::string_view()
                : std::string_view(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::string_view service_text = TakeName(rest);
  const std::string_view method_text = TakeName(rest);
  const std::string_view payload = rest;

  std::unique_ptr<char[]> service = ExactCString(service_text);
  std::unique_ptr<char[]> method = ExactCString(method_text);
  auto data = std::make_unique<char[]>(payload.size());
  if (!payload.empty()) std::memcpy(data.get(), payload.data(), payload.size());

  const char* service_arg = flags & kNullService ? nullptr : service.get();
  const char* method_arg = flags & kNullMethod ? nullptr : method.get();
  const char* data_arg = flags & kNullData ? nullptr : data.get();
  ReplyFn reply = flags & kNullReply ? nullptr : &RecordReply;
  RejectFn reject = flags & kNullReject ? nullptr : &RecordReject;

  simulated_desktop::ResetDesktop();
  // Trusted for accessibility, so Paste posts its keystroke and replies.
  standin::SetPermissionState(standin::Permission::kAccessibility,
                              standin::PermissionState::kGranted);
  const pid_t editor = simulated_desktop::LaunchApplication({kEditorBundleId, kEditorName});
  simulated_desktop::FocusApplication(editor);

  // The answer the contract gives, worked out before the call.
  const BridgeMethod* target = FindBridgeMethod(service_arg, method_arg);
  std::optional<std::string> expected_rejection;
  const bool speech =
      kAppMainRan && service_arg != nullptr && std::strcmp(service_arg, kSpeechService) == 0;
  const SpeechMethod* speech_target = FindSpeechMethod(service_arg, method_arg);
  if (speech) {
    if (speech_target == nullptr) {
      expected_rejection = kz::rpc::kMethodNotFound;
    } else if (!payload.empty()) {
      std::unique_ptr<google::protobuf::Message> request(speech_target->request->New());
      if (data_arg == nullptr ||
          !request->ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
        expected_rejection = kz::rpc::kRequestParseFailed;
      }
    }
  } else if (!kAppMainRan || !IsServedService(service_arg)) {
    expected_rejection = kz::rpc::kServiceNotFound;
  } else if (target == nullptr) {
    expected_rejection = kz::rpc::kMethodNotFound;
  } else if (!payload.empty()) {
    std::unique_ptr<google::protobuf::Message> request(target->request->New());
    if (data_arg == nullptr ||
        !request->ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
      expected_rejection = kz::rpc::kRequestParseFailed;
    }
  }

  {
    std::lock_guard lock(answers_mutex);
    answers.clear();
  }
  const uint64_t nested_id = id | uint64_t{1} << 63;
  reentrant_id = flags & kReenter ? nested_id : 0;
  inside_invoke = true;
  ::invoke(id, service_arg, method_arg, data_arg, payload.size(), reply, reject);
  inside_invoke = false;
  if (kAppMainRan) standin::DrainMainQueue();

  if (reply == nullptr || reject == nullptr) {
    FUZZ_CHECK(AnswersFor(id).empty() && AnswersFor(nested_id).empty(),
               "a call without both answer functions was answered");
    return;
  }
  if (speech) {
    // The answer (and the call made from inside its answer function) may come later.
    WaitForAnswers(flags & kReenter ? 2 : 1);
    if (kAppMainRan) standin::DrainMainQueue();
  }
  if (flags & kReenter) {
    FUZZ_CHECK(reentrant_id == 0, "no answer function ran");
    const std::vector<Answer> nested = AnswersFor(nested_id);
    FUZZ_CHECK(nested.size() == 1, "a call from inside an answer function not answered once");
    FUZZ_CHECK(kAppMainRan
                   ? nested.front().replied && nested.front().payload.empty()
                   : !nested.front().replied && nested.front().payload == kz::rpc::kServiceNotFound,
               "wrong answer to a call from inside an answer function");
  }
  const std::vector<Answer> own = AnswersFor(id);
  size_t all_answers;
  {
    std::lock_guard lock(answers_mutex);
    all_answers = answers.size();
  }
  FUZZ_CHECK(own.size() == 1 && own.size() + (flags & kReenter ? 1 : 0) == all_answers,
             "not answered exactly once");
  const Answer& answer = own.front();
  if (expected_rejection) {
    FUZZ_CHECK(answer.during_invoke, "answered after invoke returned");
    FUZZ_CHECK(answer.thread == std::this_thread::get_id(), "answered on another thread");
    FUZZ_CHECK(!answer.replied && answer.payload == *expected_rejection, "wrong rejection");
    return;
  }
  if (speech) {
    // Any request the schema takes may be refused by the service for what it says (no such
    // session, a rate it cannot take): with a sentence, never an empty one.
    if (!answer.replied) {
      FUZZ_CHECK(!answer.payload.empty(), "the speech service refused without a reason");
      return;
    }
    std::unique_ptr<google::protobuf::Message> response(speech_target->response->New());
    FUZZ_CHECK(response->ParseFromString(answer.payload),
               "reply does not decode as the response type");
    if (std::strcmp(speech_target->method, "Start") == 0) CancelStartedSession(answer.payload);
    return;
  }
  FUZZ_CHECK(answer.during_invoke, "answered after invoke returned");
  FUZZ_CHECK(answer.thread == std::this_thread::get_id(), "answered on another thread");
  FUZZ_CHECK(answer.replied, "a served call with a valid request was rejected");
  CheckReplyContent(*target, payload, answer.payload, editor);
}

}  // namespace
}  // namespace ondrel::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  ondrel::fuzz::SilenceProtobufLogs();
  if (ondrel::fuzz::kAppMainRan) AppMain();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ondrel::fuzz::RunOne(data, size);
  return 0;
}
