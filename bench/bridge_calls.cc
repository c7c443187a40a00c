/*
 * Performs one call of each benchmark kind through the bridge, and the same work done by hand.
 * PrepareBridge registers three services that complete at once, installs AnsweringHost as the
 * host's call-out and builds the request bytes once; the bridge calls rely on it. Inbound calls go
 * through `invoke`, with Sink taking replies and FailOnReject aborting on a rejection. The floors
 * redo that work directly: FloorCall parses bytes into a stack message and makes one virtual call,
 * and OutgoingFloorEmpty calls the host through a pointer and hands its reply to the waiting
 * callback through a thread_local pointer.
 */
#include "bridge_calls.h"

#include <google/protobuf/empty.pb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "answer_sinks.h"
#include "clipboard.rpc.h"
#include "frontmost_app.rpc.h"
#include "ondrel/kezmora_client.h"
#include "opaque.h"
#include "recording_overlay.rpc.h"
#include "rpc/result.h"
#include "rpc/transport.h"

namespace ondrel::bench {
namespace {

using google::protobuf::Empty;
using kz::rpc::Callback;
using kz::rpc::Result;

// ---- Services and the host's functions ----

class BenchAutomationService final : public AutomationService {
 public:
  void Paste(const Empty* /*request*/, Callback<Empty> callback) override {
    std::move(callback).Complete(Empty());
  }
};

class BenchFrontmostAppService final : public FrontmostAppService {
 public:
  void RestoreFrontmostApp(const AppSnapshot* /*request*/,
                           Callback<RestoreResult> callback) override {
    std::move(callback).Complete(Restored());
  }

