#include "webengine/host_object.h"

#include <QByteArray>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "host_services.h"
#include "simulated_desktop/desktop.h"
#include "webengine/bridge_calls.h"

namespace engine {
namespace {

// The services the host serves itself (host_services.h); the page's calls to them never reach the
// library.
constexpr char kPermissionsService[] = "SystemPermissionsService";
constexpr char kMicrophoneService[] = "MicrophoneService";
constexpr char kBadRequest[] = "Failed to parse RPC request.";

constexpr char kBadResponse[] = "Failed to parse RPC response.";

constexpr double kLargestCallId = 9007199254740991.0;  // 2^53 - 1

// Where setClipboardText writes on a real desktop; null on the simulated desktop.
DesktopClipboardWriter desktop_clipboard = nullptr;

// The host object the window's call-out function passes the library's calls to: the call-out is a
// plain function pointer, so this is how it finds the object.
std::atomic<OndrelHost*> forwarding_host{nullptr};

// A forwarded call's id or a staging token: a whole number from 1 to 2^53 - 1.
bool IsCallId(double call_id) {
  return std::isfinite(call_id) && call_id >= 1 && call_id <= kLargestCallId &&
         std::floor(call_id) == call_id;
}

void IgnoreReply(uint64_t, const char*, size_t) {}
void IgnoreRejection(uint64_t, const char*) {}

QJsonObject Rejection(const QString& text) {
  return QJsonObject{{QStringLiteral("rejected"), text}};
}

QString TooLarge() {
  return QStringLiteral("Request too large: more than %1 bytes.").arg(OndrelHost::kMaxRequestBytes);
}

// Decodes standard base64 with padding; false for anything else (a JSON value that is no string
// included) or more than the bridge's limit.
bool DecodeBase64(const QJsonValue& value, QByteArray* bytes, QString* error) {
  if (!value.isString()) {
    *error = QString::fromLatin1(kBadRequest);
    return false;
  }
  const QString text = value.toString();
  // Qt's decoder takes a missing padding as well: whole groups of four are checked here.
  if (text.size() % 4 != 0) {
    *error = QString::fromLatin1(kBadRequest);
    return false;
  }
  const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2
                            : text.endsWith(QLatin1Char('='))  ? 1
                                                               : 0;
  if (text.size() / 4 * 3 - padding > OndrelHost::kMaxRequestBytes) {
    *error = TooLarge();
    return false;
  }
  QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 turns characters beyond Latin-1 into '?', which base64 rejects.
  if (!decoded) {
    *error = QString::fromLatin1(kBadRequest);
    return false;
  }
  *bytes = std::move(*decoded);
  return true;
}

// A length of staged bytes: a whole number from 0 up.
bool IsByteLength(double length) {
  return std::isfinite(length) && length >= 0 && std::floor(length) == length;
}

// A staged payload as the page names it: {"token": T, "byteLength": N}. `token` is set when the
// payload names a token, `length` when its length is a whole number from 0 up.
struct StagedPayload {
  std::optional<qint64> token;
  std::optional<double> length;
};

std::optional<StagedPayload> AsStagedPayload(const QJsonValue& payload) {
  if (!payload.isObject()) return std::nullopt;
  const QJsonObject fields = payload.toObject();
  const QJsonValue token = fields.value(QLatin1String("token"));
  const QJsonValue length = fields.value(QLatin1String("byteLength"));
  StagedPayload staged;
  if (token.isDouble() && IsCallId(token.toDouble())) staged.token = qint64(token.toDouble());
  if (length.isDouble() && IsByteLength(length.toDouble())) staged.length = length.toDouble();
  return staged;
}

// What the page gave for staged bytes: a QByteArray (from an ArrayBuffer) of `length` bytes.
bool IsBytesOfLength(const QVariant& staged, qsizetype length) {
  return staged.typeId() == QMetaType::QByteArray && staged.toByteArray().size() == length;
}

// A name as the C boundary carries it; false when it holds a NUL, which would cut it short.
bool ToBoundaryName(const QString& name, std::string* out) {
  const QByteArray utf8 = name.toUtf8();
  if (utf8.contains('\0')) return false;
  *out = utf8.toStdString();
  return true;
}

}  // namespace

OndrelHost::OndrelHost(const ClientLibrary& library, QObject* parent)
    : QObject(parent), library_(library) {
  // The channel tells a slot's future from a plain value by its registered type.
  qRegisterMetaType<QFuture<QJsonObject>>();
  forwarding_host.store(this, std::memory_order_release);
}

OndrelHost::~OndrelHost() {
  OndrelHost* self = this;
  forwarding_host.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  PageUnloaded();
}

void OndrelHost::StageLargePayloads(PageStagingArea area, StagedBytes* staged) {
  staging_area_ = std::move(area);
  staged_ = staged;
}

std::pair<uint64_t, QFuture<QJsonObject>> OndrelHost::BeginCall() {
  auto promise = std::make_shared<Promise>();
  QFuture<QJsonObject> future = promise->future();
  promise->start();
  std::lock_guard lock(calls_mutex_);
  const uint64_t call = next_call_++;
  waiting_.emplace(call, std::move(promise));
  ++ledger_.calls;
  ++ledger_.waiting;
  return {call, future};
}

std::shared_ptr<OndrelHost::Promise> OndrelHost::Settle(uint64_t call) {
  std::lock_guard lock(calls_mutex_);
  auto found = waiting_.find(call);
  if (found == waiting_.end()) {
    ++ledger_.extra_answers;
    return nullptr;
  }
  std::shared_ptr<Promise> promise = std::move(found->second);
  waiting_.erase(found);
  --ledger_.waiting;
  ++ledger_.answered;
  return promise;
}

bool OndrelHost::IsWaiting(uint64_t call) const {
  std::lock_guard lock(calls_mutex_);
  return waiting_.count(call) != 0;
}

void OndrelHost::Reply(uint64_t call, const QByteArray& response) {
  std::shared_ptr<Promise> promise = Settle(call);
  if (promise == nullptr) return;
  promise->addResult(
      QJsonObject{{QStringLiteral("replied"), QJsonValue::fromVariant(PayloadForPage(response))}});
  promise->finish();
}

void OndrelHost::Reject(uint64_t call, const QString& error) {
  std::shared_ptr<Promise> promise = Settle(call);
  if (promise == nullptr) return;
  promise->addResult(Rejection(error));
  promise->finish();
}

QVariant OndrelHost::PayloadForPage(const QByteArray& bytes, std::optional<qint64>* token) {
  if (staged_ == nullptr || bytes.size() < kStagingThreshold) {
    return QString::fromLatin1(bytes.toBase64());
  }
  const qint64 staged_token = staged_->Put(bytes);
  if (token != nullptr) *token = staged_token;
  return QVariantMap{{QStringLiteral("token"), double(staged_token)},
                     {QStringLiteral("byteLength"), double(bytes.size())}};
}

void OndrelHost::DropPageStaged(const QJsonValue& payload) {
  const std::optional<StagedPayload> staged = AsStagedPayload(payload);
  if (staged && staged->token && staging_area_) staging_area_(*staged->token, {});
}

QFuture<QJsonObject> OndrelHost::invoke(const QString& service, const QString& method,
                                        const QJsonValue& request) {
  const auto [call, future] = BeginCall();
  if (request.isString()) {
    QByteArray bytes;
    QString error;
    if (DecodeBase64(request, &bytes, &error)) {
      Dispatch(call, service, method, bytes);
    } else {
      Reject(call, error);
    }
    return future;
  }
  const std::optional<StagedPayload> staged = AsStagedPayload(request);
  if (!staged || !staged->token || !staged->length || !staging_area_) {
    DropPageStaged(request);
    Reject(call, QString::fromLatin1(kBadRequest));
    return future;
  }
  if (*staged->length > double(kMaxRequestBytes)) {
    DropPageStaged(request);
    Reject(call, TooLarge());
    return future;
  }
  const auto length = qsizetype(*staged->length);
  staging_area_(*staged->token,
                [this, call = call, service, method, length](const QVariant& bytes) {
                  // The page may have gone meanwhile, its call answered with it.
                  if (!IsWaiting(call)) return;
                  if (!IsBytesOfLength(bytes, length)) {
                    Reject(call, QString::fromLatin1(kBadRequest));
                    return;
                  }
                  Dispatch(call, service, method, bytes.toByteArray());
                });
  return future;
}

void OndrelHost::Dispatch(uint64_t call, const QString& service, const QString& method,
                          const QByteArray& request) {
  std::string service_name;
  std::string method_name;
  if (!ToBoundaryName(service, &service_name)) {
    Reject(call, QStringLiteral("Service not found."));
    return;
  }
  if (!ToBoundaryName(method, &method_name)) {
    Reject(call, QStringLiteral("Method not found."));
    return;
  }
  // The answer comes on whichever thread gives it, and finishes the call's future there.
  const uint64_t id = StartBridgeCall([this, call](bool was_replied, std::string payload) {
    if (was_replied) {
      Reply(call, QByteArray(payload.data(), qsizetype(payload.size())));
    } else {
      Reject(call, QString::fromUtf8(payload.data(), qsizetype(payload.size())));
    }
  });
  if (service_name == kPermissionsService || service_name == kMicrophoneService) {
    HostInvoke(id, service_name.c_str(), method_name.c_str(), request.constData(),
               size_t(request.size()), &ReplyToBridgeCall, &RejectBridgeCall);
    return;
  }
  const QByteArray passed = PageSpeechSessions::OpensSession(service_name, method_name)
                                ? speech_sessions_.Stamp(request)
                                : request;
  library_.invoke(id, service_name.c_str(), method_name.c_str(), passed.constData(),
                  size_t(passed.size()), &ReplyToBridgeCall, &RejectBridgeCall);
}

void UseDesktopClipboard(DesktopClipboardWriter writer) { desktop_clipboard = writer; }

QFuture<QJsonObject> OndrelHost::setClipboardText(const QJsonValue& value) {
  const auto [call, future] = BeginCall();
  // Anything but a string would reach the clipboard as the empty text and wipe what it holds.
  if (!value.isString()) {
    Reject(call, QStringLiteral("The clipboard text is not a string."));
    return future;
  }
  const QString text = value.toString();
  if (text.size() > kMaxRequestBytes) {
    Reject(call, QStringLiteral("Text too large: more than %1 characters.").arg(kMaxRequestBytes));
    return future;
  }
  // The platform's general pasteboard, which the pasting application reads: the real desktop's
  // clipboard when there is one, else the simulated desktop's.
  if (desktop_clipboard != nullptr) {
    std::string error;
    if (!desktop_clipboard(text.toStdString(), &error)) {
      Reject(call, QString::fromStdString(error));
      return future;
    }
  } else {
    simulated_desktop::SetClipboardText(text.toStdString());
  }
  Reply(call, QByteArray());
  return future;
}

void OndrelHost::pageReady() {
  {
    std::lock_guard lock(forward_mutex_);
    page_ready_ = true;
  }
  page_became_ready_.notify_all();
}

void OndrelHost::PageUnloaded() {
  std::map<uint64_t, std::shared_ptr<Promise>> unanswered_calls;
  {
    std::lock_guard lock(calls_mutex_);
    unanswered_calls.swap(waiting_);
    ledger_.answered += int64_t(unanswered_calls.size());
    ledger_.waiting = 0;
  }
  for (auto& [call, promise] : unanswered_calls) {
    promise->addResult(Rejection(QStringLiteral("Page unloaded.")));
    promise->finish();
  }
  // Its dictations end with it; the library's answer tells nothing the page could still hear.
  if (const std::optional<std::string> owner = speech_sessions_.EndLoad()) {
    library_.invoke(0, "SpeechRecognitionService", "CancelAll", owner->data(), owner->size(),
                    &IgnoreReply, &IgnoreRejection);
  }
  if (staged_ != nullptr) staged_->Clear();
  std::map<int64_t, ForwardedCall> unanswered;
  {
    std::lock_guard lock(forward_mutex_);
    page_ready_ = false;
    unanswered.swap(forwarded_);
  }
  for (auto& [page_id, call] : unanswered) call.reject(call.library_id, "Page unloaded.");
}

bool OndrelHost::WaitForPageReady(std::chrono::milliseconds limit) {
  std::unique_lock lock(forward_mutex_);
  return page_became_ready_.wait_for(lock, limit, [this] { return page_ready_; });
}

OndrelHost::Ledger OndrelHost::ledger() const {
  std::lock_guard lock(calls_mutex_);
  return ledger_;
}

void OndrelHost::ForwardToPage(uint64_t id, const char* service, const char* method,
                               const char* data, size_t len, ReplyFn reply, RejectFn reject) {
  if (len > size_t(kMaxRequestBytes)) {
    reject(id, "Request too large for the page.");
    return;
  }
  // Copied now: the library's pointers are valid only during this call.
  const QString service_name = QString::fromUtf8(service == nullptr ? "" : service);
  const QString method_name = QString::fromUtf8(method == nullptr ? "" : method);
  const QByteArray bytes(data == nullptr ? "" : data, data == nullptr ? 0 : qsizetype(len));
  int64_t page_id = 0;
  QVariant request;
  {
    std::lock_guard lock(forward_mutex_);
    if (page_ready_) {
      page_id = next_forward_id_++;
      std::optional<qint64> token;
      request = PayloadForPage(bytes, &token);
      forwarded_.emplace(page_id, ForwardedCall{id, reply, reject, token});
    }
  }
  if (page_id == 0) {
    reject(id, "Service not found.");
    return;
  }
  const auto call_id = double(page_id);
  if (QThread::currentThread() == thread()) {
    Q_EMIT hostCall(call_id, service_name, method_name, request);
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, call_id, service_name, method_name, request] {
        Q_EMIT hostCall(call_id, service_name, method_name, request);
      },
      Qt::QueuedConnection);
}

