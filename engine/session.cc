#include "session.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

#include "directives.h"
#include "main_thread.h"
#include "schema_pool.h"

namespace engine {
namespace {

// The answers of the calls in flight, by call id. Most services answer on the calling thread before
// invoke returns; some (speech recognition) answer later from a thread of their own.
struct AnswerSlot {
  int answers = 0;
  bool replied = false;
  std::string payload;
};

struct CallsInFlight {
  std::mutex mutex;
  std::condition_variable answered;
  std::unordered_map<uint64_t, AnswerSlot*> slots;  // Guarded by mutex.
};

CallsInFlight& InFlight() {
  static auto* const calls = new CallsInFlight();
  return *calls;
}

// Call ids are the process's, not a session's: an answer names its call by id alone.
std::atomic<uint64_t> next_call_id{1};

void Record(uint64_t id, bool replied, std::string payload) {
  CallsInFlight& calls = InFlight();
  std::lock_guard lock(calls.mutex);
  auto found = calls.slots.find(id);
  if (found == calls.slots.end()) return;  // an answer after the call was settled
  AnswerSlot& slot = *found->second;
  if (++slot.answers == 1) {
    slot.replied = replied;
    slot.payload = std::move(payload);
  }
  calls.answered.notify_all();
}

void ReplyToSession(uint64_t id, const char* data, size_t len) {
  Record(id, true, std::string(data == nullptr ? "" : data, data == nullptr ? 0 : len));
}

void RejectToSession(uint64_t id, const char* error) {
  Record(id, false, error == nullptr ? "" : error);
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool LooksLikeCall(std::string_view word) {
  const size_t dot = word.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < word.size() &&
         word.find('.', dot + 1) == std::string_view::npos && word[0] >= 'A' && word[0] <= 'Z';
}

}  // namespace

Session::Session(const ClientLibrary& library, std::ostream& out) : library_(library), out_(out) {}

bool Session::Invoke(const std::string& service, const std::string& method,
                     const std::string& request, std::string* answer) {
  CallsInFlight& calls = InFlight();
  const uint64_t id = next_call_id.fetch_add(1, std::memory_order_relaxed);
  AnswerSlot slot;
  {
    std::lock_guard lock(calls.mutex);
    calls.slots.emplace(id, &slot);
  }
  library_.invoke(id, service.c_str(), method.c_str(), request.data(), request.size(),
                  &ReplyToSession, &RejectToSession);
  int answers_by_return;
  {
    std::unique_lock lock(calls.mutex);
    answers_by_return = slot.answers;
    // The library answers every call once; a call it answers later is waited for.
    calls.answered.wait(lock, [&] { return slot.answers > 0; });
    calls.slots.erase(id);
  }
  // What the call queued for the main thread has run before the next line.
  WaitForMainThread();
  if (answers_by_return > 1) {
    *answer = "the library answered " + std::to_string(answers_by_return) +
              " times instead of once before invoke returned";
    return false;
  }
  *answer = std::move(slot.payload);
  return slot.replied;
}

bool Session::Fail(int number, const std::string& message) {
  out_ << "line " << number << ": " << message << "\n";
  return false;
}

bool Session::RunCall(int number, std::string_view target, std::string_view json) {
  const size_t dot = target.find('.');
  const std::string service(target.substr(0, dot));
  const std::string method(target.substr(dot + 1));
  const SchemaPool& schemas = SchemaPool::Get();
  const google::protobuf::MethodDescriptor* found = schemas.FindMethod(service, method);
  if (found == nullptr) {
    return Fail(number, "no method " + std::string(target) +
                            " in the schemas (use 'send' for a call the schemas do not describe)");
  }
  std::string request;
  std::string error;
  if (!schemas.JsonToBinary(found->input_type(), json, &request, &error)) {
    // The parser's message may go on with a picture of the input; its first line says it all.
    return Fail(number, "bad JSON for " + found->input_type()->full_name() + ": " +
                            error.substr(0, error.find('\n')));
  }

  std::string answer;
  const bool replied = Invoke(service, method, request, &answer);
  out_ << target << (json.empty() ? "" : " ") << json << " -> ";
  if (!replied) {
    out_ << "rejected: " << answer << "\n";
    return false;
  }
  std::string printed;
  if (!schemas.BinaryToJson(found->output_type(), answer, &printed, &error)) {
    out_ << "unreadable reply: " << error << "\n";
    return false;
  }
  out_ << printed << "\n";
  return true;
}

bool Session::RunLine(int number, std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return true;
  const size_t space = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
  if (LooksLikeCall(word)) return RunCall(number, word, rest);

  std::string error;
  if (RunDirective(*this, word, rest, &error)) return true;
  // A directive that printed its own failure (a rejected call) leaves the error empty.
  return error.empty() ? false : Fail(number, error);
}

bool Session::Run(std::istream& in, const std::string& prompt) {
  bool all_succeeded = true;
  int number = 0;
  std::string line;
  for (;;) {
    if (!prompt.empty()) {
      out_ << prompt;
      out_.flush();
    }
    if (!std::getline(in, line)) break;
    ++number;
    if (!RunLine(number, line)) all_succeeded = false;
    // What a line printed goes out before the next runs: a reader of a pipe follows the session.
    out_.flush();
  }
  if (!prompt.empty()) out_ << "\n";
  return all_succeeded;
}

}  // namespace engine
