#include "rpc/transport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "rpc/error_texts.h"
#include "rpc/exception_text.h"
#include "rpc/inbound_request_scope.h"
#include "rpc/request_cache.h"

namespace kz::rpc {
namespace {

// The two answer entries handed to the host with every outgoing call. The host may be C, so
// nothing is thrown at it: an exception that a caller's callback lets out ends there.
void HostReplyEntry(uint64_t id, const char* data, size_t len) noexcept {
  try {
    Transport::GetInstance()->OnHostReply(id, data, len);
  } catch (...) {
  }
}

void HostRejectEntry(uint64_t id, const char* error) noexcept {
  try {
    Transport::GetInstance()->OnHostReject(id, error);
  } catch (...) {
  }
}

// Decodes `data`/`len` into `request`, which may hold an earlier call's request: parsing clears it
// first, also for no bytes at all, which are the empty message. A null `data` with bytes to read, a
// length the parser cannot take, or bytes that are not a valid encoding of the request type are
// all failures.
bool DecodeRequest(const char* data, size_t len, google::protobuf::Message& request) {
  if ((data == nullptr && len != 0) || len > static_cast<size_t>(INT_MAX)) return false;
  return request.ParseFromArray(data, static_cast<int>(len));
}

// A table from keys of `kNames` names to values, filled while it is private to its writer and only
// read afterwards. A lookup takes the caller's NUL-terminated texts as they are: it builds no
// string, hashes the first two bytes of each name and as a rule makes one comparison per name (open
// addressing over a power-of-two array with linear probing, at most half full). The tables hold a
// handful of keys, which a hash this cheap spreads well enough; keys that begin alike are still
// told apart by comparing them in turn.
template <typename Value, size_t kNames>
class NameTable {
 public:
  using Names = std::array<const char*, kNames>;
  using Key = std::array<std::string, kNames>;

  // Adds `key` with `value` unless the key is present; false when it was.
  bool Insert(const Key& key, Value value) {
    if (Find(Texts(key)) != nullptr) return false;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{key, std::move(value), true});
    ++count_;
    return true;
  }

  const Value* Find(const Names& names) const {
    for (const char* name : names) {
      if (name == nullptr) return nullptr;
    }
    if (count_ == 0) return nullptr;
    for (size_t i = Home(names);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (Equal(slot.key, names)) return &slot.value;
    }
  }

 private:
  struct Slot {
    Key key;
    Value value{};
    bool used = false;
  };

  static Names Texts(const Key& key) {
    Names names;
    for (size_t i = 0; i < kNames; ++i) names[i] = key[i].c_str();
    return names;
  }

  static bool Equal(const Key& key, const Names& names) {
    for (size_t i = 0; i < kNames; ++i) {
      if (std::strcmp(key[i].c_str(), names[i]) != 0) return false;
    }
    return true;
  }

  // The slot where a lookup of `names` starts: the top bits of their first two bytes each times
  // 2^64 / phi (Fibonacci hashing), as many bits as the table has slots.
  size_t Home(const Names& names) const {
    uint64_t bytes = 0;
    for (const char* name : names) {
      const auto first = static_cast<unsigned char>(name[0]);
      const auto second = first == 0 ? 0u : static_cast<unsigned char>(name[1]);
      bytes = (bytes << 16) | (first << 8) | second;
    }
    return static_cast<size_t>((bytes * 0x9e3779b97f4a7c15ULL) >> shift_);
  }

