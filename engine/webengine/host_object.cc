#include "webengine/host_object.h"

#include <QByteArray>
#include <QMetaObject>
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

constexpr char kPermissionsService[] = "SystemPermissionsService";
constexpr char kBadRequest[] = "Failed to parse RPC request.";

constexpr double kLargestCallId = 9007199254740991.0;  // 2^53 - 1

// Where setClipboardText writes on a real desktop; null on the simulated desktop.
DesktopClipboardWriter desktop_clipboard = nullptr;

// The host object the window's call-out function forwards to.
std::atomic<OndrelHost*> forwarding_host{nullptr};

// A page call id: a whole number from 1 to 2^53 - 1.
bool IsCallId(double call_id) {
  return std::isfinite(call_id) && call_id >= 1 && call_id <= kLargestCallId &&
         std::floor(call_id) == call_id;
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
    *error =
        QStringLiteral("Request too large: more than %1 bytes.").arg(OndrelHost::kMaxRequestBytes);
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
  forwarding_host.store(this, std::memory_order_release);
}

OndrelHost::~OndrelHost() {
  OndrelHost* self = this;
  forwarding_host.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  PageUnloaded();
}

bool OndrelHost::BeginCall(double call_id) {
  ++ledger_.calls;
  if (!IsCallId(call_id)) {
    ++ledger_.answered;
    Give(call_id, AnswerKind::kRejected, QStringLiteral("Bad call id."));
    return false;
  }
  const auto id = static_cast<qint64>(call_id);
  if (waiting_.contains(id)) {
    // The id's first call still waits and keeps its one answer; this one is refused at once.
    ++ledger_.answered;
    Give(call_id, AnswerKind::kRejected, QStringLiteral("Call id already in use."));
    return false;
  }
  waiting_.insert(id);
  ++ledger_.waiting;
  return true;
}

bool OndrelHost::Settle(double call_id) {
  if (!waiting_.remove(static_cast<qint64>(call_id))) {
    ++ledger_.extra_answers;
    return false;
  }
  --ledger_.waiting;
  ++ledger_.answered;
  return true;
}

void OndrelHost::Reply(double call_id, const QByteArray& response) {
  if (!Settle(call_id)) return;
  if (StageForPage(StagedAnswerPath(static_cast<qint64>(call_id)), response)) {
    Give(call_id, AnswerKind::kRepliedStaged, double(response.size()));
  } else {
    Give(call_id, AnswerKind::kReplied, QString::fromLatin1(response.toBase64()));
  }
}

void OndrelHost::Reject(double call_id, const QString& error) {
  if (Settle(call_id)) Give(call_id, AnswerKind::kRejected, error);
}

void OndrelHost::Give(double call_id, AnswerKind kind, const QVariant& payload) {
  // NaN is no call id the page can send (JSON has no NaN), but it is one call all the same.
  const bool this_slots_call =
      slot_call_ && (*slot_call_ == call_id || (std::isnan(*slot_call_) && std::isnan(call_id)));
  if (this_slots_call && !slot_answer_.isValid()) {
    const char* name = kind == AnswerKind::kReplied         ? "replied"
                       : kind == AnswerKind::kRepliedStaged ? "repliedStaged"
                                                            : "rejected";
    slot_answer_ = QVariantMap{{QLatin1String(name), payload}};
    return;
  }
  switch (kind) {
    case AnswerKind::kReplied:
      Q_EMIT replied(call_id, payload.toString());
      break;
    case AnswerKind::kRepliedStaged:
      Q_EMIT repliedStaged(call_id, payload.toDouble());
      break;
    case AnswerKind::kRejected:
      Q_EMIT rejected(call_id, payload.toString());
      break;
  }
}

QVariant OndrelHost::AnswerInSlot(double call_id, const std::function<void()>& take_call) {
  // The page's calls reach the host one at a time on the GUI thread; should a slot ever run inside
  // another (a nested event loop), the outer one keeps its own answer.
  std::optional<double> outer_call = std::exchange(slot_call_, call_id);
  QVariant outer_answer = std::exchange(slot_answer_, QVariant());
  take_call();
  slot_call_ = outer_call;
  QVariant answer = std::exchange(slot_answer_, std::move(outer_answer));
  // Every call the slot sees is either answered now or waits for its answer: say which, so that an
  // empty result means the call never reached the host.
  return answer.isValid() ? answer : QVariantMap{{QStringLiteral("accepted"), true}};
}

