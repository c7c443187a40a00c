// The resampler: a tone keeps its pitch and loudness across rates, what the lower rate cannot carry
// is filtered out, a round trip comes back close to the original, and pieces make no difference.
#include "speech/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<int16_t> Tone(double frequency, int rate, double seconds, double amplitude = 10000) {
  std::vector<int16_t> samples(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
  }
  return samples;
}

std::vector<int16_t> Convert(const std::vector<int16_t>& input, int from, int to) {
  speech::Resampler resampler(from, to);
  std::vector<int16_t> output;
  resampler.Convert(input, &output);
  resampler.Flush(&output);
  return output;
}

// RMS over the middle half, away from the edges where the stream starts and ends.
double MiddleRms(const std::vector<int16_t>& samples) {
  double sum = 0;
  const size_t from = samples.size() / 4, to = 3 * samples.size() / 4;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

size_t RisingZeroCrossings(const std::vector<int16_t>& samples) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  return crossings;
}

TEST(ResamplerTest, AToneKeepsItsPitchAndLoudnessAtTheNewRate) {
  struct Case {
    int from;
    int to;
  };
  for (const Case c : {Case{48000, 16000}, Case{44100, 16000}, Case{8000, 16000},
                       Case{22050, 16000}, Case{16000, 48000}}) {
    SCOPED_TRACE(std::to_string(c.from) + " Hz to " + std::to_string(c.to) + " Hz");
    const std::vector<int16_t> input = Tone(440, c.from, 1.0);
    const std::vector<int16_t> output = Convert(input, c.from, c.to);
    EXPECT_EQ(output.size(), static_cast<size_t>(c.to));  // one second in, one second out
    EXPECT_NEAR(static_cast<double>(RisingZeroCrossings(output)), 440, 1);
    EXPECT_NEAR(MiddleRms(output), MiddleRms(input), MiddleRms(input) * 0.01);
  }
}

TEST(ResamplerTest, WhatTheLowerRateCannotCarryIsFilteredOut) {
  // 12 kHz is above the 8 kHz that 16 kHz can carry: it would fold back to 4 kHz unfiltered.
  const std::vector<int16_t> output = Convert(Tone(12000, 48000, 1.0), 48000, 16000);
  EXPECT_LT(MiddleRms(output), 10000 / std::sqrt(2.0) * 0.01);
}

TEST(ResamplerTest, ARoundTripComesBackCloseToTheOriginal) {
  const std::vector<int16_t> original = Tone(1000, 16000, 0.5);
  const std::vector<int16_t> back = Convert(Convert(original, 16000, 48000), 48000, 16000);
  ASSERT_EQ(back.size(), original.size());
  std::vector<int16_t> difference(original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    difference[i] = static_cast<int16_t>(back[i] - original[i]);
  }
  // At least 40 dB below the signal.
  EXPECT_LT(MiddleRms(difference), MiddleRms(original) * 0.01);
}

TEST(ResamplerTest, PiecesOfAnySizeGiveWhatTheWholeGives) {
  const std::vector<int16_t> input = Tone(300, 44100, 0.3);
  const std::vector<int16_t> whole = Convert(input, 44100, 16000);
  speech::Resampler resampler(44100, 16000);
  std::vector<int16_t> pieced;
  size_t at = 0;
  for (size_t piece : {0u, 1u, 7u, 4410u, 13u, 1000u}) {
    resampler.Convert(std::span(input).subspan(at, piece), &pieced);
    at += piece;
  }
  resampler.Convert(std::span(input).subspan(at), &pieced);
  resampler.Flush(&pieced);
  EXPECT_EQ(pieced, whole);
}

}  // namespace
