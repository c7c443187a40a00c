#include "webengine/microphone_sources.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<bool> audio_input_exists{false};

}  // namespace

AudioCaptureWatch::AudioCaptureWatch(QObject* parent) : QObject(parent) {
  connect(&devices_, &QMediaDevices::audioInputsChanged, this, &AudioCaptureWatch::Update);
  Update();
}

void AudioCaptureWatch::Update() {
  audio_input_exists.store(!QMediaDevices::audioInputs().isEmpty(), std::memory_order_release);
}

bool AudioCaptureSourceExists() { return audio_input_exists.load(std::memory_order_acquire); }

}  // namespace engine
