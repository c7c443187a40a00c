// The host object's handling of what the page sends it: every call gets exactly one answer, the
// future its slot returns (ready when the library answers at once, finished later from whichever
// thread answers), and input the page gets wrong (text that is not base64, more than the cap,
// names with NUL, staged payloads that name nothing) is rejected without reaching the library or
// the host's own permissions service. The library here is a recorder that answers as the real one
// would.
#include "webengine/host_object.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QString>
#include <QVariantMap>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_services.h"
#include "simulated_desktop/desktop.h"
#include "webengine/staged_bytes.h"

namespace {

using engine::OndrelHost;

// One call as it reached the library (or the host's permissions service).
struct ReachedCall {
  std::string service;
  std::string method;
  size_t len;
};

// The library's side of the test: what reached it, and the calls it holds unanswered.
struct Recorder {
  std::mutex mutex;
  std::vector<ReachedCall> library_calls;
  std::vector<ReachedCall> permission_calls;
  bool hold = false;  // hold the next calls instead of answering them
  struct Held {
    uint64_t id;
    ReplyFn reply;
    RejectFn reject;
  };
  std::vector<Held> held;
};

Recorder& recorder() {
  static Recorder the_recorder;
  return the_recorder;
}

// The library's invoke: AutomationService.Paste replies with zero bytes, AutomationService.Echo
// with the request's bytes, other names are rejected with the library's texts.
void RecordingInvoke(uint64_t id, const char* service, const char* method, const char* data,
                     size_t len, ReplyFn reply, RejectFn reject) noexcept {
  Recorder& r = recorder();
  {
    std::lock_guard lock(r.mutex);
    r.library_calls.push_back({service, method, len});
    if (r.hold) {
      r.held.push_back({id, reply, reject});
      return;
    }
  }
  if (std::string(service) != "AutomationService") {
    reject(id, "Service not found.");
  } else if (std::string(method) == "Echo") {
    reply(id, data, len);
  } else if (std::string(method) != "Paste") {
    reject(id, "Method not found.");
  } else {
    reply(id, nullptr, 0);
  }
}

engine::ClientLibrary RecordingLibrary() {
  engine::ClientLibrary library;
  library.invoke = &RecordingInvoke;
  return library;
}

}  // namespace

// The host's own permissions service, recorded in place of the engine's (which this test does not
// link): calls for it must reach it only when the page's input was good.
namespace engine {
void HostInvoke(uint64_t id, const char* service, const char* method, const char* /*data*/,
                size_t len, ReplyFn reply, RejectFn /*reject*/) {
  {
    std::lock_guard lock(recorder().mutex);
    recorder().permission_calls.push_back({service, method, len});
  }
  reply(id, nullptr, 0);
}
}  // namespace engine

namespace {

// What the library's forwarded calls were answered with: "reply <id> <bytes>" or "reject <id>
// <text>", in order.
struct LibraryAnswers {
  std::mutex mutex;
  std::vector<std::string> answers;
};

LibraryAnswers& ForwardedCallAnswers() {
  static LibraryAnswers the_answers;
  return the_answers;
}

void RecordLibraryReply(uint64_t id, const char* data, size_t len) {
  std::lock_guard lock(ForwardedCallAnswers().mutex);
  ForwardedCallAnswers().answers.push_back("reply " + std::to_string(id) + " " +
                                           std::string(data, len));
}

void RecordLibraryReject(uint64_t id, const char* error) {
  std::lock_guard lock(ForwardedCallAnswers().mutex);
  ForwardedCallAnswers().answers.push_back("reject " + std::to_string(id) + " " + error);
}

// The host's staging area in the page, as the host reaches it: the tokens it asked for and dropped,
// and the reads it has not answered yet.
struct StagingArea {
  std::vector<qint64> taken;
  std::vector<qint64> dropped;
  std::vector<std::function<void(const QVariant&)>> unanswered;

