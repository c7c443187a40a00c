// The host's end of the page bridge: the one object published to the page on its QWebChannel as
// "ondrelHost". The page calls its slots with call ids of its own choosing and gets exactly one
// answer per call: the slot's result when the answer is there before the slot returns, else a
// `replied`, `repliedStaged` or `rejected` signal; the library's calls to the host that the host
// does not serve itself reach the page as `hostCall` signals, which the page answers through
// `replyHostCall` or `rejectHostCall`. Bytes cross as base64 text, except payloads of
// kStagingThreshold bytes or more once StageLargePayloads is on: what the page announces with
// `invokeStaged` or `replyHostCallStaged` is taken raw from the page, and what the host sends
// (`repliedStaged`, `hostCallStaged`) is kept for the page to fetch raw.
//
// Input the page gets wrong (a call id that is no whole number from 1 to 2^53 - 1 or is still
// waiting, a request or clipboard text that is no JSON string, text that is not base64, more than
// kMaxRequestBytes of request, a name with a NUL character) is rejected and goes nowhere else. The
// request and text arguments are taken as JSON values and their type checked here: the channel
// would turn anything into an empty QString.
//
// Threads: made, used and destroyed on the GUI thread, except ForwardToPage and WaitForPageReady,
// which any thread may call. Answers that arrive on another thread are queued to the GUI thread.
// The object outlives every call it passes on: it is destroyed only after the library's and the
// host's later answers have all been given.
#ifndef ENGINE_WEBENGINE_HOST_OBJECT_H_
#define ENGINE_WEBENGINE_HOST_OBJECT_H_

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "client_library.h"
#include "webengine/staged_bytes.h"

namespace engine {

// Puts text on a real desktop's clipboard; false with the reason. Any thread.
using DesktopClipboardWriter = bool (*)(const std::string& text, std::string* error);

// Makes setClipboardText write through `writer` (the real desktop's clipboard) instead of the
// simulated desktop's. Main thread, before the window is made.
void UseDesktopClipboard(DesktopClipboardWriter writer);

class OndrelHost : public QObject {
  Q_OBJECT

 public:
  // The largest request or response the bridge passes on, in bytes.
  static constexpr qsizetype kMaxRequestBytes = qsizetype{64} << 20;

  // Payloads of this many bytes or more are staged rather than sent as base64, once staging is on.
  static constexpr qsizetype kStagingThreshold = qsizetype{64} << 10;

  // What the page stages for the host to take: the request of one of its calls, or its answer to a
  // forwarded call.
  enum class PageStaged { kRequest, kReply };

  // Takes what the page staged under `id` (a call id of the page's, or a forwarded call's) out of
  // the page and passes it to `done` on the GUI thread: a QByteArray, or anything else when the
  // page has none.
  using StagedReader = std::function<void(PageStaged what, double id,
                                          std::function<void(const QVariant& staged)> done)>;

  // What the host has seen of the page's calls: how many it took, how many it answered, how many
  // still wait, and how many answers came for calls answered already (and were dropped).
  struct Ledger {
    int64_t calls = 0;
    int64_t answered = 0;
    int64_t waiting = 0;
    int64_t extra_answers = 0;
  };

  explicit OndrelHost(const ClientLibrary& library, QObject* parent = nullptr);
  ~OndrelHost() override;

  // Lets large payloads travel raw: what the page announces with invokeStaged and
  // replyHostCallStaged is taken from it through `reader`; answers of the page's calls and requests
  // of forwarded calls of kStagingThreshold bytes or more go to `staged` for the page to fetch.
  // `staged` must outlive the host. GUI thread, before the page loads.
  void StageLargePayloads(StagedReader reader, StagedBytes* staged);

  // The library's call `id` to a service the host does not serve: passed to the page as `hostCall`,
  // or rejected with "Service not found." while no page is ready. Any thread.
  void ForwardToPage(uint64_t id, const char* service, const char* method, const char* data,
                     size_t len, ReplyFn reply, RejectFn reject);

  // The page is going (it starts loading again, or its renderer ended): the calls it was given are
  // rejected with "Page unloaded." and no more go to it until it calls pageReady again.
  void PageUnloaded();

  // Waits until the page has called pageReady, at most `limit`; true when it has. Any thread but
  // the GUI thread.
  bool WaitForPageReady(std::chrono::milliseconds limit);

  Ledger ledger() const;

