// The page's speech recognition sessions as the host object passes them to the library: each Start
// names the page's current load as its owner, whatever owner the page wrote, and when the page goes
// the library is asked to cancel every session of that load, once, and only for loads that started
// one. The page's questions about the microphone go to the host's own service, never the library.
// The library is a recorder here; its messages are read with its own generated classes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <memory>
#include <string>
#include <vector>

#include "speech_recognition.pb.h"
#include "webengine/host_object.h"

namespace {

using engine::OndrelHost;

// A call as it reached the library or the host's own services: "Service.Method" and its bytes.
struct Reached {
  std::string name;
  std::string request;
};

std::vector<Reached>& LibraryCalls() {
  static std::vector<Reached> calls;
  return calls;
}

std::vector<Reached>& HostServiceCalls() {
  static std::vector<Reached> calls;
  return calls;
}

void RecordingInvoke(uint64_t id, const char* service, const char* method, const char* data,
                     size_t len, ReplyFn reply, RejectFn) noexcept {
  LibraryCalls().push_back({std::string(service) + "." + method, std::string(data, len)});
  reply(id, nullptr, 0);
}

}  // namespace

// The host's own services, recorded in place of the engine's (which this test does not link).
namespace engine {
void HostInvoke(uint64_t id, const char* service, const char* method, const char* data, size_t len,
                ReplyFn reply, RejectFn) {
  HostServiceCalls().push_back({std::string(service) + "." + method, std::string(data, len)});
  reply(id, nullptr, 0);
}
}  // namespace engine

namespace {

class PageSpeechSessionsTest : public ::testing::Test {
 protected:
  PageSpeechSessionsTest() {
    LibraryCalls().clear();
    HostServiceCalls().clear();
    engine::ClientLibrary library;
    library.invoke = &RecordingInvoke;
    host_ = std::make_unique<OndrelHost>(library);
  }

  // The page calls `service`.`method` with `request`; the answer it got.
  std::string Call(const QString& service, const QString& method, const std::string& request) {
    const QByteArray bytes(request.data(), qsizetype(request.size()));
    const QFuture<QJsonObject> answer =
        host_->invoke(service, method, QString::fromLatin1(bytes.toBase64()));
    return answer.isFinished() && answer.result().contains("replied") ? "replied" : "not replied";
  }

  // The page starts a session, naming `owner` itself.
  void Start(const std::string& owner) {
    SpeechStartRequest request;
    request.set_sample_rate(16000);
    request.set_owner(owner);
    EXPECT_EQ(Call("SpeechRecognitionService", "Start", request.SerializeAsString()), "replied");
  }

  // What reached the library, in order: a Start as "Start <owner> at <rate>", a CancelAll as
  // "CancelAll <owner>", anything else by its name.
  static std::vector<std::string> LibraryHeard() {
    std::vector<std::string> heard;
    for (const Reached& call : LibraryCalls()) {
      if (call.name == "SpeechRecognitionService.Start") {
        SpeechStartRequest start;
        EXPECT_TRUE(start.ParseFromString(call.request));
        heard.push_back("Start " + start.owner() + " at " + std::to_string(start.sample_rate()));
      } else if (call.name == "SpeechRecognitionService.CancelAll") {
        SpeechOwner owner;
        EXPECT_TRUE(owner.ParseFromString(call.request));
        heard.push_back("CancelAll " + owner.owner());
      } else {
        heard.push_back(call.name);
      }
    }
    return heard;
  }

  std::unique_ptr<OndrelHost> host_;
};

TEST_F(PageSpeechSessionsTest, SessionsBelongToThePageLoadAndEndWithIt) {
  host_->PageUnloaded();  // the window's first load starts
  Start("");
  Start("another page");
  EXPECT_EQ(Call("SpeechRecognitionService", "Feed", ""), "replied");
  host_->PageUnloaded();  // a reload
  host_->PageUnloaded();  // a load that started no session
  Start("");
  host_.reset();  // the window closes
  EXPECT_EQ(LibraryHeard(), (std::vector<std::string>{
                                "Start page load 1 at 16000",
                                "Start page load 1 at 16000",
                                "SpeechRecognitionService.Feed",
                                "CancelAll page load 1",
                                "Start page load 3 at 16000",
                                "CancelAll page load 3",
                            }));
}

TEST_F(PageSpeechSessionsTest, ThePagesMicrophoneQuestionsGoToTheHostsOwnService) {
  EXPECT_EQ(Call("MicrophoneService", "GetMicrophone", ""), "replied");
  EXPECT_EQ(Call("SystemPermissionsService", "GetPermissionsStatus", ""), "replied");
  ASSERT_EQ(HostServiceCalls().size(), 2u);
  EXPECT_EQ(HostServiceCalls()[0].name, "MicrophoneService.GetMicrophone");
  EXPECT_EQ(HostServiceCalls()[1].name, "SystemPermissionsService.GetPermissionsStatus");
  EXPECT_TRUE(LibraryCalls().empty());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
