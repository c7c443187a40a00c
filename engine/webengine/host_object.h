// The host's end of the page bridge: the one object published to the page on its QWebChannel as
// "ondrelHost" (ui/BRIDGE.md). Each slot that takes a page's call returns a future of the call's
// one answer, {"replied": payload} or {"rejected": text}, which the channel sends back as the
// slot's result once the future finishes: at once when the answer is there before the slot
// returns, else when the library or the host's own services answer, from any thread. The library's
// calls to the host that the host does not serve itself reach the page as `hostCall` signals, which
// the page answers through `replyHostCall` or `rejectHostCall`.
//
// A payload is base64 text, or, from kStagingThreshold bytes up once StageLargePayloads is on,
// {"token": T, "byteLength": N}: bytes the page put in the host's staging area in the page, which
// the host takes raw, or bytes the host keeps for the page to fetch once at staged/<T>.
//
// Input the page gets wrong (a request or clipboard text that is no JSON string or staged payload,
// text that is not base64, more than kMaxRequestBytes, a name with a NUL character) is rejected and
// goes nowhere else. The arguments are taken as JSON values and their type checked here: the
// channel would turn anything into an empty QString.
//
// Threads: made, used and destroyed on the GUI thread, except ForwardToPage, WaitForPageReady and
// ledger, which any thread may call; the page's calls are answered from whichever thread answers
// them. The object outlives every call it passes on: it is destroyed only after the library's and
// the host's later answers have all been given.
#ifndef ENGINE_WEBENGINE_HOST_OBJECT_H_
#define ENGINE_WEBENGINE_HOST_OBJECT_H_

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client_library.h"
#include "webengine/page_speech_sessions.h"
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

  // The host's staging area in the page: takes the bytes the page put there under `token` out of it
  // and passes them to `done` on the GUI thread (a QByteArray, or anything else when none wait),
  // or, with `done` empty, drops them.
  using PageStagingArea =
      std::function<void(qint64 token, std::function<void(const QVariant& staged)> done)>;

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

  // Lets large payloads travel raw: staged payloads the page sends are taken through `area`, and
  // answers of the page's calls and requests of forwarded calls of kStagingThreshold bytes or more
  // go to `staged` for the page to fetch. `staged` must outlive the host. GUI thread, before the
  // page loads.
  void StageLargePayloads(PageStagingArea area, StagedBytes* staged);

  // The library's call `id` to a service the host does not serve: passed to the page as `hostCall`,
  // or rejected with "Service not found." while no page is ready. Any thread.
  void ForwardToPage(uint64_t id, const char* service, const char* method, const char* data,
                     size_t len, ReplyFn reply, RejectFn reject);

  // The page is going (it starts loading again, or its renderer ended): its calls still waiting are
  // rejected with "Page unloaded." now, so no answer of theirs reaches the next document; the
  // speech recognition sessions it started are cancelled (page_speech_sessions.h); the library's
  // calls it was given are rejected with "Page unloaded."; no more go to it until it calls
  // pageReady again.
  void PageUnloaded();

  // Waits until the page has called pageReady, at most `limit`; true when it has. Any thread but
  // the GUI thread.
  bool WaitForPageReady(std::chrono::milliseconds limit);

  Ledger ledger() const;

 public Q_SLOTS:
  // Calls `service.method` with the request payload: the library's invoke, or the host's own
  // SystemPermissionsService and MicrophoneService; a Start of speech recognition with the page's
  // load as its owner.
  QFuture<QJsonObject> invoke(const QString& service, const QString& method,
                              const QJsonValue& request);
  // Puts `text` on the system clipboard.
  QFuture<QJsonObject> setClipboardText(const QJsonValue& text);
  void replyHostCall(double callId, const QJsonValue& response);
  void rejectHostCall(double callId, const QString& error);
  void pageReady();

 Q_SIGNALS:
  // A call of the native library for the page; `request` is a payload (base64 text or a map of
  // token and byteLength).
  void hostCall(double callId, const QString& service, const QString& method,
                const QVariant& request);

 private:
  using Promise = QPromise<QJsonObject>;

  // A library call passed to the page, waiting for its answer.
  struct ForwardedCall {
    uint64_t library_id;
    ReplyFn reply;
    RejectFn reject;
    std::optional<qint64> staged_request;  // its request, waiting at staged/<token>
  };

  // Records a page's call as waiting; its id and the future of its answer.
  std::pair<uint64_t, QFuture<QJsonObject>> BeginCall();
  // The only places the page's calls are answered: the first answer of a waiting call finishes its
  // future; later ones are counted and dropped. Any thread.
  void Reply(uint64_t call, const QByteArray& response);
  void Reject(uint64_t call, const QString& error);
  // Takes the waiting call's promise out of the table; null when the call is answered already.
  std::shared_ptr<Promise> Settle(uint64_t call);
  bool IsWaiting(uint64_t call) const;
  // Passes the page's call on to the host's own service or the library. GUI thread.
  void Dispatch(uint64_t call, const QString& service, const QString& method,
                const QByteArray& request);
  // A payload as the page gets it: staged when staging is on and `bytes` are kStagingThreshold
  // bytes or more (the token then in `token`), else base64.
  QVariant PayloadForPage(const QByteArray& bytes, std::optional<qint64>* token = nullptr);
  // Takes the forwarded call `call_id` out of the table, and drops its staged request if the page
  // did not fetch it; false when none waits under it. Any thread.
  bool TakeForwardedCall(double call_id, ForwardedCall* call);
  // Drops what the page staged under the token of `payload`, when it names some.
  void DropPageStaged(const QJsonValue& payload);

  const ClientLibrary library_;
  PageSpeechSessions speech_sessions_;  // GUI thread
  PageStagingArea staging_area_;
  StagedBytes* staged_ = nullptr;

  // The page's calls: the exactly-once table.
  mutable std::mutex calls_mutex_;
  uint64_t next_call_ = 1;                                // Guarded by calls_mutex_.
  std::map<uint64_t, std::shared_ptr<Promise>> waiting_;  // Guarded by calls_mutex_.
  Ledger ledger_;                                         // Guarded by calls_mutex_.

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
