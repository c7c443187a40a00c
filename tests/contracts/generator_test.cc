// The plugin on a schema beyond the bridge's: a package, two services in one file, request and
// response types of this file and of another, nested ones, and google.protobuf.Empty either way.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rpc/transport.h"
#include "sample/sample_services.rpc.h"
#include "support/answer_log.h"
#include "support/fake_host.h"

namespace kz::testing {
namespace {

using google::protobuf::Empty;
using ondrel::sample::Greeter;
using ondrel::sample::Greeting;
using ondrel::sample::Greeting_Detail;
using ondrel::sample::HTTPProxyService;
using ondrel::sample::Tally;
using ondrel::sample::Tally_Count;

static_assert(std::is_same_v<decltype(kz::rpc::greeter), ondrel::sample::GreeterClient>);
static_assert(
    std::is_same_v<decltype(kz::rpc::http_proxy), ondrel::sample::HTTPProxyServiceClient>);

class ShoutingGreeter : public Greeter {
 public:
  void Greet(const Greeting* request, kz::rpc::Callback<Greeting> callback) override {
    Greeting reply;
    reply.set_text(request->text() + "!");
    std::move(callback).Complete(reply);
  }
};

TEST(GeneratorTest, EachServiceOfTheFileGetsItsOwnDescriptor) {
  const google::protobuf::FileDescriptor* file =
      google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
          "sample/sample_services.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Greeter::descriptor(), file->service(0));
  EXPECT_EQ(HTTPProxyService::descriptor(), file->service(1));
  EXPECT_EQ(Greeter::descriptor()->full_name(), "ondrel.sample.Greeter");
  EXPECT_EQ(HTTPProxyService().GetDescriptor(), HTTPProxyService::descriptor());
}

// The tables the clients take their names from must follow the schema, index for index.
template <typename ServiceBase>
void ExpectNameTablesFollowTheDescriptor() {
  const google::protobuf::ServiceDescriptor* service = ServiceBase::descriptor();
  EXPECT_EQ(ServiceBase::kServiceName, service->full_name());
  ASSERT_EQ(static_cast<int>(std::size(ServiceBase::kMethodNames)), service->method_count());
  for (int i = 0; i < service->method_count(); ++i) {
    EXPECT_EQ(ServiceBase::kMethodNames[i], service->method(i)->name()) << i;
  }
}

TEST(GeneratorTest, NameTablesFollowTheSchema) {
  ExpectNameTablesFollowTheDescriptor<Greeter>();
  ExpectNameTablesFollowTheDescriptor<HTTPProxyService>();
}

TEST(GeneratorTest, ServicesDispatchByTheirFullNames) {
  ShoutingGreeter greeter;
  HTTPProxyService proxy;
  kz::rpc::RegisterService(&greeter);
  kz::rpc::RegisterService(&proxy);

  Greeting hello;
  hello.set_text("hello");
  Answer greet = InvokeOnce(1, "ondrel.sample.Greeter", "Greet", hello.SerializeAsString());
  Greeting reply;
  ASSERT_TRUE(greet.replied);
  ASSERT_TRUE(reply.ParseFromString(greet.payload));
  EXPECT_EQ(reply.text(), "hello!");

  struct Case {
    const char* service;
    const char* method;
    const char* text;
  };
  const Case cases[] = {
      {"ondrel.sample.Greeter", "Inspect", "Method Inspect() not implemented."},
      {"ondrel.sample.Greeter", "CountWords", "Method CountWords() not implemented."},
      {"ondrel.sample.HTTPProxyService", "Forward", "Method Forward() not implemented."},
      {"ondrel.sample.HTTPProxyService", "Ping", "Method Ping() not implemented."},
      {"Greeter", "Greet", "Service not found."},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Answer answer = InvokeOnce(++id, c.service, c.method, "");
    EXPECT_FALSE(answer.replied);
    EXPECT_EQ(answer.payload, c.text);
  }
}

TEST(GeneratorTest, PrototypesUseTheQualifiedNestedClasses) {
  Greeter greeter;
  HTTPProxyService proxy;
  struct Case {
    kz::rpc::Service* service;
    const char* method;
    const google::protobuf::Message* request;
    const google::protobuf::Message* response;
  };
  const Case cases[] = {
      {&greeter, "Greet", &Greeting::default_instance(), &Greeting::default_instance()},
      {&greeter, "Inspect", &Greeting_Detail::default_instance(), &Empty::default_instance()},
      {&greeter, "CountWords", &Tally::default_instance(), &Tally_Count::default_instance()},
      {&proxy, "Forward", &Empty::default_instance(), &Greeting_Detail::default_instance()},
      {&proxy, "Ping", &Empty::default_instance(), &Empty::default_instance()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto* method = c.service->GetDescriptor()->FindMethodByName(c.method);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(&c.service->GetRequestPrototype(method), c.request);
    EXPECT_EQ(&c.service->GetResponsePrototype(method), c.response);
  }
}

TEST(GeneratorTest, ClientsSendTheServicesFullName) {
  FakeHost::Reset();
  FakeHost::Install();
  Greeting hello;
  hello.set_text("hi");
  kz::rpc::greeter.Greet(hello, [](kz::rpc::Result<Greeting>) {});
  kz::rpc::greeter.CountWords(Tally(), [](kz::rpc::Result<Tally_Count>) {});
  kz::rpc::http_proxy.Forward(Empty(), [](kz::rpc::Result<Greeting_Detail>) {});
  kz::rpc::http_proxy.Ping(Empty(), [](kz::rpc::Result<Empty>) {});
  ::set_host_invoke(nullptr);

  std::vector<HostCall> calls = FakeHost::Calls();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ondrel.sample.Greeter", "Greet"},
      {"ondrel.sample.Greeter", "CountWords"},
      {"ondrel.sample.HTTPProxyService", "Forward"},
      {"ondrel.sample.HTTPProxyService", "Ping"},
  };
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].service, expected[i].first) << i;
    EXPECT_EQ(calls[i].method, expected[i].second) << i;
  }
  EXPECT_EQ(calls[0].payload, hello.SerializeAsString());
}

}  // namespace
}  // namespace kz::testing