bool OndrelHost::TakeForwardedCall(double call_id, ForwardedCall* call) {
  if (!IsCallId(call_id)) return false;
  {
    std::lock_guard lock(forward_mutex_);
    auto found = forwarded_.find(static_cast<int64_t>(call_id));
    if (found == forwarded_.end()) return false;
    *call = found->second;
    forwarded_.erase(found);
  }
  // A staged request the page did not fetch (it serves nothing for the call) is no longer wanted.
  if (staged_ != nullptr && call->staged_request) staged_->Drop(*call->staged_request);
  return true;
}

void OndrelHost::replyHostCall(double callId, const QJsonValue& response) {
  if (response.isString()) {
    ForwardedCall call{};
    if (!TakeForwardedCall(callId, &call)) return;
    QByteArray bytes;
    QString error;
    if (!DecodeBase64(response, &bytes, &error)) {
      call.reject(call.library_id, kBadResponse);
      return;
    }
    call.reply(call.library_id, bytes.constData(), size_t(bytes.size()));
    return;
  }
  const std::optional<StagedPayload> staged = AsStagedPayload(response);
  const bool readable = staged && staged->token && staged->length && staging_area_ &&
                        *staged->length <= double(kMaxRequestBytes);
  if (!readable) {
    DropPageStaged(response);
    ForwardedCall call{};
    if (TakeForwardedCall(callId, &call)) call.reject(call.library_id, kBadResponse);
    return;
  }
  // The forwarded call stays in the table until the bytes are in: an answer that comes meanwhile,
  // or the page going, answers it, and the bytes are then dropped.
  const auto length = qsizetype(*staged->length);
  staging_area_(*staged->token, [this, callId, length](const QVariant& bytes) {
    ForwardedCall call{};
    if (!TakeForwardedCall(callId, &call)) return;
    if (!IsBytesOfLength(bytes, length)) {
      call.reject(call.library_id, kBadResponse);
      return;
    }
    const QByteArray answer = bytes.toByteArray();
    call.reply(call.library_id, answer.constData(), size_t(answer.size()));
  });
}

void OndrelHost::rejectHostCall(double callId, const QString& error) {
  ForwardedCall call{};
  if (!TakeForwardedCall(callId, &call)) return;
  const QByteArray text = error.toUtf8();
  call.reject(call.library_id, text.constData());
}

void WindowHostInvoke(uint64_t id, const char* service, const char* method, const char* data,
                      size_t len, ReplyFn reply, RejectFn reject) {
  if (service != nullptr && std::strcmp(service, kPermissionsService) == 0) {
    HostInvoke(id, service, method, data, len, reply, reject);
    return;
  }
  // No exception may leave the call-out; every path answers last.
  try {
    if (OndrelHost* host = forwarding_host.load(std::memory_order_acquire)) {
      host->ForwardToPage(id, service, method, data, len, reply, reject);
    } else {
      reject(id, "Service not found.");
    }
  } catch (const std::exception& failure) {
    reject(id,
           (std::string("Host failed to pass the call to the page: ") + failure.what()).c_str());
  }
}

}  // namespace engine
