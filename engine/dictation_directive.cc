#include "dictation_directive.h"

#include <google/protobuf/message.h>

#include <cstdio>
#include <memory>
#include <string>

#include "schema_pool.h"
#include "session.h"
#include "wav_file.h"

namespace engine {
namespace {

constexpr char kService[] = "SpeechRecognitionService";

// A request of `method` with its fields set by `fill`, encoded.
template <typename Fill>
std::string Request(const char* method, Fill fill) {
  const SchemaPool& schemas = SchemaPool::Get();
  const google::protobuf::MethodDescriptor* found = schemas.FindMethod(kService, method);
  std::unique_ptr<google::protobuf::Message> message = schemas.NewMessage(found->input_type());
  fill(*message, *message->GetReflection(), *message->GetDescriptor());
  return message->SerializeAsString();
}

// Decodes the reply of `method` and returns its field `name`'s value as text or number.
std::unique_ptr<google::protobuf::Message> Reply(const char* method, const std::string& bytes) {
  const SchemaPool& schemas = SchemaPool::Get();
  const google::protobuf::MethodDescriptor* found = schemas.FindMethod(kService, method);
  std::unique_ptr<google::protobuf::Message> message = schemas.NewMessage(found->output_type());
  message->ParseFromString(bytes);
  return message;
}

std::string SessionRequest(uint64_t id) {
  return Request("Finish", [id](auto& message, auto& reflection, auto& type) {
    reflection.SetUInt64(&message, type.FindFieldByName("session"), id);
  });
}

std::string TextOf(const google::protobuf::Message& message) {
  return message.GetReflection()->GetString(message,
                                            message.GetDescriptor()->FindFieldByName("text"));
}

}  // namespace

bool Dictate(Session& session, std::string_view arguments, std::string* error) {
  const std::string path(arguments);
  if (path.empty()) {
    *error = "usage: dictate <file.wav>";
    return false;
  }
  WavAudio audio;
  if (!ReadWavFile(path, &audio, error)) return false;
  char heading[64];
  std::snprintf(heading, sizeof heading, "%u Hz, %.1f s", audio.sample_rate,
                static_cast<double>(audio.samples.size()) / audio.sample_rate);
  session.out() << "dictate " << path << ": " << heading << "\n";

  std::string answer;
  const std::string start = Request("Start", [&](auto& message, auto& reflection, auto& type) {
    reflection.SetString(&message, type.FindFieldByName("language"), "en-US");
    reflection.SetUInt32(&message, type.FindFieldByName("sample_rate"), audio.sample_rate);
    reflection.SetString(&message, type.FindFieldByName("owner"), "dictate");
  });
  if (!session.Invoke(kService, "Start", start, &answer)) {
    session.out() << "Start rejected: " << answer << "\n";
    return false;
  }
  const std::unique_ptr<google::protobuf::Message> started = Reply("Start", answer);
  const uint64_t id = started->GetReflection()->GetUInt64(
      *started, started->GetDescriptor()->FindFieldByName("session"));

  // 100 ms chunks, as the page sends the microphone's audio.
  const size_t chunk = audio.sample_rate / 10 == 0 ? 1 : audio.sample_rate / 10;
  std::string shown;
  for (size_t at = 0; at < audio.samples.size(); at += chunk) {
    std::string pcm;
    for (size_t i = at; i < at + chunk && i < audio.samples.size(); ++i) {
      const auto sample = static_cast<uint16_t>(audio.samples[i]);
      pcm.push_back(static_cast<char>(sample & 0xFF));
      pcm.push_back(static_cast<char>(sample >> 8));
    }
    const std::string feed = Request("Feed", [&](auto& message, auto& reflection, auto& type) {
      reflection.SetUInt64(&message, type.FindFieldByName("session"), id);
      reflection.SetString(&message, type.FindFieldByName("pcm"), pcm);
    });
    if (!session.Invoke(kService, "Feed", feed, &answer)) {
      session.out() << "Feed rejected: " << answer << "\n";
      std::string ignored;
      session.Invoke(kService, "Cancel", SessionRequest(id), &ignored);
      return false;
    }
    const std::string partial = TextOf(*Reply("Feed", answer));
    if (partial != shown) {
      session.out() << "partial: " << partial << "\n";
      shown = partial;
    }
  }
  if (!session.Invoke(kService, "Finish", SessionRequest(id), &answer)) {
    session.out() << "Finish rejected: " << answer << "\n";
    return false;
  }
  session.out() << "final: " << TextOf(*Reply("Finish", answer)) << "\n";
  return true;
}

}  // namespace engine
