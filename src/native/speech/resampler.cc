/*
 * Resamples a 16-bit stream as it arrives. The constructor builds a table of normalised
 * windowed-sinc weights, one row per fractional position. Convert appends each piece to history_
 * and calls Produce; Flush pads zeros and calls it with the real end. Produce emits every output
 * whose filter window lies inside history_, then trims samples no later output reads.
 * history_start_, input_end_ and next_output_ keep input and output indices lined up across calls.
 */
#include "speech/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace speech {
namespace {

constexpr int kZeroCrossings = 16;
constexpr int kPositions = 256;
// A little below the Nyquist frequency, so what folds back lies outside the pass band.
constexpr double kCutoff = 0.95;

double Sinc(double x) {
  if (x == 0) return 1;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

double Blackman(double x) {  // x in [-1, 1]
  if (x <= -1 || x >= 1) return 0;
  return 0.42 + 0.5 * std::cos(std::numbers::pi * x) + 0.08 * std::cos(2 * std::numbers::pi * x);
}

}  // namespace

Resampler::Resampler(int input_rate, int output_rate)
    : input_rate_(input_rate), output_rate_(output_rate) {
  // For 48 kHz to 16 kHz, scale is 1/3 * 0.95, about 0.317, so half_width_ is ceil(50.5) = 51 and
  // each row has 102 taps; for 16 to 48 kHz, scale 0.95 gives 17 and 34.
  const double scale = std::min(1.0, static_cast<double>(output_rate) / input_rate) * kCutoff;
  half_width_ = static_cast<int>(std::ceil(kZeroCrossings / scale));
  const int taps = 2 * half_width_;
  table_.resize(static_cast<size_t>(kPositions + 1) * taps);
  for (int position = 0; position <= kPositions; ++position) {
    float* row = &table_[static_cast<size_t>(position) * taps];
    const double fraction = static_cast<double>(position) / kPositions;
    double sum = 0;
    for (int tap = 0; tap < taps; ++tap) {
      // Tap t reads input whole - half_width_ + 1 + t, while the output lies at whole + fraction;
      // this is the gap between them.
      const double distance = fraction + half_width_ - 1 - tap;
      const double weight = scale * Sinc(scale * distance) * Blackman(distance / half_width_);
      row[tap] = static_cast<float>(weight);
      sum += weight;
    }
    // Each row sums to 1, so a constant input comes out at the same level.
    for (int tap = 0; tap < taps; ++tap) row[tap] = static_cast<float>(row[tap] / sum);
  }
  // The stream is taken to be silent before its first sample.
  history_.assign(static_cast<size_t>(half_width_ - 1), 0.0f);
  // A negative start lets the first outputs' windows read these zeros before input index 0.
  history_start_ = -(half_width_ - 1);
}

void Resampler::Convert(std::span<const int16_t> input, std::vector<int16_t>* output) {
  history_.insert(history_.end(), input.begin(), input.end());
  input_end_ += static_cast<int64_t>(input.size());
  Produce(output, input_end_);
}

void Resampler::Flush(std::vector<int16_t>* output) {
  const int64_t real_end = input_end_;
  // The zeros let the last outputs' filters reach past the input, while real_end keeps outputs
  // from running into the padding.
  history_.insert(history_.end(), static_cast<size_t>(half_width_), 0.0f);
  Produce(output, real_end);
}

void Resampler::Produce(std::vector<int16_t>* output, int64_t available_end) {
  const int taps = 2 * half_width_;
  const int64_t history_end = history_start_ + static_cast<int64_t>(history_.size());
  for (;;) {
    const int64_t scaled = next_output_ * input_rate_;
    const int64_t whole = scaled / output_rate_;
    // Outputs stop at the end of the real input, and wait for the samples their filter reads.
    if (whole >= available_end || whole + half_width_ >= history_end) break;
    const int64_t remainder = scaled % output_rate_;
    // The fraction is rounded to the nearest of 256 steps and can round up to 256 itself, hence
    // the extra table row. At 16 to 48 kHz, output 1 has remainder 16000 and position (4096000 +
    // 24000) / 48000 = 85.
    const int64_t position = (remainder * kPositions + output_rate_ / 2) / output_rate_;
    const float* row = &table_[static_cast<size_t>(position) * taps];
    const float* samples = &history_[static_cast<size_t>(whole - half_width_ + 1 - history_start_)];
    float sum = 0;
    for (int tap = 0; tap < taps; ++tap) sum += row[tap] * samples[tap];
    output->push_back(static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L)));
    ++next_output_;
  }
  // Keep only what the next outputs' filters still read.
  const int64_t next_first = next_output_ * input_rate_ / output_rate_ - half_width_ + 1;
  if (next_first > history_start_) {
    const int64_t drop =
        std::min<int64_t>(next_first - history_start_, static_cast<int64_t>(history_.size()));
    history_.erase(history_.begin(), history_.begin() + drop);
    history_start_ += drop;
  }
}

}  // namespace speech
