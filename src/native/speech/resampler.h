// Converts a stream of 16-bit mono samples from one sample rate to another, piece by piece, as the
// pieces arrive: a windowed-sinc low-pass filter (Blackman window, 16 zero crossings each side,
// cut off just below the lower rate's Nyquist frequency) read at 256 fractional positions between
// samples. About 32 multiplications per output sample when raising the rate, 32 times the ratio
// when lowering it (96 from 48 kHz to 16 kHz).
//
// Threads: one thread at a time.
#ifndef SRC_NATIVE_SPEECH_RESAMPLER_H_
#define SRC_NATIVE_SPEECH_RESAMPLER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace speech {

class Resampler {
 public:
  // Both rates above 0 samples a second.
  Resampler(int input_rate, int output_rate);

  // Appends to `output` the converted samples that `input`, after the earlier pieces, completes.
  // Samples near the end wait for the next piece (or Flush), which the filter needs to see.
  void Convert(std::span<const int16_t> input, std::vector<int16_t>* output);

  // Appends the samples still waiting, as if silence followed. The stream ends here.
  void Flush(std::vector<int16_t>* output);

 private:
  void Produce(std::vector<int16_t>* output, int64_t available_end);

  int64_t input_rate_;
  int64_t output_rate_;
  int half_width_;            // filter half-width, in input samples
  std::vector<float> table_;  // per fractional position, 2 * half_width_ weights
  std::vector<float> history_;
  int64_t history_start_;  // the input index of history_[0]
  int64_t input_end_ = 0;  // input samples seen
  int64_t next_output_ = 0;
};

}  // namespace speech

#endif  // SRC_NATIVE_SPEECH_RESAMPLER_H_
