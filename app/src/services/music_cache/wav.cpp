#include "app/src/services/music_cache/wav.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace brimgorn::synth {
namespace {

void putLittleEndian(char *to, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

QByteArray wavHeader(std::size_t samples) {
  if (samples > (UINT32_MAX - 36) / 2) throw std::length_error("too many samples for a WAV file");
  const auto dataSize = static_cast<std::uint32_t>(2 * samples);
  QByteArray header(wavHeaderSize, '\0');
  char *at = header.data();
  std::memcpy(at, "RIFF", 4);
  putLittleEndian(at + 4, dataSize + 36, 4);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  putLittleEndian(at + 16, 16, 4);                 // fmt chunk size
  putLittleEndian(at + 20, 1, 2);                  // PCM
  putLittleEndian(at + 22, 1, 2);                  // channels
  putLittleEndian(at + 24, wavSampleRate, 4);      // sample rate
  putLittleEndian(at + 28, 2 * wavSampleRate, 4);  // byte rate
  putLittleEndian(at + 32, 2, 2);                  // block align
  putLittleEndian(at + 34, 16, 2);                 // bits per sample
  std::memcpy(at + 36, "data", 4);
  putLittleEndian(at + 40, dataSize, 4);
  return header;
}

QByteArray wav(std::span<const double> samples) {
  QByteArray bytes = wavHeader(samples.size());
  bytes.resize(wavHeaderSize + 2 * static_cast<qsizetype>(samples.size()));
  char *at = bytes.data() + wavHeaderSize;
  for (double sample : samples) {
    // A NaN fails both comparisons and goes to −1, so the conversion below is always defined.
    const double clamped = sample >= -1 ? (sample <= 1 ? sample : 1.0) : -1.0;
    const double scaled = clamped * 32767;
    // std::round inline: the whole part and its exact remainder, halves away from zero.
    int value = static_cast<int>(scaled);
    const double rest = scaled - value;
    value += static_cast<int>(rest >= 0.5) - static_cast<int>(rest <= -0.5);
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>((value >> 8) & 0xFF);
    at += 2;
  }
  return bytes;
}

}  // namespace brimgorn::synth
