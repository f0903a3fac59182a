// The chiptune synthesiser: note frequencies, the sample accumulator Chip with its voices, and
// the loop post-processing (echo, filtered-noise beds, crackles, level). All of it is 64-bit
// floating point compiled without contraction or fast-math, so a loop comes out bit for bit the
// same on every machine. Pure computation; a Chip belongs to one render on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brimgorn::music {

inline constexpr int sampleRate = 22050;

// The frequency of a note such as "A4" or "A#3": a pitch class out of C, C#, D, D#, E, F, F#, G,
// G#, A, A#, B and one octave digit, in equal temperament at A4 = 440 Hz. Throws
// std::invalid_argument for anything else.
double hz(std::string_view note);

enum class Wave { square, triangle, noise };

struct ToneOptions {
  double attack = 0.005;                       // seconds; raised to at least 0.0001
  std::optional<double> decay = std::nullopt;  // seconds; the duration when not given
  double duty = 0.5;
  std::int64_t seed = 0;  // of the noise
};

struct VoiceOptions {
  double duty = 0.5;
  double vibrato = 0;  // depth, as a fraction of the frequency
};

// A buffer of loopSamples + round(tail · 22050) samples that voices add into; what rings past the
// loop's end lands in the tail, which fold() lays back over the start. Samples that would fall
// outside the buffer are dropped. Times are in seconds from the loop's start.
class Chip {
 public:
  explicit Chip(std::size_t loopSamples, double tail = 8);

  // The sample index of a time: floor(t · 22050).
  static std::int64_t at(double t);

  // A note of `duration` whose frequency glides from fromHz to toHz, with an attack ramp and an
  // exponential decay.
  void tone(Wave wave, double start, double fromHz, double toHz, double duration, double gain,
            const ToneOptions &options = {});
  // A lead note with a vibrato that fades in after 0.15 s; square or triangle only (else
  // std::invalid_argument).
  void voice(Wave wave, double start, double frequency, double duration, double gain, const VoiceOptions &options = {});
  // A soft chord: two slightly detuned triangles per frequency, slow in and out, never below 0.3
  // of its level before its end.
  void pad(std::span<const double> frequencies, double start, double duration);

  // The loop: every buffer sample i added at i mod loopSamples.
  std::vector<double> fold() const;

  std::size_t loopSamples() const { return _loopSamples; }
  std::span<const double> buffer() const { return _buffer; }

 private:
  void add(std::int64_t index, double value);

  std::size_t _loopSamples;
  std::vector<double> _buffer;
};

// The loop with two echoes `delaySeconds` apart at gains echo and echo², wrapping around its end.
std::vector<double> echoLoop(std::span<const double> loop, double delaySeconds, double echo);

// A seamless loop of n samples of filtered noise (low-pass stages at `cutoffs` Hz, then a
// high-pass at highPass Hz when above 0) whose end runs on into its start, scaled to an RMS of 1.
std::vector<double> loopNoise(std::size_t n, std::int64_t seed, std::span<const double> cutoffs, double highPass);

// Scales the samples in place to a root-mean-square of 1; all zeros stay zeros.
void unit(std::span<double> samples);

// `count` short decaying crackles, each minSeconds … maxSeconds long, on a loop of n zeros.
std::vector<double> scatter(std::size_t n, int count, std::int64_t seed, double minSeconds, double maxSeconds);

// A slow gain around 1 at sample i of a loop of n, periodic in the loop, one term per rate.
double swell(std::size_t i, std::size_t n, std::span<const double> rates);

// The loop scaled to an RMS of 0.06 and soft-limited to ±0.5 (0.5 · tanh); zeros stay zeros.
std::vector<double> level(std::span<const double> samples);

}  // namespace brimgorn::music
