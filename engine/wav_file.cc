/*
 * Reads a RIFF/WAVE file into mono 16-bit samples, and writes mono 16-bit PCM. ReadWavFile loads
 * the whole file into memory and walks its chunks for the format and the data. It accepts integer
 * PCM of 8, 16, 24 or 32 bits, or 32-bit floats, and averages each frame's channels into one
 * sample at 16-bit scale. WriteWavFile builds the 44-byte header and the samples in a string and
 * writes them at once.
 */
#include "wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace engine {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Assembles an unsigned little-endian value of `width` bytes, at most 4, starting at `at`; the
// bytes 0x34 0x12 give 0x1234.
uint32_t Little(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// One sample of `bits` at `at`, scaled to [-1, 1).
double SampleAt(std::string_view data, size_t at, uint16_t format, uint16_t bits) {
  if (format == kFormatFloat) {
    const uint32_t raw = Little(data, at, 4);
    float value;
    std::memcpy(&value, &raw, sizeof value);
    // NaN and infinities become silence; finite floats pass through unscaled.
    return std::isfinite(value) ? value : 0.0;
  }
  // 8-bit PCM is unsigned with 128 as zero: byte 0 gives -1.0, and 255 gives 127/128.
  if (bits == 8) return (static_cast<int>(static_cast<unsigned char>(data[at])) - 128) / 128.0;
  const uint32_t raw = Little(data, at, bits / 8);
  // Sign-extend from `bits` to 32.
  const auto value = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
  // Dividing by 2^(bits-1) maps the range to [-1, 1); the 16-bit value 0x8000 becomes -32768 /
  // 32768 = -1.0.
  return value / std::ldexp(1.0, bits - 1);
}

}  // namespace

bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The whole file is read into memory. bad() reports a read error, which reaching the end alone
  // does not set.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string_view all(bytes);
  if (all.size() < 12 || all.substr(0, 4) != "RIFF" || all.substr(8, 4) != "WAVE") {
    *error = path + " is not a WAV file";
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool have_format = false;
  std::string_view data;
  bool have_data = false;
  // Each chunk is a 4-byte id, a 4-byte size and a body; the walk stops when fewer than 8 bytes
  // remain for a header.
  for (size_t at = 12; at + 8 <= all.size();) {
    const std::string_view id = all.substr(at, 4);
    // A size claiming more than the file holds is cut to what remains, so a truncated data chunk
    // still yields its whole frames.
    const size_t size = std::min<size_t>(Little(all, at + 4, 4), all.size() - at - 8);
    const std::string_view body = all.substr(at + 8, size);
    // A later fmt or data chunk replaces an earlier one, so the last of each kind is used.
    if (id == "fmt " && size >= 16) {
      format = static_cast<uint16_t>(Little(body, 0, 2));
      channels = static_cast<uint16_t>(Little(body, 2, 2));
      rate = Little(body, 4, 4);
      bits = static_cast<uint16_t>(Little(body, 14, 2));
      // An extensible format names its real one in the first two bytes of its sub-format.
      if (format == kFormatExtensible && size >= 26) {
        format = static_cast<uint16_t>(Little(body, 24, 2));
      }
      have_format = true;
    } else if (id == "data") {
      data = body;
      have_data = true;
    }
    at += 8 + size + (size % 2);  // chunks are padded to an even size
  }
  if (!have_format || !have_data) {
    *error =
        path + " is not a WAV file: it lacks its " + (have_format ? "data" : "format") + " chunk";
    return false;
  }
  // Any other combination, an extensible file with an unknown sub-format included, is refused with
  // its format number and bit depth.
  const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floats = format == kFormatFloat && bits == 32;
  if (!pcm && !floats) {
    *error = path + " holds audio in format " + std::to_string(format) + " with " +
             std::to_string(bits) + " bits a sample, not PCM: convert it to 16-bit PCM first";
    return false;
  }
  if (channels == 0 || rate == 0) {
    *error = path + " is not a WAV file: its format names no channels or no sample rate";
    return false;
  }
  // Stereo 16-bit gives 4 bytes a frame; trailing bytes that do not fill a frame are ignored.
  const size_t frame_bytes = static_cast<size_t>(channels) * (bits / 8);
  const size_t frames = data.size() / frame_bytes;
  audio->sample_rate = rate;
  audio->samples.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    double sum = 0;
    for (size_t channel = 0; channel < channels; ++channel) {
      sum += SampleAt(data, frame * frame_bytes + channel * (bits / 8), format, bits);
    }
    // Averaging the channels and multiplying by 32768 returns to 16-bit scale. A sample of +1.0
    // would be 32768, so the clamp holds it at 32767, and floats beyond ±1 are clamped too.
    const double mono = sum / channels * 32768.0;
    audio->samples[frame] = static_cast<int16_t>(std::clamp(std::lround(mono), -32768L, 32767L));
  }
  return true;
}

bool WriteWavFile(const std::string& path, const WavAudio& audio, std::string* error) {
  // Two bytes per sample; the RIFF size written next is 36 plus this, covering everything after
  // the first 8 bytes.
  const auto data_bytes = static_cast<uint32_t>(audio.samples.size() * 2);
  std::string file;
  const auto add = [&file](uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) file += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  file += "RIFF";
  add(36 + data_bytes, 4);
  file += "WAVEfmt ";
  add(16, 4);
  add(kFormatPcm, 2);
  add(1, 2);  // mono
  add(audio.sample_rate, 4);
  add(audio.sample_rate * 2, 4);  // bytes a second
  add(2, 2);                      // bytes a frame
  add(16, 2);                     // bits a sample
  file += "data";
  add(data_bytes, 4);
  // Each sample is written as its two's-complement bits, low byte first.
  for (const int16_t sample : audio.samples) add(static_cast<uint16_t>(sample), 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  // The stream's state after close() covers failures to open, write and close together; errno
  // gives the last system error.
  if (!out) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace engine