 public Q_SLOTS:
  // The slots that take a call return its answer when it is given before they return:
  // {"replied": base64}, {"repliedStaged": byteLength} or {"rejected": text}, and no signal
  // follows; else {"accepted": true}, and the answer comes later as the signal of that name. A
  // call the channel never passed to a slot (the wrong number of arguments) gets neither, which
  // tells the page that no answer will come.
  QVariant invoke(double callId, const QString& service, const QString& method,
                  const QJsonValue& requestBase64);
  // As invoke, with the request's `byteLength` bytes staged in the page rather than in the call.
  QVariant invokeStaged(double callId, const QString& service, const QString& method,
                        double byteLength);
  QVariant setClipboardText(double callId, const QJsonValue& text);
  void replyHostCall(double callId, const QJsonValue& responseBase64);
  // As replyHostCall, with the response's `byteLength` bytes staged in the page.
  void replyHostCallStaged(double callId, double byteLength);
  void rejectHostCall(double callId, const QString& error);
  void pageReady();

 Q_SIGNALS:
  void replied(double callId, const QString& responseBase64);
  // A successful answer whose `byteLength` bytes wait at ondrel://app/answers/<callId>.
  void repliedStaged(double callId, double byteLength);
  void rejected(double callId, const QString& error);
  void hostCall(double callId, const QString& service, const QString& method,
                const QString& requestBase64);
  // A forwarded call whose `byteLength` bytes of request wait at ondrel://app/host-calls/<callId>.
  void hostCallStaged(double callId, const QString& service, const QString& method,
                      double byteLength);

 private:
  // A library call passed to the page, waiting for its answer.
  struct ForwardedCall {
    uint64_t library_id;
    ReplyFn reply;
    RejectFn reject;
  };

  // Registers the page's call `call_id`; false (and the call rejected) when the id is no valid id
  // or is still waiting.
  bool BeginCall(double call_id);
  // What the slots do, answering through Reply and Reject.
  void TakeStagedCall(double call_id, const QString& service, const QString& method,
                      double byte_length);
  void WriteClipboard(double call_id, const QJsonValue& text);
  // Passes the page's call on to the host's own service or the library. GUI thread.
  void Dispatch(double call_id, const QString& service, const QString& method,
                const QByteArray& request);
  // The only places the page's calls are answered. GUI thread.
  void Reply(double call_id, const QByteArray& response);
  void Reject(double call_id, const QString& error);
  // Whether `call_id` still waits for its answer, which the caller then gives.
  bool Settle(double call_id);
  enum class AnswerKind { kReplied, kRepliedStaged, kRejected };
  // Gives an answer: as the result of the slot that took the call while it runs, else as the
  // signal of the kind's name.
  void Give(double call_id, AnswerKind kind, const QVariant& payload);
  // Runs `take_call` for the page's call `call_id`; the answer it gives at once, or the marker that
  // it took the call and answers later.
  QVariant AnswerInSlot(double call_id, const std::function<void()>& take_call);
  // An answer of the library or the host's services, from any thread.
  void AnswerFromAnyThread(double call_id, bool replied, std::string payload);
  // Takes the forwarded call `call_id` out of the table, and drops its staged request if the page
  // did not fetch it; false when none waits under it. GUI thread.
  bool TakeForwardedCall(double call_id, ForwardedCall* call);
  // Keeps `bytes` at `path` for the page to fetch when staging is on and they are kStagingThreshold
  // bytes or more; false (nothing kept) otherwise. GUI thread.
  bool StageForPage(const QString& path, const QByteArray& bytes);
  // Passes a forwarded call's request to the page, staged or as base64. GUI thread.
  void SendHostCall(double call_id, const QString& service, const QString& method,
                    const QByteArray& request);

  const ClientLibrary library_;
  StagedReader read_staged_;
  StagedBytes* staged_ = nullptr;
  // The call whose slot runs now, and the answer it was given. GUI thread.
  std::optional<double> slot_call_;
  QVariant slot_answer_;

  // The page's calls, GUI thread only.
  QSet<qint64> waiting_;
  Ledger ledger_;

  // The library's calls to the page, and whether the page takes them.
  mutable std::mutex forward_mutex_;
  std::condition_variable page_became_ready_;
  bool page_ready_ = false;                     // Guarded by forward_mutex_.
  int64_t next_forward_id_ = 1;                 // Guarded by forward_mutex_.
  std::map<int64_t, ForwardedCall> forwarded_;  // Guarded by forward_mutex_.
};

// The host's call-out function in the window mode: SystemPermissionsService is served by the host
// itself, every other call goes to the page through the host object in use (rejected with "Service
// not found." while there is none). Any thread.
void WindowHostInvoke(uint64_t id, const char* service, const char* method, const char* data,
                      size_t len, ReplyFn reply, RejectFn reject);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_HOST_OBJECT_H_