  void Place(Slot slot) {
    size_t i = Home(Texts(slot.key));
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = std::move(slot);
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(old.empty() ? 8 : old.size() * 2);
    mask_ = slots_.size() - 1;
    shift_ = 64 - std::countr_zero(slots_.size());
    for (Slot& slot : old) {
      if (slot.used) Place(std::move(slot));
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;  // the slot count - 1
  int shift_ = 64;   // 64 - log2 of the slot count
  size_t count_ = 0;
};

// What an inbound call needs of one method of one registered service.
struct RegisteredMethod {
  Service* service = nullptr;
  const google::protobuf::MethodDescriptor* descriptor = nullptr;
  const google::protobuf::Message* request_prototype = nullptr;
  // Where each thread keeps a request message of this method's type between calls.
  size_t cache_slot = RequestCache::kNoSlot;
};

}  // namespace

// Every registered service by name, and every method of each under the service's name and its own,
// found once when the service is registered, so an inbound call finds its target with one probe.
struct Transport::Registry {
  NameTable<Service*, 1> services;
  NameTable<RegisteredMethod, 2> methods;
};

Service::~Service() = default;

Transport* Transport::GetInstance() {
  static Transport* const instance = new Transport();
  return instance;
}

namespace {

// The process-wide transport, made when the library is loaded, for invoke's way in.
Transport* const process_wide = Transport::GetInstance();

}  // namespace

Transport::Transport() {
  registries.push_back(std::make_unique<Registry>());
  services.store(registries.back().get(), std::memory_order_release);
}

Transport::~Transport() = default;

void Transport::RegisterService(Service* service) {
  if (service == nullptr) return;
  // The service is asked for its name alone until the name is known to be free and reserved for it:
  // a refused duplicate is asked nothing more. Nothing of the service runs under the lock.
  const google::protobuf::ServiceDescriptor* descriptor = service->GetDescriptor();
  const std::string& name = descriptor->full_name();
  {
    MutexLock lock(services_lock);
    if (services.load(std::memory_order_relaxed)->services.Find({name.c_str()}) != nullptr) return;
    if (std::find(registering.begin(), registering.end(), name) != registering.end()) return;
    registering.push_back(name);
  }
  // A registration that an exception ends (memory running out) leaves the registry as it was and
  // frees the name again, so that a later registration of the service succeeds.
  struct NameReservation {
    Transport& transport;
    const std::string& name;
    ~NameReservation() { transport.ReleaseName(name); }
  } reservation{*this, name};

  std::vector<std::pair<std::string, RegisteredMethod>> methods;
  methods.reserve(static_cast<size_t>(descriptor->method_count()));
  for (int i = 0; i < descriptor->method_count(); ++i) {
    const google::protobuf::MethodDescriptor* method = descriptor->method(i);
    const google::protobuf::Message* prototype = &service->GetRequestPrototype(method);
    methods.emplace_back(method->name(), RegisteredMethod{service, method, prototype,
                                                          RequestCache::SlotFor(prototype)});
  }

  MutexLock lock(services_lock);
  auto next = std::make_unique<Registry>(*services.load(std::memory_order_relaxed));
  next->services.Insert({name}, service);
  for (auto& [method_name, method] : methods) next->methods.Insert({name, method_name}, method);
  // Room for the new snapshot is made before it is published: once readers can see it, nothing may
  // fail and free it.
  registries.reserve(registries.size() + 1);
  services.store(next.get(), std::memory_order_release);
  registries.push_back(std::move(next));
}

void Transport::ReleaseName(const std::string& name) noexcept {
  MutexLock lock(services_lock);
  auto it = std::find(registering.begin(), registering.end(), name);
  if (it != registering.end()) registering.erase(it);
}

void Transport::Invoke(uint64_t id, const char* service, const char* method, const char* data,
                       size_t len, ReplyFn reply, RejectFn reject) {
  Dispatch(id, service, method, data, len, reply, reject);
}

void Transport::InvokeProcessWide(uint64_t id, const char* service, const char* method,
                                  const char* data, size_t len, ReplyFn reply,
                                  RejectFn reject) noexcept {
  try {
    process_wide->Dispatch(id, service, method, data, len, reply, reject);
  } catch (...) {
    // The transport and the completion handle answer every call an exception ends.
  }
}

inline __attribute__((always_inline)) void Transport::Dispatch(uint64_t id, const char* service,
                                                               const char* method, const char* data,
                                                               size_t len, ReplyFn reply,
                                                               RejectFn reject) {
  if (reply == nullptr || reject == nullptr) return;

  const Registry* registry = services.load(std::memory_order_acquire);
  const RegisteredMethod* target = registry->methods.Find({service, method});
  if (target == nullptr) {
    reject(id, registry->services.Find({service}) == nullptr ? kServiceNotFound : kMethodNotFound);
    return;
  }

  // Until the service method has its handle, nobody else will answer: an exception here (memory
  // running out while a large request is decoded) is answered in words.
  InboundThread& thread = RequestCache::ThisThread();
  google::protobuf::Message* request = nullptr;
  const char* failure = nullptr;
  char failure_text[kExceptionTextBytes];
  try {
    request = RequestCache::Take(thread, target->cache_slot, *target->request_prototype);
    if (!DecodeRequest(data, len, *request)) failure = kRequestParseFailed;
  } catch (...) {
    failure = CurrentExceptionText(failure_text);
  }
  if (failure != nullptr) {
    if (request != nullptr) RequestCache::Give(thread, target->cache_slot, request);
    reject(id, failure);
    return;
  }

  // From here the service's handle answers for the call, also when an exception ends the method.
  // The scope owns the request while the method runs; a handle moved out of the method takes it.
  InboundRequestScope scope(thread, id, request, target->cache_slot);
  // The request stays valid until the scope ends, or for as long as a handle that took it lives.
  target->service->CallMethod(target->descriptor, *request, id, reply, reject);
}

void Transport::SetHostInvoke(HostInvokeFn fn) { host_invoke.store(fn, std::memory_order_release); }

void Transport::Request(std::string service, std::string method, std::string payload,
                        std::function<void(SerializedResult)> callback) {
  if (!callback) return;
  Send(service.c_str(), method.c_str(), payload,
       std::make_unique<SerializedAnswer>(std::move(callback)));
}

void Transport::Send(const char* service, const char* method, const std::string& payload,
                     PendingCallback&& callback) {
  if (!callback) return;

  const HostInvokeFn host = host_invoke.load(std::memory_order_acquire);
  if (host == nullptr) {
    PendingCallback local = std::move(callback);
    local->Fail(kHostNotAvailable);
    return;
  }
  const uint64_t id = next_request_id.fetch_add(1, std::memory_order_relaxed);

  PendingSlot& slot = pending_calls[id % kPendingSlots];
  uint64_t free_state = 0;
  if (slot.state.compare_exchange_strong(free_state, kClaimed, std::memory_order_acquire)) {
    slot.callback = std::move(callback);
    slot.state.store(id, std::memory_order_release);
  } else {
    // The slot still holds an older call that the host has not answered.
    MutexLock lock(overflow_lock);
    overflow.emplace(id, std::move(callback));
  }
  host(id, service, method, payload.data(), payload.size(), &HostReplyEntry, &HostRejectEntry);
}

Transport::PendingCallback Transport::TakePendingCall(uint64_t id) {
  PendingCallback callback;
  PendingSlot& slot = pending_calls[id % kPendingSlots];
  uint64_t expected = id;
  if (id != 0 && id != kClaimed &&
      slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
    callback.swap(slot.callback);
    slot.state.store(0, std::memory_order_release);
    return callback;
  }
  // Not in its slot: waiting in the overflow map, or not pending at all.
  MutexLock lock(overflow_lock);
  auto it = overflow.find(id);
  if (it != overflow.end()) {
    callback.swap(it->second);
    overflow.erase(it);
  }
  return callback;
}

void Transport::OnHostReply(uint64_t id, const char* data, size_t len) {
  PendingCallback callback = TakePendingCall(id);
  if (!callback) return;
  if (len != 0 && data == nullptr) {
    // Bytes announced but none readable: the reply cannot be decoded, and must not pass as a
    // default message.
    callback->Fail(kResponseParseFailed);
    return;
  }
  callback->Reply(data, len);
}

void Transport::OnHostReject(uint64_t id, const char* error) {
  PendingCallback callback = TakePendingCall(id);
  if (!callback) return;
  callback->Fail(error == nullptr ? "" : error);
}

void SerializedAnswer::Reply(const char* data, size_t len) {
  SerializedResult outcome{.ok = true, .data = {}, .error = {}};
  try {
    if (len != 0) outcome.data.assign(data, len);
  } catch (...) {
    // The call was taken from the table, so its caller hears of it either way.
    char text[kExceptionTextBytes];
    outcome = SerializedResult{.ok = false, .data = {}, .error = CurrentExceptionText(text)};
  }
  callback_(std::move(outcome));
}

void SerializedAnswer::Fail(const char* error) {
  callback_(SerializedResult{.ok = false, .data = {}, .error = error});
}

void Transport::ResetForTesting() {
  {
    MutexLock lock(services_lock);
    registries.push_back(std::make_unique<Registry>());
    services.store(registries.back().get(), std::memory_order_release);
    registering.clear();
  }
  host_invoke.store(nullptr, std::memory_order_release);
  next_request_id.store(1, std::memory_order_relaxed);
  for (PendingSlot& slot : pending_calls) {
    slot.callback = nullptr;
    slot.state.store(0, std::memory_order_release);
  }
  MutexLock lock(overflow_lock);
  overflow.clear();
}

void RegisterService(Service* service) { Transport::GetInstance()->RegisterService(service); }

}  // namespace kz::rpc
