/*
 * Builds loops of music as arrays of samples at 22050 per second. Tones, voices and pads are
 * summed into a Chip's buffer through add, and fold then lays the part past the loop's end over
 * its start. The free functions work on whole loops: some make noise beds or a slow gain, others
 * add echoes or set the loudness. Random values come from a seeded Rng, so the number and order of
 * draws decide the result, and moving a draw changes the sound.
 */
#include "app/src/world/music/chip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "app/src/services/music_cache/rng.h"

namespace brimgorn::music {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

constexpr std::array<std::string_view, 12> pitchClasses{"C",  "C#", "D",  "D#", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "A#", "B"};

// Because of floor, this also works for negative phases: -0.25 gives 0.75.
double fractionOf(double phase) { return phase - std::floor(phase); }

double squareAt(double phase, double duty) { return fractionOf(phase) < duty ? 1.0 : -1.0; }

// Starts at +1 at phase 0, falls to -1 at 0.5 and climbs back.
double triangleAt(double phase) { return 4 * std::abs(fractionOf(phase) - 0.5) - 1; }

std::int64_t samplesOf(double seconds) { return static_cast<std::int64_t>(std::floor(seconds * sampleRate)); }

double secondsAt(std::int64_t i) { return static_cast<double>(i) / sampleRate; }

// A standard normal value by Box–Muller, from two draws in this order.
double gaussian(Rng &rng) {
  // The lower bound keeps the logarithm finite if a draw is 0.
  const double radius = std::sqrt(-2 * std::log(std::max(rng.next(), 1e-12)));
  return radius * std::cos(twoPi * rng.next());
}

double rootMeanSquare(std::span<const double> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (double x : samples) sum += x * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

double hz(std::string_view note) {
  const auto bad = [&] { return std::invalid_argument("not a note: " + std::string(note)); };
  if (note.size() < 2 || note.back() < '0' || note.back() > '9') throw bad();
  // The name is what precedes the last character, so "A#3" looks up "A#", while "A44" looks up
  // "A4" and fails.
  const auto found = std::find(pitchClasses.begin(), pitchClasses.end(), note.substr(0, note.size() - 1));
  if (found == pitchClasses.end()) throw bad();
  const auto semitone = static_cast<double>(found - pitchClasses.begin());
  const int octave = note.back() - '0';
  // A has index 9, so "A4" gives an exponent of 0. For "C5" it is -9/12 + 5 - 4 = 0.25, and 440 ·
  // 2^0.25 is about 523.25.
  return 440 * std::pow(2.0, (semitone - 9) / 12 + octave - 4);
}

Chip::Chip(std::size_t loopSamples, double tail)
    : _loopSamples(loopSamples),
      _buffer(loopSamples + static_cast<std::size_t>(std::max(0.0, std::round(tail * sampleRate))), 0.0) {}

std::int64_t Chip::at(double t) { return samplesOf(t); }

void Chip::add(std::int64_t index, double value) {
  if (index >= 0 && static_cast<std::size_t>(index) < _buffer.size()) _buffer[static_cast<std::size_t>(index)] += value;
}

void Chip::tone(Wave wave, double start, double fromHz, double toHz, double duration, double gain,
                const ToneOptions &options) {
  const std::int64_t n = samplesOf(duration);
  const std::int64_t first = at(start);
  const double attack = std::max(options.attack, 0.0001);
  // With the decay equal to the duration, the exponential falls to e^-4, about 0.018, at the
  // note's end.
  const double decay = options.decay.value_or(duration);
  Rng noise(options.seed + 1);
  double phase = 0;
  double held = 0;
  double cycle = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    // A note of one sample has no glide, and the formula would divide by zero.
    const double frequency =
        n == 1 ? fromHz : fromHz + (toHz - fromHz) * static_cast<double>(i) / static_cast<double>(n - 1);
    // Adding up small steps keeps the wave continuous while the frequency glides. The step comes
    // before the value is taken, so sample 0 already stands one step into the cycle.
    phase += frequency / sampleRate;
    double value = 0;
    switch (wave) {
      case Wave::square:
        value = squareAt(phase, options.duty);
        break;
      case Wave::triangle:
        value = triangleAt(phase);
        break;
      case Wave::noise:
        // Sample and hold: a new value only when the phase enters a new cycle.
        if (i == 0 || std::floor(phase) != cycle) {
          cycle = std::floor(phase);
          held = noise.next() * 2 - 1;
        }
        value = held;
        break;
    }
    const double t = secondsAt(i);
    const double envelope = std::min(1.0, t / attack) * std::exp(-4 * t / decay);
    add(first + i, value * envelope * gain);
  }
}

void Chip::voice(Wave wave, double start, double frequency, double duration, double gain, const VoiceOptions &options) {
  if (wave == Wave::noise) throw std::invalid_argument("a voice is a square or a triangle");
  const std::int64_t n = samplesOf(duration);
  const std::int64_t first = at(start);
  double phase = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = secondsAt(i);
    // The fade is 0 up to 0.15 s, 0.5 at 0.25 s and 1 from 0.35 s on.
    const double fade = std::clamp((t - 0.15) / 0.2, 0.0, 1.0);
    // Without vibrato the bend is exactly 1; skipping the sine then changes no bit.
    const double bend = (fade * options.vibrato == 0) ? 1.0 : 1 + fade * options.vibrato * std::sin(twoPi * 5.5 * t);
    phase += bend * frequency / sampleRate;
    const double value = wave == Wave::square ? squareAt(phase, options.duty) : triangleAt(phase);
    const double envelope = std::min(1.0, t / 0.01) * std::exp(-4 * t / duration);
    add(first + i, value * envelope * gain);
  }
}