void OndrelHost::AnswerFromAnyThread(double call_id, bool was_replied, std::string payload) {
  auto answer = [this, call_id, was_replied, payload = std::move(payload)] {
    if (was_replied) {
      Reply(call_id, QByteArray(payload.data(), qsizetype(payload.size())));
    } else {
      Reject(call_id, QString::fromUtf8(payload.data(), qsizetype(payload.size())));
    }
  };
  if (QThread::currentThread() == thread()) {
    answer();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

bool OndrelHost::StageForPage(const QString& path, const QByteArray& bytes) {
  if (staged_ == nullptr || bytes.size() < kStagingThreshold) return false;
  staged_->Put(path, bytes);
  return true;
}

void OndrelHost::StageLargePayloads(StagedReader reader, StagedBytes* staged) {
  read_staged_ = std::move(reader);
  staged_ = staged;
}

QVariant OndrelHost::invoke(double callId, const QString& service, const QString& method,
                            const QJsonValue& requestBase64) {
  return AnswerInSlot(callId, [&] {
    if (!BeginCall(callId)) return;
    QByteArray request;
    QString error;
    if (!DecodeBase64(requestBase64, &request, &error)) {
      Reject(callId, error);
      return;
    }
    Dispatch(callId, service, method, request);
  });
}

QVariant OndrelHost::invokeStaged(double callId, const QString& service, const QString& method,
                                  double byteLength) {
  return AnswerInSlot(callId, [&] { TakeStagedCall(callId, service, method, byteLength); });
}

void OndrelHost::TakeStagedCall(double call_id, const QString& service, const QString& method,
                                double byte_length) {
  if (!BeginCall(call_id)) return;
  if (!read_staged_ || !IsByteLength(byte_length)) {
    Reject(call_id, QString::fromLatin1(kBadRequest));
    return;
  }
  if (byte_length > double(kMaxRequestBytes)) {
    Reject(call_id, QStringLiteral("Request too large: more than %1 bytes.").arg(kMaxRequestBytes));
    return;
  }
  const auto length = qsizetype(byte_length);
  read_staged_(PageStaged::kRequest, call_id,
               [this, call_id, service, method, length](const QVariant& staged) {
                 if (!IsBytesOfLength(staged, length)) {
                   Reject(call_id, QString::fromLatin1(kBadRequest));
                   return;
                 }
                 Dispatch(call_id, service, method, staged.toByteArray());
               });
}

void OndrelHost::Dispatch(double callId, const QString& service, const QString& method,
                          const QByteArray& request) {
  std::string service_name;
  std::string method_name;
  if (!ToBoundaryName(service, &service_name)) {
    Reject(callId, QStringLiteral("Service not found."));
    return;
  }
  if (!ToBoundaryName(method, &method_name)) {
    Reject(callId, QStringLiteral("Method not found."));
    return;
  }
  const uint64_t id = StartBridgeCall([this, callId](bool was_replied, std::string payload) {
    AnswerFromAnyThread(callId, was_replied, std::move(payload));
  });
  if (service_name == kPermissionsService) {
    HostInvoke(id, service_name.c_str(), method_name.c_str(), request.constData(),
               size_t(request.size()), &ReplyToBridgeCall, &RejectBridgeCall);
  } else {
    library_.invoke(id, service_name.c_str(), method_name.c_str(), request.constData(),
                    size_t(request.size()), &ReplyToBridgeCall, &RejectBridgeCall);
  }
}

void UseDesktopClipboard(DesktopClipboardWriter writer) { desktop_clipboard = writer; }

QVariant OndrelHost::setClipboardText(double callId, const QJsonValue& text) {
  return AnswerInSlot(callId, [&] { WriteClipboard(callId, text); });
}

void OndrelHost::WriteClipboard(double call_id, const QJsonValue& value) {
  if (!BeginCall(call_id)) return;
  // Anything but a string would reach the clipboard as the empty text and wipe what it holds.
  if (!value.isString()) {
    Reject(call_id, QStringLiteral("The clipboard text is not a string."));
    return;
  }
  const QString text = value.toString();
  if (text.size() > kMaxRequestBytes) {
    Reject(call_id,
           QStringLiteral("Text too large: more than %1 characters.").arg(kMaxRequestBytes));
    return;
  }
  // The platform's general pasteboard, which the pasting application reads: the real desktop's
  // clipboard when there is one, else the simulated desktop's.
  if (desktop_clipboard != nullptr) {
    std::string error;
    if (!desktop_clipboard(text.toStdString(), &error)) {
      Reject(call_id, QString::fromStdString(error));
      return;
    }
  } else {
    simulated_desktop::SetClipboardText(text.toStdString());
  }
  Reply(call_id, QByteArray());
}

void OndrelHost::pageReady() {
  {
    std::lock_guard lock(forward_mutex_);
    page_ready_ = true;
  }
  page_became_ready_.notify_all();
}

void OndrelHost::PageUnloaded() {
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

OndrelHost::Ledger OndrelHost::ledger() const { return ledger_; }

void OndrelHost::ForwardToPage(uint64_t id, const char* service, const char* method,
                               const char* data, size_t len, ReplyFn reply, RejectFn reject) {
  if (len > size_t(kMaxRequestBytes)) {
    reject(id, "Request too large for the page.");
    return;
  }
  int64_t page_id;
  {
    std::lock_guard lock(forward_mutex_);
    if (!page_ready_) {
      page_id = 0;
    } else {
      page_id = next_forward_id_++;
      forwarded_.emplace(page_id, ForwardedCall{id, reply, reject});
    }
  }
  if (page_id == 0) {
    reject(id, "Service not found.");
    return;
  }
  // Copied now: the library's pointers are valid only during this call.
  const QString service_name = QString::fromUtf8(service == nullptr ? "" : service);
  const QString method_name = QString::fromUtf8(method == nullptr ? "" : method);
  const QByteArray request(data == nullptr ? "" : data, data == nullptr ? 0 : qsizetype(len));
  const auto call_id = double(page_id);
  if (QThread::currentThread() == thread()) {
    SendHostCall(call_id, service_name, method_name, request);
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, call_id, service_name, method_name, request] {
        SendHostCall(call_id, service_name, method_name, request);
      },
      Qt::QueuedConnection);
}

void OndrelHost::SendHostCall(double call_id, const QString& service, const QString& method,
                              const QByteArray& request) {
  if (StageForPage(StagedHostCallPath(static_cast<qint64>(call_id)), request)) {
    Q_EMIT hostCallStaged(call_id, service, method, double(request.size()));
  } else {
    Q_EMIT hostCall(call_id, service, method, QString::fromLatin1(request.toBase64()));
  }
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
  QByteArray unfetched;
  if (staged_ != nullptr)
    staged_->Take(StagedHostCallPath(static_cast<qint64>(call_id)), &unfetched);
  return true;
}

void OndrelHost::replyHostCall(double callId, const QJsonValue& responseBase64) {
  ForwardedCall call{};
  if (!TakeForwardedCall(callId, &call)) return;
  QByteArray response;
  QString error;
  if (!DecodeBase64(responseBase64, &response, &error)) {
    call.reject(call.library_id, "Failed to parse RPC response.");
    return;
  }
  call.reply(call.library_id, response.constData(), size_t(response.size()));
}

void OndrelHost::replyHostCallStaged(double callId, double byteLength) {
  if (!read_staged_ || !IsCallId(callId)) return;
  // The forwarded call stays in the table until the bytes are in: an answer that comes meanwhile,
  // or the page going, answers it, and the bytes are then dropped.
  const bool usable = IsByteLength(byteLength) && byteLength <= double(kMaxRequestBytes);
  const auto length = usable ? qsizetype(byteLength) : 0;
  read_staged_(PageStaged::kReply, callId, [this, callId, usable, length](const QVariant& staged) {
    ForwardedCall call{};
    if (!TakeForwardedCall(callId, &call)) return;
    if (!usable || !IsBytesOfLength(staged, length)) {
      call.reject(call.library_id, "Failed to parse RPC response.");
      return;
    }
    const QByteArray response = staged.toByteArray();
    call.reply(call.library_id, response.constData(), size_t(response.size()));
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
