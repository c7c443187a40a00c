// The generated service bases: dispatch by method index, the default rejection of every method, the
// prototypes, and the fatal record for an impossible method index.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/empty.pb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard.rpc.h"
#include "frontmost_app.rpc.h"
#include "permissions.rpc.h"
#include "recording_overlay.rpc.h"
#include "rpc/transport.h"
#include "support/answer_log.h"

namespace kz::testing {
namespace {

using google::protobuf::Empty;
using google::protobuf::Message;
using google::protobuf::MethodDescriptor;

const MethodDescriptor* Method(const google::protobuf::ServiceDescriptor* service,
                               const char* name) {
  const MethodDescriptor* method = service->FindMethodByName(name);
  EXPECT_NE(method, nullptr) << name;
  return method;
}

TEST(ServiceBaseTest, BareBasesRejectEveryMethodWithItsOwnText) {
  AutomationService automation;
  FrontmostAppService frontmost_app;
  SystemPermissionsService permissions;
  RecordingOverlayService overlay;
  for (kz::rpc::Service* service :
       std::vector<kz::rpc::Service*>{&automation, &frontmost_app, &permissions, &overlay}) {
    kz::rpc::RegisterService(service);
  }

  RecordingOverlayPhase listening;
  listening.set_phase("listening");
  struct Case {
    const char* service;
    const char* method;
    std::string request;
    const char* text;
  };
  const Case cases[] = {
      {"AutomationService", "Paste", "", "Method Paste() not implemented."},
      {"FrontmostAppService", "SnapshotFrontmostApp", "",
       "Method SnapshotFrontmostApp() not implemented."},
      {"FrontmostAppService", "RestoreFrontmostApp", std::string("\x18\x05", 2),
       "Method RestoreFrontmostApp() not implemented."},
      {"SystemPermissionsService", "GetPermissionsStatus", "",
       "Method GetPermissionsStatus() not implemented."},
      {"SystemPermissionsService", "OpenSystemSettings", std::string("\x08\x01", 2),
       "Method OpenSystemSettings() not implemented."},
      {"SystemPermissionsService", "RequestPermission", std::string("\x08\x02", 2),
       "Method RequestPermission() not implemented."},
      {"RecordingOverlayService", "Show", listening.SerializeAsString(),
       "Method Show() not implemented."},
      {"RecordingOverlayService", "Hide", "", "Method Hide() not implemented."},
  };
  uint64_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Answer answer = InvokeOnce(++id, c.service, c.method, c.request);
    EXPECT_FALSE(answer.replied);
    EXPECT_EQ(answer.id, id);
    EXPECT_EQ(answer.payload, c.text);
  }
}

// Records which methods ran and answers each call at once.
class RecordingFrontmostApp : public FrontmostAppService {
 public:
  void SnapshotFrontmostApp(const Empty* /*request*/,
                            kz::rpc::Callback<AppSnapshot> callback) override {
    ++snapshots;
    std::move(callback).Complete(AppSnapshot());
  }
  void RestoreFrontmostApp(const AppSnapshot* request,
                           kz::rpc::Callback<RestoreResult> callback) override {
    ++restores;
    restored = request;
    RestoreResult result;
    result.set_success(true);
    std::move(callback).Complete(result);
  }

  int snapshots = 0;
  int restores = 0;
  const AppSnapshot* restored = nullptr;
};

TEST(ServiceBaseTest, CallMethodReachesTheMethodOfItsIndexOnce) {
  RecordingFrontmostApp service;
  AppSnapshot request;
  request.set_process_id(42);
  const MethodDescriptor* restore = Method(service.GetDescriptor(), "RestoreFrontmostApp");

  service.CallMethod(restore, request, 77, &AnswerLog::Reply, &AnswerLog::Reject);

  EXPECT_EQ(service.restores, 1);
  EXPECT_EQ(service.snapshots, 0);
  EXPECT_EQ(service.restored, &request);
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);  // the reply, and no cancellation after it
  EXPECT_TRUE(answers[0].replied);
  EXPECT_EQ(answers[0].id, 77u);
  EXPECT_EQ(answers[0].payload, std::string("\x08\x01", 2));
}

TEST(ServiceBaseTest, CallMethodWithAnotherServicesMethodRejects) {
  // RestoreFrontmostApp has index 1; AutomationService has only index 0.
  AutomationService automation;
  const MethodDescriptor* restore =
      Method(FrontmostAppService::descriptor(), "RestoreFrontmostApp");
  automation.CallMethod(restore, AppSnapshot(), 9, &AnswerLog::Reply, &AnswerLog::Reject);
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].replied);
  EXPECT_EQ(answers[0].id, 9u);
  EXPECT_EQ(answers[0].payload, "Bad method index; this should never happen.");
}

