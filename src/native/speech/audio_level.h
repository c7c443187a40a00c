// The loudness of a piece of audio for a level meter.
//
// Threads: any; no state.
#ifndef SRC_NATIVE_SPEECH_AUDIO_LEVEL_H_
#define SRC_NATIVE_SPEECH_AUDIO_LEVEL_H_

#include <cstdint>
#include <span>

namespace speech {

// The samples' RMS level on a decibel scale from 0 (-60 dBFS or below, silence included) to 1
// (0 dBFS, a full-scale square wave); 0 for no samples.
float AudioLevel(std::span<const int16_t> samples);

}  // namespace speech

#endif  // SRC_NATIVE_SPEECH_AUDIO_LEVEL_H_
