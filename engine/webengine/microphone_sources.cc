#include "webengine/microphone_sources.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<bool> audio_input_exists{false};
std::atomic<bool> fake_source_in_use{false};

}  // namespace

AudioCaptureWatch::AudioCaptureWatch(QObject* parent) : QObject(parent) {
  connect(&devices_, &QMediaDevices::audioInputsChanged, this, &AudioCaptureWatch::Update);
  Update();
}

void AudioCaptureWatch::Update() {
  audio_input_exists.store(!QMediaDevices::audioInputs().isEmpty(), std::memory_order_release);
}

void UseFakeCaptureSource() { fake_source_in_use.store(true, std::memory_order_release); }

bool AudioCaptureSourceExists() {
  return fake_source_in_use.load(std::memory_order_acquire) ||
         audio_input_exists.load(std::memory_order_acquire);
}

}  // namespace engine
