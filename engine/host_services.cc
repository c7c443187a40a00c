#include "host_services.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "schema_pool.h"
#include "standin/privacy.h"

namespace engine {
namespace {

constexpr char kPermissionsService[] = "SystemPermissionsService";
constexpr char kMicrophoneService[] = "MicrophoneService";

// The schema's numbers for the simulated settings' values (PermissionType, PermissionStatus); their
// names are the descriptor's.
constexpr int kMicrophoneType = 1;
constexpr int kAccessibilityType = 2;
constexpr int kGrantedStatus = 1;
constexpr int kDeniedStatus = 2;
constexpr int kNotDeterminedStatus = 3;

int StatusNumber(standin::PermissionState state) {
  switch (state) {
    case standin::PermissionState::kGranted:
      return kGrantedStatus;
    case standin::PermissionState::kDenied:
      return kDeniedStatus;
    case standin::PermissionState::kNotDetermined:
      return kNotDeterminedStatus;
  }
  return 0;
}

// ServeMicrophoneFromCaptureSources's function, or null for the simulated privacy settings.
std::atomic<bool (*)()> microphone_capture_source{nullptr};

int MicrophoneStatus() {
  if (bool (*has_source)() = microphone_capture_source.load(std::memory_order_acquire)) {
    return has_source() ? kGrantedStatus : kDeniedStatus;
  }
  return StatusNumber(standin::GetPermissionState(standin::Permission::kMicrophone));
}

// The MicrophoneAvailability of `type`: with the system's capture sources, an input is found while
// one exists, and recording is then allowed (there is no per-application permission); on the
// simulated system there is always a microphone, and recording is allowed while its privacy setting
// grants it.
std::string EncodedMicrophoneAvailability(const google::protobuf::Descriptor* type) {
  bool found = true;
  bool allowed = false;
  if (bool (*has_source)() = microphone_capture_source.load(std::memory_order_acquire)) {
    found = has_source();
    allowed = found;
  } else {
    allowed = standin::GetPermissionState(standin::Permission::kMicrophone) ==
              standin::PermissionState::kGranted;
  }
  std::unique_ptr<google::protobuf::Message> response = SchemaPool::Get().NewMessage(type);
  const google::protobuf::Reflection* reflection = response->GetReflection();
  reflection->SetBool(response.get(), type->FindFieldByName("input_found"), found);
  reflection->SetBool(response.get(), type->FindFieldByName("capture_allowed"), allowed);
  return response->SerializeAsString();
}

// The PermissionsStatusResponse of `type`: one entry per permission, microphone first.
std::string EncodedPermissionsStatus(const google::protobuf::Descriptor* type) {
  std::unique_ptr<google::protobuf::Message> response = SchemaPool::Get().NewMessage(type);
  const google::protobuf::FieldDescriptor* entries = type->FindFieldByName("permissions");
  const std::pair<int, int> permissions[] = {
      {kMicrophoneType, MicrophoneStatus()},
      {kAccessibilityType,
       StatusNumber(standin::GetPermissionState(standin::Permission::kAccessibility))}};
  for (const auto& [permission, status] : permissions) {
    google::protobuf::Message* entry =
        response->GetReflection()->AddMessage(response.get(), entries);
    const google::protobuf::Descriptor* entry_type = entry->GetDescriptor();
    entry->GetReflection()->SetEnumValue(entry, entry_type->FindFieldByName("type"), permission);
    entry->GetReflection()->SetEnumValue(entry, entry_type->FindFieldByName("status"), status);
  }
  return response->SerializeAsString();
}

// Answers that the host gives later, each from a thread of its own; joined before the process ends.
std::mutex& LaterAnswersMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::vector<std::thread>& LaterAnswers() {
  static auto* threads = new std::vector<std::thread>();
  return *threads;
}

// Reads the permission type of a PermissionTypeRequest; false when the request names none.
bool RequestedPermission(const google::protobuf::MethodDescriptor* method, const std::string& bytes,
                         standin::Permission* permission) {
  std::unique_ptr<google::protobuf::Message> request =
      SchemaPool::Get().NewMessage(method->input_type());
  const google::protobuf::FieldDescriptor* type = method->input_type()->FindFieldByName("type");
  if (type == nullptr || type->enum_type() == nullptr || !request->ParseFromString(bytes)) {
    return false;
  }
  switch (request->GetReflection()->GetEnumValue(*request, type)) {
    case kMicrophoneType:
      *permission = standin::Permission::kMicrophone;
      return true;
    case kAccessibilityType:
      *permission = standin::Permission::kAccessibility;
      return true;
    default:
      return false;
  }
}

void ServePermissions(uint64_t id, const google::protobuf::MethodDescriptor* method,
                      const std::string& request, ReplyFn reply, RejectFn reject) {
  const std::string& name = method->name();
  if (name == "GetPermissionsStatus") {
    const std::string response = EncodedPermissionsStatus(method->output_type());
    reply(id, response.data(), response.size());
    return;
  }

  standin::Permission permission;
  if (!RequestedPermission(method, request, &permission)) {
    reject(id, "Unknown permission type.");
    return;
  }
  if (permission == standin::Permission::kMicrophone &&
      microphone_capture_source.load(std::memory_order_acquire) != nullptr) {
    reply(id, "", 0);
    return;
  }
  if (name == "OpenSystemSettings") {
    standin::OpenSettingsPane(permission);
    reply(id, "", 0);
    return;
  }
  // RequestPermission: the system asks the user; the host answers once the user has answered, from
  // another thread. Accessibility is granted in the settings, so its pane opens as well.
  if (permission == standin::Permission::kAccessibility) standin::OpenSettingsPane(permission);
  std::thread answer;
  try {
    answer = std::thread([id, permission, reply] {
      standin::RequestPermissionFromUser(permission);
      reply(id, "", 0);
    });
  } catch (const std::system_error& failure) {
    // Nothing may leave the call-out: without a thread to wait for the user, the call is answered
    // now.
    reject(id, (std::string("Host cannot wait for the user's answer: cannot start a thread: ") +
                failure.what())
                   .c_str());
    return;
  }
  std::lock_guard lock(LaterAnswersMutex());
  LaterAnswers().push_back(std::move(answer));
}

bool IsHostService(const std::string& service) {
  return service == kPermissionsService || service == kMicrophoneService;
}

// Answers one call of the library's; may throw before it answers.
void ServeCall(uint64_t id, const char* service, const char* method, const char* data, size_t len,
               ReplyFn reply, RejectFn reject) {
  const std::string service_name = service == nullptr ? "" : service;
  const std::string method_name = method == nullptr ? "" : method;
  const std::string request(data == nullptr ? "" : data, data == nullptr ? 0 : len);
  const google::protobuf::MethodDescriptor* found =
      IsHostService(service_name) ? SchemaPool::Get().FindMethod(service_name, method_name)
                                  : nullptr;
  if (found == nullptr) {
    reject(id, ("Host has no service method " + service_name + "." + method_name + ".").c_str());
    return;
  }
  if (service_name == kMicrophoneService) {
    const std::string response = EncodedMicrophoneAvailability(found->output_type());
    reply(id, response.data(), response.size());
    return;
  }
  ServePermissions(id, found, request, reply, reject);
}

}  // namespace

void HostInvoke(uint64_t id, const char* service, const char* method, const char* data, size_t len,
                ReplyFn reply, RejectFn reject) {
  // No exception may leave the call-out into the library; every path answers last, so a failure
  // is the call's only answer.
  try {
    ServeCall(id, service, method, data, len, reply, reject);
  } catch (const std::exception& failure) {
    reject(id, (std::string("Host failed to serve the call: ") + failure.what()).c_str());
  }
}

void ServeMicrophoneFromCaptureSources(bool (*has_capture_source)()) {
  microphone_capture_source.store(has_capture_source, std::memory_order_release);
}

void FinishPendingHostAnswers() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(LaterAnswersMutex());
    threads.swap(LaterAnswers());
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace engine
