#include "webengine/page_speech_sessions.h"

namespace engine {
namespace {

constexpr int kStartOwnerField = 3;
constexpr int kCancelAllOwnerField = 1;
constexpr int kLengthDelimited = 2;

// `text` encoded as the length-delimited field `field`.
std::string EncodedStringField(int field, const std::string& text) {
  std::string encoded(1, char((field << 3) | kLengthDelimited));
  for (size_t length = text.size();; length >>= 7) {
    if (length < 0x80) {
      encoded += char(length);
      break;
    }
    encoded += char((length & 0x7f) | 0x80);
  }
  return encoded + text;
}

}  // namespace

bool PageSpeechSessions::OpensSession(std::string_view service, std::string_view method) {
  return service == "SpeechRecognitionService" && method == "Start";
}

QByteArray PageSpeechSessions::Stamp(const QByteArray& start_request) {
  started_ = true;
  const std::string owner_field = EncodedStringField(kStartOwnerField, owner());
  return start_request + QByteArray(owner_field.data(), qsizetype(owner_field.size()));
}

std::optional<std::string> PageSpeechSessions::EndLoad() {
  std::optional<std::string> cancel_all;
  if (started_) cancel_all = EncodedStringField(kCancelAllOwnerField, owner());
  ++load_;
  started_ = false;
  return cancel_all;
}

std::string PageSpeechSessions::owner() const { return "page load " + std::to_string(load_); }

}  // namespace engine