// A service written against the base's own signature: CallMethod with std::function answer
// functions. It passes every call on to the generated dispatch with a reject function of its own
// making, a lambda that counts what it forwards.
class ForwardingOverlayService : public RecordingOverlayService {
 public:
  void CallMethod(const MethodDescriptor* method, const Message& request, uint64_t id,
                  std::function<void(uint64_t, const char*, size_t)> reply,
                  std::function<void(uint64_t, const char*)> reject) override {
    RecordingOverlayService::CallMethod(
        method, request, id, std::move(reply),
        [this, reject = std::move(reject)](uint64_t call, const char* text) {
          ++forwarded_rejections;
          reject(call, text);
        });
  }

  int forwarded_rejections = 0;
};

TEST(ServiceBaseTest, ServiceOverridingCallMethodWithStdFunctionsIsCalledAndAnswers) {
  ForwardingOverlayService service;
  kz::rpc::RegisterService(&service);
  const Answer answer = InvokeOnce(4, "RecordingOverlayService", "Hide", "");
  EXPECT_FALSE(answer.replied);
  EXPECT_EQ(answer.payload, "Method Hide() not implemented.");
  EXPECT_EQ(service.forwarded_rejections, 1);
}

TEST(ServiceBaseTest, PrototypesAreTheDefaultInstancesOfEachMethodsTypes) {
  AutomationService automation;
  FrontmostAppService frontmost_app;
  SystemPermissionsService permissions;
  RecordingOverlayService overlay;
  struct Case {
    const kz::rpc::Service* service;
    const char* method;  // full name
    const Message* request;
    const Message* response;
  };
  const Case cases[] = {
      {&automation, "AutomationService.Paste", &Empty::default_instance(),
       &Empty::default_instance()},
      {&frontmost_app, "FrontmostAppService.SnapshotFrontmostApp", &Empty::default_instance(),
       &AppSnapshot::default_instance()},
      {&frontmost_app, "FrontmostAppService.RestoreFrontmostApp", &AppSnapshot::default_instance(),
       &RestoreResult::default_instance()},
      {&permissions, "SystemPermissionsService.GetPermissionsStatus", &Empty::default_instance(),
       &PermissionsStatusResponse::default_instance()},
      {&permissions, "SystemPermissionsService.OpenSystemSettings",
       &PermissionTypeRequest::default_instance(), &Empty::default_instance()},
      {&permissions, "SystemPermissionsService.RequestPermission",
       &PermissionTypeRequest::default_instance(), &Empty::default_instance()},
      {&overlay, "RecordingOverlayService.Show", &RecordingOverlayPhase::default_instance(),
       &Empty::default_instance()},
      {&overlay, "RecordingOverlayService.Hide", &Empty::default_instance(),
       &Empty::default_instance()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodDescriptor* method =
        google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(c.method);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(&c.service->GetRequestPrototype(method), c.request);
    EXPECT_EQ(&c.service->GetResponsePrototype(method), c.response);
  }
}

using ServiceBaseDeathTest = ::testing::Test;

// A method whose index no service of the bridge has: the fifth of a service built for the test.
const MethodDescriptor* MethodWithIndexFour() {
  static google::protobuf::DescriptorPool* const pool = [] {
    auto* built = new google::protobuf::DescriptorPool();
    google::protobuf::FileDescriptorProto file;
    file.set_name("wide.proto");
    file.add_message_type()->set_name("M");
    google::protobuf::ServiceDescriptorProto* service = file.add_service();
    service->set_name("Wide");
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      google::protobuf::MethodDescriptorProto* method = service->add_method();
      method->set_name(name);
      method->set_input_type(".M");
      method->set_output_type(".M");
    }
    built->BuildFile(file);
    return built;
  }();
  return pool->FindMethodByName("Wide.E");
}

TEST_F(ServiceBaseDeathTest, PrototypeForAnImpossibleIndexNamesTheUnitAndItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AutomationService automation;
  FrontmostAppService frontmost_app;
  SystemPermissionsService permissions;
  RecordingOverlayService overlay;
  struct Case {
    kz::rpc::Service* service;
    const char* unit;
    int request_line;
    int response_line;
  };
  const Case cases[] = {
      {&automation, "clipboard", 62, 73},
      {&frontmost_app, "frontmost_app", 74, 87},
      {&permissions, "permissions", 86, 101},
      {&overlay, "recording_overlay", 74, 87},
  };
  const MethodDescriptor* impossible = MethodWithIndexFour();
  ASSERT_NE(impossible, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::string record = std::string("\\[src/native/gen/") + c.unit + "\\.rpc : ";
    const std::string text = "\\] RAW: Bad method index; this should never happen\\.";
    EXPECT_DEATH(c.service->GetRequestPrototype(impossible),
                 record + std::to_string(c.request_line) + text);
    EXPECT_DEATH(c.service->GetResponsePrototype(impossible),
                 record + std::to_string(c.response_line) + text);
  }
}

}  // namespace
}  // namespace kz::testing