void Chip::pad(std::span<const double> frequencies, double start, double duration) {
  const std::int64_t n = samplesOf(duration);
  const std::int64_t first = at(start);
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = secondsAt(i);
    double sum = 0;
    for (double frequency : frequencies) {
      // Phases from the time itself, not accumulated.
      sum += triangleAt(frequency * 0.997 * t) + triangleAt(frequency * 1.003 * t);
    }
    // The rise takes 0.8 s. The fall starts 0.56 s before the end, where 0.56 / 0.8 + 0.3 = 1, and
    // stops near 0.3.
    const double envelope = std::min(1.0, t / 0.8) * std::min(1.0, (duration - t) / 0.8 + 0.3);
    add(first + i, sum * envelope * 0.035);
  }
}

std::vector<double> Chip::fold() const {
  std::vector<double> loop(_loopSamples, 0.0);
  if (_loopSamples == 0) return loop;
  // A tail longer than the loop wraps more than once: with 10 loop samples, buffer samples 3, 13
  // and 23 all land on 3.
  for (std::size_t i = 0; i < _buffer.size(); ++i) loop[i % _loopSamples] += _buffer[i];
  return loop;
}

std::vector<double> echoLoop(std::span<const double> loop, double delaySeconds, double echo) {
  std::vector<double> out(loop.begin(), loop.end());
  const std::size_t length = loop.size();
  if (length == 0) return out;
  const auto delay = static_cast<std::size_t>(std::max<std::int64_t>(0, samplesOf(delaySeconds)));
  for (int r = 1; r <= 2; ++r) {
    const double gain = std::pow(echo, r);
    const std::size_t shift = (static_cast<std::size_t>(r) * delay) % length;
    // Echoes are taken from the untouched input, not from out, so the second echo does not pick up
    // the first.
    for (std::size_t j = 0; j < length; ++j) out[(j + shift) % length] += loop[j] * gain;
  }
  return out;
}

