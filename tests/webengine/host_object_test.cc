// The host object's handling of what the page sends it: every call gets exactly one answer (the
// slot's result when given at once, else a signal), and input the page gets wrong (bad or reused
// call ids, text that is not base64, more than the cap, names with NUL) is rejected without
// reaching the library or the host's own permissions service. The library here is a recorder that
// answers as the real one would.
#include "webengine/host_object.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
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

// The page's side of staged requests: what the host asked it for, and the answers it will give.
struct StagedRequestPage {
  std::vector<double> asked;
  std::vector<OndrelHost::PageStaged> asked_for;
  std::vector<std::function<void(const QVariant&)>> unanswered;

  OndrelHost::StagedReader Reader() {
    return
        [this](OndrelHost::PageStaged what, double id, std::function<void(const QVariant&)> done) {
          asked.push_back(id);
          asked_for.push_back(what);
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

// The answers of one kind the page got, {call id, payload} each, from the slots' results and the
// signals alike, in the order they came.
class AnswerLog : public QList<QList<QVariant>> {
 public:
  // Waits up to `ms` for one more answer, running the GUI thread's events.
  bool wait(int ms) {
    const qsizetype before = size();
    QDeadlineTimer deadline(ms);
    while (size() == before && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return size() > before;
  }
};

// A JSON value as compact text, for messages and comparisons.
std::string AsJson(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

// The page's end of the channel as the engine carries it: the JSON messages the page's
// qwebchannel.js sends go in, and the channel's response to each call (its slot's result) is kept.
class PageChannel : public QWebChannelAbstractTransport {
 public:
  explicit PageChannel(QObject* host) {
    channel_.registerObject(QStringLiteral("ondrelHost"), host);
    channel_.connectTo(this);
    Send(QJsonObject{{"type", 3}});  // the page's first message: what the host publishes
  }

  // Calls `slot` with `args` as the page does; the channel's response, or undefined when none came.
  QJsonValue Call(const QString& slot, const QJsonArray& args) {
    return Send(
        QJsonObject{{"type", 6}, {"object", "ondrelHost"}, {"method", slot}, {"args", args}});
  }

  void sendMessage(const QJsonObject& message) override {
    if (message.value("type").toInt() == 10)
      responses_.insert(message.value("id").toInt(), message);
  }

 private:
  QJsonValue Send(QJsonObject message) {
    const int id = next_id_++;
    message.insert("id", id);
    Q_EMIT messageReceived(message, this);
    const QJsonObject response = responses_.take(id);
    return response.contains("data") ? response.value("data") : QJsonValue(QJsonValue::Undefined);
  }

  QWebChannel channel_;
  QHash<int, QJsonObject> responses_;
  int next_id_ = 1;
};

class HostObjectTest : public ::testing::Test {
 protected:
  HostObjectTest() : host_(RecordingLibrary()), host_calls_(&host_, &OndrelHost::hostCall) {
    const auto log_signal = [this](AnswerLog* log) {
      return [this, log](double call_id, const QVariant& payload) {
        ++signalled_;
        log->append({call_id, payload});
      };
    };
    QObject::connect(&host_, &OndrelHost::replied, log_signal(&replied_));
    QObject::connect(&host_, &OndrelHost::rejected, log_signal(&rejected_));
    QObject::connect(&host_, &OndrelHost::repliedStaged, log_signal(&staged_replies_));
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

  // Expects exactly one answer so far in all: a rejection of `call_id` with `text`.
  void ExpectOnlyRejection(double call_id, const QString& text) {
    EXPECT_EQ(replied_.count(), 0);
    ASSERT_EQ(rejected_.count(), 1);
    const double answered_id = rejected_.at(0).at(0).toDouble();
    if (std::isnan(call_id)) {
      EXPECT_TRUE(std::isnan(answered_id));
    } else {
      EXPECT_EQ(answered_id, call_id);
    }
    EXPECT_EQ(rejected_.at(0).at(1).toString(), text);
  }

  // Every call the host took is answered, none waits, no answer came twice.
  void ExpectLedgerSettled(int64_t calls) {
    const OndrelHost::Ledger ledger = host_.ledger();
    EXPECT_EQ(ledger.calls, calls);
    EXPECT_EQ(ledger.answered, calls);
    EXPECT_EQ(ledger.waiting, 0);
    EXPECT_EQ(ledger.extra_answers, 0);
  }

  // The slots as the page's channel calls them: their results join the signals' answers.
  void Invoke(double call_id, const QString& service, const QString& method,
              const QString& request) {
    Record(call_id, host_.invoke(call_id, service, method, request));
  }
  void InvokeStaged(double call_id, const QString& service, const QString& method, double length) {
    Record(call_id, host_.invokeStaged(call_id, service, method, length));
  }
  void SetClipboardText(double call_id, const QString& text) {
    Record(call_id, host_.setClipboardText(call_id, text));
  }
  void Record(double call_id, const QVariant& result) {
    const QVariantMap answer = result.toMap();
    ASSERT_FALSE(answer.isEmpty()) << "a slot that took a call says so";
    if (answer.firstKey() == "accepted") return;
    ASSERT_EQ(answer.size(), 1);
    ++in_results_;
    AnswerLog& log = answer.firstKey() == "replied"         ? replied_
                     : answer.firstKey() == "repliedStaged" ? staged_replies_
                                                            : rejected_;
    ASSERT_TRUE(&log != &rejected_ || answer.firstKey() == "rejected")
        << answer.firstKey().toStdString();
    log.append({call_id, answer.first()});
  }

  // What staging needs from the page and the scheme handler; both outlive the host.
  StagedRequestPage page_;
  engine::StagedBytes staged_bytes_;
  OndrelHost host_;
  AnswerLog replied_;
  AnswerLog rejected_;
  AnswerLog staged_replies_;
  int in_results_ = 0;  // answers that came as slot results
  int signalled_ = 0;   // answers that came as signals
  QSignalSpy host_calls_;
};

// Base64 text of `bytes` zero bytes, as the page would send it.
QString Base64Zeros(qsizetype bytes) {
  return QString::fromLatin1(QByteArray(bytes, '\0').toBase64());
}

const QString kNul = QString(QChar(u'\0'));

struct BadCall {
  const char* what;
  double call_id;
  QString service;
  QString method;
  QString request;
  QString rejection;
};

TEST_F(HostObjectTest, BadInputIsRejectedOnceAndReachesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const QString paste = QStringLiteral("Paste");
  const QString automation = QStringLiteral("AutomationService");
  const QString permissions = QStringLiteral("SystemPermissionsService");
  const QString bad_id = QStringLiteral("Bad call id.");
  const QString bad_request = QStringLiteral("Failed to parse RPC request.");
  const std::vector<BadCall> cases = {
      {"zero call id", 0, automation, paste, "", bad_id},
      {"negative call id", -3, automation, paste, "", bad_id},
      {"fractional call id", 1.5, automation, paste, "", bad_id},
      {"NaN call id", nan, automation, paste, "", bad_id},
      {"infinite call id", infinity, automation, paste, "", bad_id},
      {"call id 2^53", 9007199254740992.0, automation, paste, "", bad_id},
      // A bad id wins over everything else wrong with the call: one rejection, not two.
      {"bad call id and bad base64", -1, automation, paste, "!!!!", bad_id},
      {"base64 without padding", 1, automation, paste, "AAE", bad_request},
      {"base64 with padding inside", 2, automation, paste, "AA==AAAA", bad_request},
      {"base64url alphabet", 3, automation, paste, "-_-_", bad_request},
      {"base64 with a space", 4, automation, paste, "AAAA AAAA", bad_request},
      {"base64 with a newline", 5, automation, paste, "AAAA\nAAAA", bad_request},
      {"non-ASCII text", 6, automation, paste, QStringLiteral("AAA\u00e9"), bad_request},
      {"text beyond Latin-1", 7, automation, paste, QStringLiteral("AA\u20ac="), bad_request},
      {"bad base64 to the host's own service", 8, permissions, "GetPermissionsStatus", "=",
       bad_request},
      {"NUL in the service name", 9, automation + kNul + "x", paste, "", "Service not found."},
      {"NUL in the method name", 10, automation, paste + kNul, "", "Method not found."},
      {"NUL in the host's own service name", 11, permissions + kNul, "GetPermissionsStatus", "",
       "Service not found."},
      {"one byte over the cap", 12, automation, paste,
       Base64Zeros(OndrelHost::kMaxRequestBytes + 1),
       "Request too large: more than 67108864 bytes."},
  };
  for (const BadCall& call : cases) {
    SCOPED_TRACE(call.what);
    replied_.clear();
    rejected_.clear();
    Invoke(call.call_id, call.service, call.method, call.request);
    ExpectOnlyRejection(call.call_id, call.rejection);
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
    bool replied;
    QString answer;
  };
  const std::vector<GoodCall> cases = {
      {"AutomationService", "Paste", true, ""},
      // Unknown names are the library's to judge: they reach it, and its rejection is the answer.
      {"NoSuchService", "Paste", false, "Service not found."},
      {"AutomationService", "NoSuchMethod", false, "Method not found."},
      {"", "", false, "Service not found."},
  };
  double call_id = 0;
  for (const GoodCall& call : cases) {
    SCOPED_TRACE(call.service.toStdString() + "." + call.method.toStdString());
    replied_.clear();
    rejected_.clear();
    Invoke(++call_id, call.service, call.method, QStringLiteral("AAAA"));
    AnswerLog& answers = call.replied ? replied_ : rejected_;
    EXPECT_EQ(replied_.count() + rejected_.count(), 1);
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toDouble(), call_id);
    EXPECT_EQ(answers.at(0).at(1).toString(), call.answer);
  }
  // The library answered each at once: every answer is the slot's result, none a signal.
  EXPECT_EQ(in_results_, int(cases.size()));
  EXPECT_EQ(signalled_, 0);
  std::lock_guard lock(recorder().mutex);
  ASSERT_EQ(recorder().library_calls.size(), cases.size());
  EXPECT_EQ(recorder().library_calls[3].service, "");
  for (const ReachedCall& reached : recorder().library_calls) EXPECT_EQ(reached.len, 3u);
}

TEST_F(HostObjectTest, RequestOfExactlyTheCapPasses) {
  Invoke(1, "AutomationService", "Paste", Base64Zeros(OndrelHost::kMaxRequestBytes));
  EXPECT_EQ(rejected_.count(), 0) << rejected_.value(0).value(1).toString().toStdString();
  EXPECT_EQ(replied_.count(), 1);
  std::lock_guard lock(recorder().mutex);
  ASSERT_EQ(recorder().library_calls.size(), 1u);
  EXPECT_EQ(recorder().library_calls[0].len, size_t(OndrelHost::kMaxRequestBytes));
}

TEST_F(HostObjectTest, ReusedCallIdIsRefusedWhileTheFirstKeepsItsOneAnswer) {
  {
    std::lock_guard lock(recorder().mutex);
    recorder().hold = true;
  }
  Invoke(7, "AutomationService", "Paste", "");
  ASSERT_EQ(LibraryCalls(), 1u);
  Invoke(7, "AutomationService", "Paste", "");
  SetClipboardText(7, "text");
  EXPECT_EQ(LibraryCalls(), 1u);
  ASSERT_EQ(rejected_.count(), 2);
  for (const QList<QVariant>& rejection : rejected_) {
    EXPECT_EQ(rejection.at(0).toDouble(), 7);
    EXPECT_EQ(rejection.at(1).toString(), "Call id already in use.");
  }
  EXPECT_EQ(replied_.count(), 0);
  EXPECT_EQ(host_.ledger().waiting, 1);

  // The library answers the held call twice, from another thread: the page gets the first answer.
  Recorder::Held held{};
  {
    std::lock_guard lock(recorder().mutex);
    ASSERT_EQ(recorder().held.size(), 1u);
    held = recorder().held[0];
  }
  std::thread library_thread([held] {
    held.reply(held.id, "\x01", 1);
    held.reject(held.id, "late");
  });
  library_thread.join();
  ASSERT_TRUE(replied_.wait(10000));
  QCoreApplication::processEvents();
  ASSERT_EQ(replied_.count(), 1);
  EXPECT_EQ(replied_.at(0).at(0).toDouble(), 7);
  EXPECT_EQ(replied_.at(0).at(1).toString(), "AQ==");
  EXPECT_EQ(signalled_, 1) << "an answer after the slot returned comes as a signal";
  EXPECT_EQ(rejected_.count(), 2);
  ExpectLedgerSettled(3);

  // Once answered, the id may be used again.
  {
    std::lock_guard lock(recorder().mutex);
    recorder().hold = false;
  }
  Invoke(7, "AutomationService", "Paste", "");
  EXPECT_EQ(replied_.count(), 2);
}

TEST_F(HostObjectTest, ClipboardTextIsCheckedLikeRequests) {
  SetClipboardText(0, "never written");
  ExpectOnlyRejection(0, "Bad call id.");
  rejected_.clear();
  SetClipboardText(1, QString(OndrelHost::kMaxRequestBytes + 1, QChar(u'x')));
  ExpectOnlyRejection(1, "Text too large: more than 67108864 characters.");
  EXPECT_NE(simulated_desktop::ClipboardText(), "never written");
  rejected_.clear();
  SetClipboardText(2, QStringLiteral("Meet at nine \u2013 ok"));
  EXPECT_EQ(rejected_.count(), 0);
  ASSERT_EQ(replied_.count(), 1);
  EXPECT_EQ(replied_.at(0).at(1).toString(), "");
  EXPECT_EQ(simulated_desktop::ClipboardText(), "Meet at nine \u2013 ok");
  EXPECT_EQ(LibraryCalls(), 0u);
}

// What the channel turns the page's arguments into: a request or clipboard text that is no string
// is refused (not taken as the empty text), and a call with the wrong number of arguments, which
// the channel never passes to a slot, is told apart from one the host took and answers later.
TEST_F(HostObjectTest, ArgumentsOfTheWrongTypeOrNumberNeverPassAsEmptyOnes) {
  const QJsonValue bad_request = QJsonObject{{"rejected", "Failed to parse RPC request."}};
  const QJsonValue bad_text = QJsonObject{{"rejected", "The clipboard text is not a string."}};
  const QJsonValue accepted = QJsonObject{{"accepted", true}};
  const QJsonValue not_taken = QJsonValue::Undefined;  // no answer and no promise of one
  struct Case {
    const char* what;
    const char* slot;
    QJsonArray args;
    QJsonValue response;
  };
  const std::vector<Case> cases = {
      {"null request", "invoke", {1, "AutomationService", "Paste", QJsonValue::Null}, bad_request},
      {"object request", "invoke", {2, "AutomationService", "Paste", QJsonObject{}}, bad_request},
      {"array request",
       "invoke",
       {3, "AutomationService", "Paste", QJsonArray{"AAAA"}},
       bad_request},
      {"number request", "invoke", {4, "AutomationService", "Paste", 0}, bad_request},
      {"null request to the host's own service",
       "invoke",
       {5, "SystemPermissionsService", "GetPermissionsStatus", QJsonValue::Null},
       bad_request},
      {"null clipboard text", "setClipboardText", {6, QJsonValue::Null}, bad_text},
      {"object clipboard text", "setClipboardText", {7, QJsonObject{{"text", "x"}}}, bad_text},
      {"array clipboard text", "setClipboardText", {8, QJsonArray{"x"}}, bad_text},
      {"number clipboard text", "setClipboardText", {9, 42}, bad_text},
      {"two arguments", "invoke", {10, "AutomationService"}, not_taken},
      {"six arguments", "invoke", {11, "AutomationService", "Paste", "", "", ""}, not_taken},
      {"clipboard without text", "setClipboardText", {12}, not_taken},
      {"a call answered later", "invoke", {13, "AutomationService", "Paste", ""}, accepted},
  };
  simulated_desktop::SetClipboardText("kept");
  {
    std::lock_guard lock(recorder().mutex);
    recorder().hold = true;
  }
  PageChannel page(&host_);
  for (const Case& call : cases) {
    SCOPED_TRACE(call.what);
    const QJsonValue response = page.Call(call.slot, call.args);
    if (call.response.isUndefined()) {
      // The channel's own response for a call it could not make: anything but an answer or the
      // host's word that it took the call.
      const QJsonObject fields = response.toObject();
      EXPECT_TRUE(!fields.contains("accepted") && !fields.contains("replied") &&
                  !fields.contains("repliedStaged") && !fields.contains("rejected"))
          << AsJson(response);
    } else {
      EXPECT_EQ(AsJson(response), AsJson(call.response));
    }
  }
  EXPECT_EQ(simulated_desktop::ClipboardText(), "kept");
  EXPECT_EQ(PermissionCalls(), 0u);
  EXPECT_EQ(LibraryCalls(), 1u) << "only the call answered later reached the library";
  EXPECT_EQ(signalled_, 0);
  const OndrelHost::Ledger ledger = host_.ledger();
  EXPECT_EQ(ledger.calls, int64_t(cases.size()) - 3) << "the host never saw the three untaken";
  EXPECT_EQ(ledger.waiting, 1);
}

// The page's answers to the library's calls: only the waiting id's first answer reaches the
// library; one that is not base64 reaches it as a rejection.
TEST_F(HostObjectTest, PageAnswersToForwardedCallsReachTheLibraryOnce) {
  LibraryAnswers& library_answers = ForwardedCallAnswers();
  const ReplyFn reply = &RecordLibraryReply;
  const RejectFn reject = &RecordLibraryReject;

  host_.pageReady();
  host_.ForwardToPage(41, "PageService", "Do", "hi", 2, reply, reject);
  host_.ForwardToPage(42, "PageService", "Do", "", 0, reply, reject);
  host_.ForwardToPage(43, "PageService", "Do", "", 0, reply, reject);
  ASSERT_EQ(host_calls_.count(), 3);
  EXPECT_EQ(host_calls_.at(0).at(3).toString(), "aGk=");
  const double first = host_calls_.at(0).at(0).toDouble();
  const double second = host_calls_.at(1).at(0).toDouble();
  const double third = host_calls_.at(2).at(0).toDouble();

  host_.replyHostCall(first + second + 100, "AAAA");  // no such call
  host_.replyHostCall(-1, "AAAA");
  host_.replyHostCall(std::numeric_limits<double>::quiet_NaN(), "AAAA");
  host_.replyHostCall(first, "b2s=");
  host_.replyHostCall(first, "AAAA");  // answered already
  host_.rejectHostCall(first, "again");
  host_.replyHostCall(second, "not base64");
  host_.replyHostCall(second, "AAAA");
  host_.replyHostCall(third, QJsonValue::Null);  // no text is no empty response

  // The page going rejects nothing further: both calls are answered.
  host_.PageUnloaded();
  std::lock_guard lock(library_answers.mutex);
  EXPECT_EQ(library_answers.answers,
            (std::vector<std::string>{"reply 41 ok", "reject 42 Failed to parse RPC response.",
                                      "reject 43 Failed to parse RPC response."}));
  EXPECT_EQ(replied_.count() + rejected_.count(), 0);
  EXPECT_EQ(LibraryCalls(), 0u);
}

TEST_F(HostObjectTest, StagedRequestsAreReadFromThePageAndCheckedLikeOthers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QString bad_request = QStringLiteral("Failed to parse RPC request.");
  const QByteArray staged(70000, 'x');
  struct Case {
    const char* what;
    double call_id;
    QString service;
    double length;
    bool read;          // whether the host asks the page for the bytes
    QVariant given;     // what the page gives
    QString rejection;  // empty: the call reaches the library
  };
  const std::vector<Case> cases = {
      {"good", 1, "AutomationService", 70000, true, staged, ""},
      {"nothing staged", 2, "AutomationService", 70000, true, QVariant(), bad_request},
      {"text, not bytes", 3, "AutomationService", 70000, true, QString(70000, 'x'), bad_request},
      {"fewer bytes than announced", 4, "AutomationService", 70001, true, staged, bad_request},
      {"NUL in the service name", 5, "AutomationService" + kNul, 70000, true, staged,
       "Service not found."},
      {"negative length", 6, "AutomationService", -1, false, {}, bad_request},
      {"fractional length", 7, "AutomationService", 1.5, false, {}, bad_request},
      {"NaN length", 8, "AutomationService", nan, false, {}, bad_request},
      {"over the cap",
       9,
       "AutomationService",
       double(OndrelHost::kMaxRequestBytes) + 1,
       false,
       {},
       "Request too large: more than 67108864 bytes."},
      {"bad call id", 0, "AutomationService", 70000, false, {}, "Bad call id."},
  };
  StagedRequestPage& page = page_;
  host_.StageLargePayloads(page.Reader(), &staged_bytes_);
  for (const Case& call : cases) {
    SCOPED_TRACE(call.what);
    replied_.clear();
    rejected_.clear();
    const size_t reached = LibraryCalls();
    page.asked.clear();
    InvokeStaged(call.call_id, call.service, "Paste", call.length);
    ASSERT_EQ(page.asked.size(), call.read ? 1u : 0u);
    if (call.read) {
      EXPECT_EQ(page.asked[0], call.call_id);
      EXPECT_EQ(replied_.count() + rejected_.count(), 0) << "answered before the bytes came";
      page.Give(call.given);
    }
    if (call.rejection.isEmpty()) {
      EXPECT_EQ(rejected_.count(), 0);
      EXPECT_EQ(replied_.count(), 1);
      ASSERT_EQ(LibraryCalls(), reached + 1);
      std::lock_guard lock(recorder().mutex);
      EXPECT_EQ(recorder().library_calls.back().len, size_t(staged.size()));
    } else {
      ExpectOnlyRejection(call.call_id, call.rejection);
      EXPECT_EQ(LibraryCalls(), reached);
    }
  }
  ExpectLedgerSettled(int64_t(cases.size()));
}

TEST_F(HostObjectTest, StagedRequestsAreRefusedWhileStagingIsOff) {
  InvokeStaged(1, "AutomationService", "Paste", 70000);
  ExpectOnlyRejection(1, "Failed to parse RPC request.");
  EXPECT_EQ(LibraryCalls(), 0u);
}

// Answers from the threshold up wait in the store for the page to fetch once; smaller ones, and
// all of them while staging is off, cross as base64.
TEST_F(HostObjectTest, LargeAnswersAreStagedForThePageToFetchOnce) {
  AnswerLog& staged_replies = staged_replies_;
  const QByteArray below(OndrelHost::kStagingThreshold - 1, 'b');
  const QByteArray at(OndrelHost::kStagingThreshold, 'a');
  Invoke(1, "AutomationService", "Echo", QString::fromLatin1(at.toBase64()));
  ASSERT_EQ(replied_.count(), 1) << "staging is off";

  engine::StagedBytes& answers = staged_bytes_;
  host_.StageLargePayloads(page_.Reader(), &answers);
  Invoke(2, "AutomationService", "Echo", QString::fromLatin1(below.toBase64()));
  ASSERT_EQ(replied_.count(), 2);
  EXPECT_EQ(replied_.at(1).at(1).toString(), QString::fromLatin1(below.toBase64()));
  EXPECT_EQ(staged_replies.count(), 0);

  Invoke(3, "AutomationService", "Echo", QString::fromLatin1(at.toBase64()));
  ASSERT_EQ(staged_replies.count(), 1);
  EXPECT_EQ(replied_.count(), 2);
  EXPECT_EQ(staged_replies.at(0).at(0).toDouble(), 3);
  EXPECT_EQ(staged_replies.at(0).at(1).toDouble(), double(at.size()));
  QByteArray fetched;
  ASSERT_TRUE(answers.Take("/answers/3", &fetched));
  EXPECT_EQ(fetched, at);
  EXPECT_FALSE(answers.Take("/answers/3", &fetched)) << "fetched twice";

  // The page going drops what it did not fetch.
  Invoke(4, "AutomationService", "Echo", QString::fromLatin1(at.toBase64()));
  EXPECT_EQ(answers.size(), 1);
  host_.PageUnloaded();
  EXPECT_EQ(answers.size(), 0);
  ExpectLedgerSettled(4);
}

// Forwarded calls from the threshold up cross raw both ways: the request waits in the store for the
// page to fetch, the page's staged answer is taken from it; an answer that comes while the bytes
// are read, or the page going, answers the call first.
TEST_F(HostObjectTest, LargeForwardedCallsCrossStagedAndAreAnsweredOnce) {
  QSignalSpy staged_calls(&host_, &OndrelHost::hostCallStaged);
  host_.StageLargePayloads(page_.Reader(), &staged_bytes_);
  host_.pageReady();
  const QByteArray large(OndrelHost::kStagingThreshold, 'r');
  const QByteArray below(OndrelHost::kStagingThreshold - 1, 's');
  host_.ForwardToPage(51, "PageService", "Do", below.constData(), size_t(below.size()),
                      &RecordLibraryReply, &RecordLibraryReject);
  ASSERT_EQ(host_calls_.count(), 1);
  EXPECT_EQ(host_calls_.at(0).at(3).toString(), QString::fromLatin1(below.toBase64()));
  const double small_call = host_calls_.at(0).at(0).toDouble();

  const std::vector<std::pair<uint64_t, double>> large_calls = [&] {
    std::vector<std::pair<uint64_t, double>> calls;
    for (uint64_t library_id : {52u, 53u, 54u, 55u}) {
      host_.ForwardToPage(library_id, "PageService", "Do", large.constData(), size_t(large.size()),
                          &RecordLibraryReply, &RecordLibraryReject);
      calls.emplace_back(library_id, staged_calls.last().at(0).toDouble());
    }
    return calls;
  }();
  ASSERT_EQ(staged_calls.count(), 4);
  EXPECT_EQ(host_calls_.count(), 1);
  EXPECT_EQ(staged_calls.at(0).at(1).toString(), "PageService");
  EXPECT_EQ(staged_calls.at(0).at(3).toDouble(), double(large.size()));
  QByteArray fetched;
  ASSERT_TRUE(
      staged_bytes_.Take(engine::StagedHostCallPath(qint64(large_calls[0].second)), &fetched));
  EXPECT_EQ(fetched, large);

  // 52: the page's staged answer; 53: bytes of another length; 54: a plain answer comes while the
  // staged one is read; 55: the page goes while its answer is read. The small call is answered
  // plainly.
  const QByteArray answer(70000, 'a');
  host_.replyHostCallStaged(large_calls[0].second, double(answer.size()));
  host_.replyHostCallStaged(large_calls[1].second, double(answer.size()));
  host_.replyHostCallStaged(large_calls[2].second, double(answer.size()));
  host_.replyHostCallStaged(large_calls[3].second, double(answer.size()));
  ASSERT_EQ(page_.asked_for,
            std::vector<OndrelHost::PageStaged>(4, OndrelHost::PageStaged::kReply));
  EXPECT_EQ(page_.asked[0], large_calls[0].second);
  page_.Give(answer);
  page_.Give(answer.left(10));
  host_.replyHostCall(large_calls[2].second, "b2s=");
  page_.Give(answer);
  host_.replyHostCall(small_call, "b2s=");
  EXPECT_EQ(staged_bytes_.size(), 1) << "an answered call's unfetched request is dropped";
  host_.PageUnloaded();
  page_.Give(answer);

  std::lock_guard lock(ForwardedCallAnswers().mutex);
  EXPECT_EQ(ForwardedCallAnswers().answers,
            (std::vector<std::string>{"reply 52 " + answer.toStdString(),
                                      "reject 53 Failed to parse RPC response.", "reply 54 ok",
                                      "reply 51 ok", "reject 55 Page unloaded."}));
  EXPECT_EQ(staged_bytes_.size(), 0) << "dropped with the page";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