 private:
  // The response is made right in Complete's argument.
  static RestoreResult Restored() {
    RestoreResult result;
    result.set_success(true);
    return result;
  }
};

class BenchOverlayService final : public RecordingOverlayService {
 public:
  void Show(const RecordingOverlayPhase* /*request*/, Callback<Empty> callback) override {
    std::move(callback).Complete(Empty());
  }
};

// The host's call-out function: answers every call at once, with zero bytes (an empty message).
void AnsweringHost(uint64_t id, const char* /*service*/, const char* /*method*/, const char* data,
                   size_t len, ReplyFn reply, RejectFn /*reject*/) {
  Opaque(data);
  Opaque(len);
  // Replying inside the call-out completes an outgoing call before the host function returns; zero
  // bytes decode as any empty message.
  reply(id, nullptr, 0);
}

template <typename T>
void CheckOk(Result<T> result) {
  // A failed outgoing call aborts the run instead of being measured.
  if (!result.value.has_value()) {
    std::fprintf(stderr, "outgoing call failed: %s\n", result.error.c_str());
    std::abort();
  }
}

std::string Encoded(const google::protobuf::Message& message) {
  return message.SerializeAsString();
}

const std::string& SmallRequest() {
  // Built once on first use and never freed, so the reference stays valid until exit and no
  // destructor runs at shutdown.
  static const std::string* bytes = [] {
    AppSnapshot snapshot;
    snapshot.set_bundle_id("com.apple.Notes");
    snapshot.set_app_name("Notes");
    snapshot.set_process_id(4242);
    return new std::string(Encoded(snapshot));
  }();
  return *bytes;
}

const std::string& PhaseRequest(size_t size) {
  auto make = [](size_t text_size) {
    RecordingOverlayPhase phase;
    phase.set_phase(std::string(text_size, 'x'));
    return new std::string(Encoded(phase));
  };
  static const std::string* small = make(kSmallPayload);
  static const std::string* large = make(kLargePayload);
  // Both messages are built on the first call, whatever its size; any size other than
  // kSmallPayload gets the 1 MiB one.
  return size == kSmallPayload ? *small : *large;
}

void Invoke(const char* service, const char* method, const std::string& request) {
  ::invoke(1, service, method, request.data(), request.size(), &Sink, &FailOnReject);
}

// ---- The floors ----

class FloorHandler {
 public:
  virtual ~FloorHandler() = default;
  virtual void Call(const google::protobuf::Message& request, uint64_t id, ReplyFn reply) = 0;
};

// Encodes `response` and hands the bytes to `reply`.
void ReplyWith(const google::protobuf::Message& response, uint64_t id, ReplyFn reply) {
  const std::string bytes = response.SerializeAsString();
  reply(id, bytes.data(), bytes.size());
}

class EmptyFloorHandler final : public FloorHandler {
 public:
  void Call(const google::protobuf::Message& /*request*/, uint64_t id, ReplyFn reply) override {
    ReplyWith(Empty(), id, reply);
  }
};

class SmallFloorHandler final : public FloorHandler {
 public:
  void Call(const google::protobuf::Message& /*request*/, uint64_t id, ReplyFn reply) override {
    RestoreResult result;
    result.set_success(true);
    ReplyWith(result, id, reply);
  }
};

// The request is decoded into a message on the stack, whose type the floor knows at compile time;
// the handler's type is unknown to the caller. The bytes are the bridge's own, parsed the same way.
template <typename Request>
void FloorCall(FloorHandler* handler, const char* data, size_t len) {
  Request request;
  Opaque(data);
  request.ParseFromArray(data, static_cast<int>(len));
  Opaque(handler);
  // Id 1 and Sink are what the bridge's inbound calls pass to `invoke`.
  handler->Call(request, 1, &Sink);
}

// The caller waiting for the floor's outgoing answer: a one-entry table.
thread_local std::function<void(Result<Empty>)>* floor_waiting = nullptr;

// floor_waiting must point at a live callback whenever this runs, which holds only during the host
// call in OutgoingFloorEmpty.
void FloorReply(uint64_t /*id*/, const char* data, size_t len) {
  Empty response;
  response.ParseFromArray(data, static_cast<int>(len));
  (*floor_waiting)(Result<Empty>::Ok(std::move(response)));
}

}  // namespace

void PrepareBridge() {
  // The lambda runs once per process, so repeat calls do nothing; PhaseRequest(kSmallPayload)
  // builds the large request too.
  [[maybe_unused]] static const bool prepared = [] {
    kz::rpc::RegisterService(new BenchAutomationService());
    kz::rpc::RegisterService(new BenchFrontmostAppService());
    kz::rpc::RegisterService(new BenchOverlayService());
    ::set_host_invoke(&AnsweringHost);
    SmallRequest();
    PhaseRequest(kSmallPayload);
    return true;
  }();
}

// Empty encodes to zero bytes, so a null pointer with length 0 is the whole request.
void InboundEmpty() { ::invoke(1, "AutomationService", "Paste", nullptr, 0, &Sink, &FailOnReject); }

void InboundSmall() { Invoke("FrontmostAppService", "RestoreFrontmostApp", SmallRequest()); }

void InboundPayloadSmall() {
  Invoke("RecordingOverlayService", "Show", PhaseRequest(kSmallPayload));
}

void InboundPayloadLarge() {
  Invoke("RecordingOverlayService", "Show", PhaseRequest(kLargePayload));
}

void InboundFloorEmpty() {
  // Static, so no handler is constructed per call; null with length 0 parses as an Empty.
  static EmptyFloorHandler handler;
  FloorCall<Empty>(&handler, nullptr, 0);
}

void InboundFloorSmall() {
  static SmallFloorHandler handler;
  const std::string& request = SmallRequest();
  FloorCall<AppSnapshot>(&handler, request.data(), request.size());
}

// Reaches AnsweringHost only after PrepareBridge has installed it.
void OutgoingEmpty() { kz::rpc::automation.Paste(Empty(), &CheckOk<Empty>); }

void OutgoingFloorEmpty() {
  std::function<void(Result<Empty>)> callback = &CheckOk<Empty>;
  const std::string bytes = Empty().SerializeAsString();
  HostInvokeFn host = &AnsweringHost;
  Opaque(host);  // a host of unknown address: the call stays indirect
  // Set only around the host call, since FloorReply runs inside it; cleared afterwards so no
  // pointer to this frame's callback outlives the call.
  floor_waiting = &callback;
  host(0, "AutomationService", "Paste", bytes.data(), bytes.size(), &FloorReply, &FailOnReject);
  floor_waiting = nullptr;
}

}  // namespace ondrel::bench