std::vector<double> loopNoise(std::size_t n, std::int64_t seed, std::span<const double> cutoffs, double highPass) {
  Rng rng(seed);
  std::vector<double> coefficients;
  // Turns a cutoff in Hz into the share of the remaining distance that a one-pole low-pass covers
  // per sample.
  for (double cutoff : cutoffs) coefficients.push_back(1 - std::exp(-twoPi * cutoff / sampleRate));
  const double h = highPass > 0 ? 1 - std::exp(-twoPi * highPass / sampleRate) : 0;
  std::vector<double> stages(coefficients.size(), 0.0);
  double low = 0;
  // Each call draws one value and pushes it through the stages in order. The filter state lives on
  // between calls, so the calls must form one unbroken sequence. The high-pass subtracts a
  // low-passed copy of the signal.
  auto next = [&] {
    double x = rng.next() * 2 - 1;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      stages[k] += coefficients[k] * (x - stages[k]);
      x = stages[k];
    }
    if (highPass > 0) {
      low += h * (x - low);
      x -= low;
    }
    return x;
  };
  // The filters start from zero; a second of discarded output lets them settle.
  for (int i = 0; i < sampleRate; ++i) next();  // warm-up
  std::vector<double> y(n + sampleRate);
  for (double &x : y) x = next();
  // The first second fades from what follows the loop's end into the loop, so the end runs on
  // into the start.
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (k >= static_cast<std::size_t>(sampleRate)) {
      out[k] = y[k];
    } else {
      const double phi = static_cast<double>(k) / sampleRate * std::numbers::pi / 2;
      // At k = 0 the sample is y[n] alone, the direct successor of y[n - 1]. Sine and cosine
      // squared add up to 1, which holds the power steady across the blend of unrelated noise.
      out[k] = y[k] * std::sin(phi) + y[n + k] * std::cos(phi);
    }
  }
  unit(out);
  return out;
}

void unit(std::span<double> samples) {
  const double rms = rootMeanSquare(samples);
  if (rms == 0) return;
  for (double &x : samples) x /= rms;
}

std::vector<double> scatter(std::size_t n, int count, std::int64_t seed, double minSeconds, double maxSeconds) {
  std::vector<double> out(n, 0.0);
  if (n == 0) return out;
  Rng rng(seed);
  for (int event = 0; event < count; ++event) {
    // The draws run in a fixed order: length, strength, position, then the noise itself.
    const double d = rng.next();
    const std::int64_t length = samplesOf(d * (maxSeconds - minSeconds) + minSeconds);
    const double g = std::max(rng.next(), 1e-9);
    // Makes most crackles faint and a few loud: g = 0.5 gives about 0.14, and below about 0.076
    // the cap of 1 applies.
    const double amplitude = std::min(1.0, (std::pow(g, -0.625) - 1) * 0.25);
    const double p = rng.next();
    const auto start = static_cast<std::size_t>(std::floor(p * static_cast<double>(n)));
    double u = gaussian(rng);
    for (std::int64_t j = 0; j < length; ++j) {
      const double w = gaussian(rng);
      // The difference of neighbouring noise values favours high frequencies, and the decay
      // reaches about e^-5 by the crackle's end.
      out[(start + static_cast<std::size_t>(j)) % n] +=
          (w - u) * std::exp(-5 * static_cast<double>(j) / static_cast<double>(length)) * amplitude;
      u = w;
    }
  }
  return out;
}

double swell(std::size_t i, std::size_t n, std::span<const double> rates) {
  double gain = 1;
  for (std::size_t k = 0; k < rates.size(); ++k) {
    const auto kk = static_cast<double>(k);
    // The terms weigh 0.6, 0.3, 0.2 and so on, each offset in phase. The gain closes on itself
    // over the loop when the rates are whole numbers of swings.
    gain += 0.6 / (kk + 1) * std::sin(twoPi * (static_cast<double>(i) / static_cast<double>(n) * rates[k] + 0.17 * kk));
  }
  return gain;
}

std::vector<double> level(std::span<const double> samples) {
  const double rms = rootMeanSquare(samples);
  // For small samples 0.5 · tanh(2ax) is close to ax, so they are simply scaled towards the target
  // RMS, while peaks bend towards 0.5.
  const double a = rms > 0 ? 0.06 / rms : 0;
  std::vector<double> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = 0.5 * std::tanh(2 * a * samples[i]);
  return out;
}

}  // namespace brimgorn::music
