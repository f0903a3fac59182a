// The WAV encoding of a rendered loop: mono, 16-bit PCM, 22050 Hz, a 44-byte header followed by
// the samples. Pure functions, safe on any thread; the music cache runs them in its worker and
// recognises its own files by their header.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <span>

namespace brimgorn::synth {

inline constexpr int wavSampleRate = 22050;
inline constexpr qsizetype wavHeaderSize = 44;

// The header wav writes for `samples` samples: "RIFF", size 2·n + 36, "WAVE", "fmt " chunk of 16
// bytes (PCM, 1 channel, 22050 Hz, byte rate 44100, block align 2, 16 bits), "data", size 2·n.
// Throws std::length_error when the sizes do not fit the format's 32 bits.
QByteArray wavHeader(std::size_t samples);

// The whole file: each sample clamped to −1 … 1, times 32767, rounded to the nearest integer
// (halves away from zero) and stored as signed 16-bit little-endian.
QByteArray wav(std::span<const double> samples);

}  // namespace brimgorn::synth