  OndrelHost::PageStagingArea Area() {
    return [this](qint64 token, std::function<void(const QVariant&)> done) {
      if (!done) {
        dropped.push_back(token);
        return;
      }
      taken.push_back(token);
      unanswered.push_back(std::move(done));
    };
  }
  // Gives the oldest unanswered read `staged`, as the engine does on a later turn.
  void Give(const QVariant& staged) {
    ASSERT_FALSE(unanswered.empty());
    auto done = std::move(unanswered.front());
    unanswered.erase(unanswered.begin());
    done(staged);
  }
};

// A JSON value as compact text, for messages and comparisons.
std::string AsJson(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

std::string Replied(const QJsonValue& payload) { return AsJson(QJsonObject{{"replied", payload}}); }
std::string Rejected(const QString& text) { return AsJson(QJsonObject{{"rejected", text}}); }

// The answer a slot's future holds: its JSON, or "waiting" while it has none.
std::string AnswerOf(const QFuture<QJsonObject>& future) {
  if (!future.isFinished()) return "waiting";
  if (future.resultCount() != 1) return "finished without an answer";
  return AsJson(future.result());
}

// Base64 text of `bytes` zero bytes, as the page would send it.
QJsonValue Base64Zeros(qsizetype bytes) {
  return QString::fromLatin1(QByteArray(bytes, '\0').toBase64());
}

QJsonValue Staged(double token, double byte_length) {
  return QJsonObject{{"token", token}, {"byteLength", byte_length}};
}

// The page's end of the channel as the engine carries it: the JSON messages the page's
// qwebchannel.js sends go in, and the channel's responses (each call's answer) are kept.
class PageChannel : public QWebChannelAbstractTransport {
 public:
  explicit PageChannel(QObject* host) {
    channel_.registerObject(QStringLiteral("ondrelHost"), host);
    channel_.connectTo(this);
    Send(QJsonObject{{"type", 3}});  // the page's first message: what the host publishes
  }

  // Calls `slot` with `args` as the page does; the message's id.
  int Call(const QString& slot, const QJsonArray& args) {
    return Send(
        QJsonObject{{"type", 6}, {"object", "ondrelHost"}, {"method", slot}, {"args", args}});
  }

  // How many responses message `id` got so far.
  int ResponsesTo(int id) const { return int(responses_.count(id)); }

  // The first response to message `id`, once it came (undefined when it came without data); the
  // GUI thread's events run meanwhile, for answers given on other threads.
  QJsonValue Response(int id) {
    QDeadlineTimer limit(30000);
    while (!responses_.contains(id) && !limit.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const QJsonObject response = responses_.value(id);
    return response.contains("data") ? response.value("data") : QJsonValue(QJsonValue::Undefined);
  }

  void sendMessage(const QJsonObject& message) override {
    if (message.value("type").toInt() == 10)
      responses_.insert(message.value("id").toInt(), message);
  }

 private:
  int Send(QJsonObject message) {
    const int id = next_id_++;
    message.insert("id", id);
    Q_EMIT messageReceived(message, this);
    return id;
  }

  QWebChannel channel_;
  QMultiHash<int, QJsonObject> responses_;
  int next_id_ = 1;
};

class HostObjectTest : public ::testing::Test {
 protected:
  HostObjectTest() : host_(RecordingLibrary()), host_calls_(&host_, &OndrelHost::hostCall) {
    {
      std::lock_guard lock(ForwardedCallAnswers().mutex);
      ForwardedCallAnswers().answers.clear();
    }
    std::lock_guard lock(recorder().mutex);
    recorder().library_calls.clear();
    recorder().permission_calls.clear();
    recorder().hold = false;
    recorder().held.clear();
  }

  size_t LibraryCalls() {
    std::lock_guard lock(recorder().mutex);
    return recorder().library_calls.size();
  }
  size_t PermissionCalls() {
    std::lock_guard lock(recorder().mutex);
    return recorder().permission_calls.size();
  }
  void HoldLibraryCalls(bool hold) {
    std::lock_guard lock(recorder().mutex);
    recorder().hold = hold;
  }
  Recorder::Held HeldCall(size_t index) {
    std::lock_guard lock(recorder().mutex);
    return recorder().held.at(index);
  }

  // Every call the host took is answered, none waits, and `extra` answers came for calls answered
  // already.
  void ExpectLedgerSettled(int64_t calls, int64_t extra = 0) {
    const OndrelHost::Ledger ledger = host_.ledger();
    EXPECT_EQ(ledger.calls, calls);
    EXPECT_EQ(ledger.answered, calls);
    EXPECT_EQ(ledger.waiting, 0);
    EXPECT_EQ(ledger.extra_answers, extra);
  }

  // What staging needs from the page and the scheme handler; both outlive the host.
  StagingArea area_;
  engine::StagedBytes staged_bytes_;
  OndrelHost host_;
  QSignalSpy host_calls_;
};

const QString kNul = QString(QChar(u'\0'));
const QString kAutomation = QStringLiteral("AutomationService");
const QString kBadRequest = QStringLiteral("Failed to parse RPC request.");
const QString kTooLarge = QStringLiteral("Request too large: more than 67108864 bytes.");

TEST_F(HostObjectTest, BadInputIsRejectedOnceAndReachesNothing) {
  const QString paste = QStringLiteral("Paste");
  const QString permissions = QStringLiteral("SystemPermissionsService");
  struct BadCall {
    const char* what;
    QString service;
    QString method;
    QJsonValue request;
    QString rejection;
  };
  const std::vector<BadCall> cases = {
      {"base64 without padding", kAutomation, paste, "AAE", kBadRequest},
      {"base64 with padding inside", kAutomation, paste, "AA==AAAA", kBadRequest},
      {"base64url alphabet", kAutomation, paste, "-_-_", kBadRequest},
      {"base64 with a space", kAutomation, paste, "AAAA AAAA", kBadRequest},
      {"base64 with a newline", kAutomation, paste, "AAAA\nAAAA", kBadRequest},
      {"non-ASCII text", kAutomation, paste, QStringLiteral("AAA\u00e9"), kBadRequest},
      {"text beyond Latin-1", kAutomation, paste, QStringLiteral("AA\u20ac="), kBadRequest},
      {"bad base64 to the host's own service", permissions, "GetPermissionsStatus", "=",
       kBadRequest},
      {"NUL in the service name", kAutomation + kNul + "x", paste, "", "Service not found."},
      {"NUL in the method name", kAutomation, paste + kNul, "", "Method not found."},
      {"NUL in the host's own service name", permissions + kNul, "GetPermissionsStatus", "",
       "Service not found."},
      {"one byte over the cap", kAutomation, paste, Base64Zeros(OndrelHost::kMaxRequestBytes + 1),
       kTooLarge},
  };
  for (const BadCall& call : cases) {
    SCOPED_TRACE(call.what);
    EXPECT_EQ(AnswerOf(host_.invoke(call.service, call.method, call.request)),
              Rejected(call.rejection));
  }
  EXPECT_EQ(LibraryCalls(), 0u);
  EXPECT_EQ(PermissionCalls(), 0u);
  EXPECT_EQ(host_calls_.count(), 0);
  ExpectLedgerSettled(int64_t(cases.size()));
}

TEST_F(HostObjectTest, GoodCallsReachTheLibraryOnceAndItsAnswerPassesOnUnchanged) {
  struct GoodCall {
    QString service;
    QString method;
    std::string answer;
  };
  const std::vector<GoodCall> cases = {
      {kAutomation, "Paste", Replied("")},
      {kAutomation, "Echo", Replied("AAAA")},
      // Unknown names are the library's to judge: they reach it, and its rejection is the answer.
      {"NoSuchService", "Paste", Rejected("Service not found.")},
      {kAutomation, "NoSuchMethod", Rejected("Method not found.")},
      {"", "", Rejected("Service not found.")},
  };
  for (const GoodCall& call : cases) {
    SCOPED_TRACE(call.service.toStdString() + "." + call.method.toStdString());
    // The library answered before the slot returned: the future is ready, no thread involved.
    EXPECT_EQ(AnswerOf(host_.invoke(call.service, call.method, QStringLiteral("AAAA"))),
              call.answer);
  }
  ExpectLedgerSettled(int64_t(cases.size()));
  std::lock_guard lock(recorder().mutex);
  ASSERT_EQ(recorder().library_calls.size(), cases.size());
  EXPECT_EQ(recorder().library_calls[4].service, "");
  for (const ReachedCall& reached : recorder().library_calls) EXPECT_EQ(reached.len, 3u);
}

TEST_F(HostObjectTest, RequestOfExactlyTheCapPasses) {
  const QFuture<QJsonObject> answer =
      host_.invoke(kAutomation, "Paste", Base64Zeros(OndrelHost::kMaxRequestBytes));
  EXPECT_EQ(AnswerOf(answer), Replied(""));
  std::lock_guard lock(recorder().mutex);
  ASSERT_EQ(recorder().library_calls.size(), 1u);
  EXPECT_EQ(recorder().library_calls[0].len, size_t(OndrelHost::kMaxRequestBytes));
}

// Through the channel: an answer given at once is the channel's response before the call returns;
// one the library gives later from another thread (twice, here) is its one response when it comes.
TEST_F(HostObjectTest, EachCallGetsOneResponseWhicheverThreadAnswers) {
  PageChannel page(&host_);
  const int at_once = page.Call("invoke", {kAutomation, "Echo", "AQ=="});
  EXPECT_EQ(page.ResponsesTo(at_once), 1) << "answered inside the call, with no thread hop";
  EXPECT_EQ(AsJson(page.Response(at_once)), Replied("AQ=="));

  HoldLibraryCalls(true);
  const int later = page.Call("invoke", {kAutomation, "Paste", ""});
  const int other = page.Call("invoke", {kAutomation, "Paste", ""});
  EXPECT_EQ(page.ResponsesTo(later), 0);
  EXPECT_EQ(host_.ledger().waiting, 2);
  const Recorder::Held first = HeldCall(0);
  const Recorder::Held second = HeldCall(1);
  std::thread library_thread([first, second] {
    second.reject(second.id, "Not now.");
    first.reply(first.id, "\x01", 1);
    first.reject(first.id, "late");
    first.reply(first.id, "\x02", 1);
  });
  library_thread.join();
  EXPECT_EQ(AsJson(page.Response(later)), Replied("AQ=="));
  EXPECT_EQ(AsJson(page.Response(other)), Rejected("Not now."));
  // One more call through the channel: any second response would have come before its own.
  const int last = page.Call("invoke", {kAutomation, "Paste", ""});
  HeldCall(2).reply(HeldCall(2).id, nullptr, 0);
  EXPECT_EQ(AsJson(page.Response(last)), Replied(""));
  EXPECT_EQ(page.ResponsesTo(later), 1);
  EXPECT_EQ(page.ResponsesTo(other), 1);
  // The library's second and third answers never reached the host: its answer table takes one.
  ExpectLedgerSettled(4);
}

TEST_F(HostObjectTest, ClipboardTextIsCheckedLikeRequests) {
  simulated_desktop::SetClipboardText("kept");
  EXPECT_EQ(AnswerOf(host_.setClipboardText(QString(OndrelHost::kMaxRequestBytes + 1, u'x'))),
            Rejected("Text too large: more than 67108864 characters."));
  EXPECT_EQ(simulated_desktop::ClipboardText(), "kept");
  EXPECT_EQ(AnswerOf(host_.setClipboardText(QStringLiteral("Meet at nine \u2013 ok"))),
            Replied(""));
  EXPECT_EQ(simulated_desktop::ClipboardText(), "Meet at nine \u2013 ok");
  EXPECT_EQ(LibraryCalls(), 0u);
  ExpectLedgerSettled(2);
}

// What the channel turns the page's arguments into: a request or clipboard text of the wrong type
// is refused (not taken as the empty text), and a call with the wrong number of arguments, which
// the channel never passes to a slot, gets a response that is no answer.
TEST_F(HostObjectTest, ArgumentsOfTheWrongTypeOrNumberNeverPassAsEmptyOnes) {
  const std::string bad_request = Rejected(kBadRequest);
  const std::string bad_text = Rejected("The clipboard text is not a string.");
  const std::string not_taken = "no answer";
  struct Case {
    const char* what;
    const char* slot;
    QJsonArray args;
    std::string response;
  };
  const std::vector<Case> cases = {
      {"null request", "invoke", {kAutomation, "Paste", QJsonValue::Null}, bad_request},
      {"object request", "invoke", {kAutomation, "Paste", QJsonObject{}}, bad_request},
      {"array request", "invoke", {kAutomation, "Paste", QJsonArray{"AAAA"}}, bad_request},
      {"number request", "invoke", {kAutomation, "Paste", 0}, bad_request},
      {"null request to the host's own service",
       "invoke",
       {"SystemPermissionsService", "GetPermissionsStatus", QJsonValue::Null},
       bad_request},
      {"staged request while staging is off",
       "invoke",
       {kAutomation, "Paste", Staged(1, 70000)},
       bad_request},
      {"null clipboard text", "setClipboardText", {QJsonValue::Null}, bad_text},
      {"object clipboard text", "setClipboardText", {QJsonObject{{"text", "x"}}}, bad_text},
      {"array clipboard text", "setClipboardText", {QJsonArray{"x"}}, bad_text},
      {"number clipboard text", "setClipboardText", {42}, bad_text},
      {"two arguments", "invoke", {kAutomation, "Paste"}, not_taken},
      {"four arguments", "invoke", {kAutomation, "Paste", "", ""}, not_taken},
      {"clipboard without text", "setClipboardText", {}, not_taken},
  };
  simulated_desktop::SetClipboardText("kept");
  PageChannel page(&host_);
  int taken = 0;
  for (const Case& call : cases) {
    SCOPED_TRACE(call.what);
    const int id = page.Call(call.slot, call.args);
    ASSERT_EQ(page.ResponsesTo(id), 1) << "every response comes at once";
    const QJsonValue response = page.Response(id);
    if (call.response == not_taken) {
      const QJsonObject fields = response.toObject();
      EXPECT_TRUE(!fields.contains("replied") && !fields.contains("rejected")) << AsJson(response);
    } else {
      ++taken;
      EXPECT_EQ(AsJson(response), call.response);
    }
  }
  EXPECT_EQ(simulated_desktop::ClipboardText(), "kept");
  EXPECT_EQ(PermissionCalls(), 0u);
  EXPECT_EQ(LibraryCalls(), 0u);
  ExpectLedgerSettled(taken);
}

// The page's answers to the library's calls: only the waiting id's first answer reaches the
// library; one that is not base64 or no payload reaches it as a rejection.
TEST_F(HostObjectTest, PageAnswersToForwardedCallsReachTheLibraryOnce) {
  const ReplyFn reply = &RecordLibraryReply;
  const RejectFn reject = &RecordLibraryReject;
  host_.pageReady();
  host_.ForwardToPage(41, "PageService", "Do", "hi", 2, reply, reject);
  host_.ForwardToPage(42, "PageService", "Do", "", 0, reply, reject);
  host_.ForwardToPage(43, "PageService", "Do", "", 0, reply, reject);
  host_.ForwardToPage(44, "PageService", "Do", "", 0, reply, reject);
  ASSERT_EQ(host_calls_.count(), 4);
  EXPECT_EQ(host_calls_.at(0).at(3).toString(), "aGk=");
  const double first = host_calls_.at(0).at(0).toDouble();
  const double second = host_calls_.at(1).at(0).toDouble();
  const double third = host_calls_.at(2).at(0).toDouble();
  const double fourth = host_calls_.at(3).at(0).toDouble();

  host_.replyHostCall(first + 100, "AAAA");  // no such call
  host_.replyHostCall(-1, "AAAA");
  host_.replyHostCall(std::numeric_limits<double>::quiet_NaN(), "AAAA");
  host_.replyHostCall(first, "b2s=");
  host_.replyHostCall(first, "AAAA");  // answered already
  host_.rejectHostCall(first, "again");
  host_.replyHostCall(second, "not base64");
  host_.replyHostCall(second, "AAAA");
  host_.replyHostCall(third, QJsonValue::Null);  // no text is no empty response
  host_.replyHostCall(fourth, Staged(3, 10));    // staging is off

  // The page going rejects nothing further: every call is answered.
  host_.PageUnloaded();
  std::lock_guard lock(ForwardedCallAnswers().mutex);
  EXPECT_EQ(ForwardedCallAnswers().answers,
            (std::vector<std::string>{"reply 41 ok", "reject 42 Failed to parse RPC response.",
                                      "reject 43 Failed to parse RPC response.",
                                      "reject 44 Failed to parse RPC response."}));
  EXPECT_EQ(LibraryCalls(), 0u);
}

TEST_F(HostObjectTest, StagedRequestsAreTakenFromThePageAndCheckedLikeOthers) {
  const QByteArray staged(70000, 'x');
  struct Case {
    const char* what;
    QString service;
    QJsonValue request;
    bool read;          // whether the host takes bytes out of the staging area
    bool dropped;       // whether it drops them there unread
    QVariant given;     // what the staging area gives
    QString rejection;  // empty: the call reaches the library
  };
  const std::vector<Case> cases = {
      {"good", kAutomation, Staged(1, 70000), true, false, staged, ""},
      {"nothing staged", kAutomation, Staged(2, 70000), true, false, QVariant(), kBadRequest},
      {"text, not bytes", kAutomation, Staged(3, 70000), true, false, QString(70000, u'x'),
       kBadRequest},
      {"fewer bytes than announced", kAutomation, Staged(4, 70001), true, false, staged,
       kBadRequest},
      {"NUL in the service name", kAutomation + kNul, Staged(5, 70000), true, false, staged,
       "Service not found."},
      {"negative length", kAutomation, Staged(6, -1), false, true, {}, kBadRequest},
      {"fractional length", kAutomation, Staged(7, 1.5), false, true, {}, kBadRequest},
      {"length as text",
       kAutomation,
       QJsonObject{{"token", 8}, {"byteLength", "70000"}},
       false,
       true,
       {},
       kBadRequest},
      {"no token", kAutomation, QJsonObject{{"byteLength", 70000}}, false, false, {}, kBadRequest},
      {"token zero", kAutomation, Staged(0, 70000), false, false, {}, kBadRequest},
      {"token past 2^53",
       kAutomation,
       Staged(9007199254740992.0, 70000),
       false,
       false,
       {},
       kBadRequest},
      {"over the cap",
       kAutomation,
       Staged(9, double(OndrelHost::kMaxRequestBytes) + 1),
       false,
       true,
       {},
       kTooLarge},
      {"exactly the cap is read", kAutomation, Staged(10, double(OndrelHost::kMaxRequestBytes)),
       true, false, QVariant(), kBadRequest},
  };
  host_.StageLargePayloads(area_.Area(), &staged_bytes_);
  for (const Case& call : cases) {
    SCOPED_TRACE(call.what);
    const size_t reached = LibraryCalls();
    area_.taken.clear();
    area_.dropped.clear();
    const QFuture<QJsonObject> answer = host_.invoke(call.service, "Paste", call.request);
    const qint64 token = qint64(call.request.toObject().value("token").toDouble());
    EXPECT_EQ(area_.taken, call.read ? std::vector<qint64>{token} : std::vector<qint64>{});
    EXPECT_EQ(area_.dropped, call.dropped ? std::vector<qint64>{token} : std::vector<qint64>{});
    if (call.read) {
      EXPECT_EQ(AnswerOf(answer), "waiting") << "answered before the bytes came";
      area_.Give(call.given);
    }
    if (call.rejection.isEmpty()) {
      EXPECT_EQ(AnswerOf(answer), Replied(""));
      ASSERT_EQ(LibraryCalls(), reached + 1);
      std::lock_guard lock(recorder().mutex);
      EXPECT_EQ(recorder().library_calls.back().len, size_t(staged.size()));
    } else {
      EXPECT_EQ(AnswerOf(answer), Rejected(call.rejection));
      EXPECT_EQ(LibraryCalls(), reached);
    }
  }
  ExpectLedgerSettled(int64_t(cases.size()));
}

// Answers from the threshold up wait in the store for the page to fetch once, named by the token in
// the answer; smaller ones, and all of them while staging is off, cross as base64.
TEST_F(HostObjectTest, LargeAnswersAreStagedForThePageToFetchOnce) {
  const QByteArray below(OndrelHost::kStagingThreshold - 1, 'b');
  const QByteArray at(OndrelHost::kStagingThreshold, 'a');
  const QByteArray above(OndrelHost::kStagingThreshold + 1, 'c');
  const auto echo = [this](const QByteArray& bytes) {
    return host_.invoke(kAutomation, "Echo", QString::fromLatin1(bytes.toBase64()));
  };
  EXPECT_EQ(AnswerOf(echo(at)), Replied(QString::fromLatin1(at.toBase64()))) << "staging is off";

  host_.StageLargePayloads(area_.Area(), &staged_bytes_);
  EXPECT_EQ(AnswerOf(echo(below)), Replied(QString::fromLatin1(below.toBase64())));
  EXPECT_EQ(staged_bytes_.size(), 0);
  for (const QByteArray& large : {at, above}) {
    const QJsonObject answer = echo(large).result();
    const QJsonObject payload = answer.value("replied").toObject();
    ASSERT_EQ(payload.value("byteLength").toDouble(), double(large.size())) << AsJson(answer);
    const auto token = qint64(payload.value("token").toDouble());
    QByteArray fetched;
    ASSERT_TRUE(staged_bytes_.Take(engine::StagedPath(token), &fetched));
    EXPECT_EQ(fetched, large);
    EXPECT_FALSE(staged_bytes_.Take(engine::StagedPath(token), &fetched)) << "fetched twice";
  }

  // The page going drops what it did not fetch.
  echo(at);
  EXPECT_EQ(staged_bytes_.size(), 1);
  host_.PageUnloaded();
  EXPECT_EQ(staged_bytes_.size(), 0);
  ExpectLedgerSettled(5);
}

// Forwarded calls from the threshold up cross raw both ways: the request waits in the store for the
// page to fetch, the page's staged answer is taken from the staging area; an answer that comes
// while the bytes are read, or the page going, answers the call first.
TEST_F(HostObjectTest, LargeForwardedCallsCrossStagedAndAreAnsweredOnce) {
  host_.StageLargePayloads(area_.Area(), &staged_bytes_);
  host_.pageReady();
  const QByteArray large(OndrelHost::kStagingThreshold, 'r');
  const QByteArray below(OndrelHost::kStagingThreshold - 1, 's');
  host_.ForwardToPage(51, "PageService", "Do", below.constData(), size_t(below.size()),
                      &RecordLibraryReply, &RecordLibraryReject);
  ASSERT_EQ(host_calls_.count(), 1);
  EXPECT_EQ(host_calls_.at(0).at(3).toString(), QString::fromLatin1(below.toBase64()));
  const double small_call = host_calls_.at(0).at(0).toDouble();

  std::vector<double> large_calls;
  for (uint64_t library_id : {52u, 53u, 54u, 55u}) {
    host_.ForwardToPage(library_id, "PageService", "Do", large.constData(), size_t(large.size()),
                        &RecordLibraryReply, &RecordLibraryReject);
    large_calls.push_back(host_calls_.last().at(0).toDouble());
  }
  ASSERT_EQ(host_calls_.count(), 5);
  const QVariantMap request = host_calls_.at(1).at(3).toMap();
  EXPECT_EQ(host_calls_.at(1).at(1).toString(), "PageService");
  EXPECT_EQ(request.value("byteLength").toDouble(), double(large.size()));
  QByteArray fetched;
  ASSERT_TRUE(
      staged_bytes_.Take(engine::StagedPath(qint64(request.value("token").toDouble())), &fetched));
  EXPECT_EQ(fetched, large);

  // 52: the page's staged answer; 53: bytes of another length; 54: a plain answer comes while the
  // staged one is read; 55: the page goes while its answer is read. The small call is answered
  // plainly.
  const QByteArray answer(70000, 'a');
  for (size_t i = 0; i < large_calls.size(); ++i) {
    host_.replyHostCall(large_calls[i], Staged(double(100 + i), double(answer.size())));
  }
  EXPECT_EQ(area_.taken, (std::vector<qint64>{100, 101, 102, 103}));
  area_.Give(answer);
  area_.Give(answer.left(10));
  host_.replyHostCall(large_calls[2], "b2s=");
  area_.Give(answer);
  host_.replyHostCall(small_call, "b2s=");
  EXPECT_EQ(staged_bytes_.size(), 1) << "answered calls' unfetched requests are dropped; 55 waits";
  host_.PageUnloaded();
  EXPECT_EQ(staged_bytes_.size(), 0) << "dropped with the page";
  area_.Give(answer);

  std::lock_guard lock(ForwardedCallAnswers().mutex);
  EXPECT_EQ(ForwardedCallAnswers().answers,
            (std::vector<std::string>{"reply 52 " + answer.toStdString(),
                                      "reject 53 Failed to parse RPC response.", "reply 54 ok",
                                      "reply 51 ok", "reject 55 Page unloaded."}));
}

// The page goes with calls waiting: each is answered "Page unloaded." at once, so nothing of it
// reaches the next document; the library's later answer and the staged bytes read later are
// dropped.
TEST_F(HostObjectTest, PageGoingAnswersItsWaitingCallsOnce) {
  host_.StageLargePayloads(area_.Area(), &staged_bytes_);
  HoldLibraryCalls(true);
  const QFuture<QJsonObject> held = host_.invoke(kAutomation, "Paste", "");
  const QFuture<QJsonObject> reading = host_.invoke(kAutomation, "Paste", Staged(1, 70000));
  ASSERT_EQ(LibraryCalls(), 1u);
  EXPECT_EQ(AnswerOf(held), "waiting");
  EXPECT_EQ(AnswerOf(reading), "waiting");

  host_.PageUnloaded();
  EXPECT_EQ(AnswerOf(held), Rejected("Page unloaded."));
  EXPECT_EQ(AnswerOf(reading), Rejected("Page unloaded."));

  const Recorder::Held call = HeldCall(0);
  std::thread library_thread([call] { call.reply(call.id, "\x01", 1); });
  library_thread.join();
  area_.Give(QByteArray(70000, 'x'));
  EXPECT_EQ(LibraryCalls(), 1u) << "the bytes read after the page went reach nothing";
  EXPECT_EQ(AnswerOf(held), Rejected("Page unloaded."));
  ExpectLedgerSettled(2, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
