/*
 * Gives a meter reading from 0 to 1 for 16-bit samples: their RMS over full scale, in decibels,
 * mapped linearly so -60 dBFS reads 0 and 0 dBFS reads 1.
 */
#include "speech/audio_level.h"

#include <algorithm>
#include <cmath>

namespace speech {

float AudioLevel(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum_of_squares = 0;
  for (int16_t sample : samples) sum_of_squares += static_cast<double>(sample) * sample;
  const double rms = std::sqrt(sum_of_squares / static_cast<double>(samples.size())) / 32768.0;
  if (rms <= 0) return 0;
  constexpr double kFloorDecibels = -60;
  const double decibels = 20 * std::log10(rms);
  // For example, an RMS of 0.1 is -20 dB, which reads (-20 + 60) / 60, about 0.67.
  return static_cast<float>(std::clamp((decibels - kFloorDecibels) / -kFloorDecibels, 0.0, 1.0));
}

}  // namespace speech
