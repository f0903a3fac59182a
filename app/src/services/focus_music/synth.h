// The focus music's synthesiser: a two-bus sample buffer (Mix), the instrument voices that write
// notes into it (Band), and the mastering that folds a mix into a seamless loop. Everything is
// 64-bit floating point compiled without contraction or fast-math, and deterministic for one
// sequence of calls: a track renders to the same bytes every time. Pure computation; a Mix and
// its Band belong to one render on one thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/src/services/music_cache/rng.h"

namespace brimgorn::focus_music {

inline constexpr int sampleRate = 22050;

// One note's sample at t seconds after the note's start. Voices keep their own oscillator and
// filter state inside, so a render is called exactly once per sample, in increasing t.
using Render = std::function<double(double)>;

// 440 · 2^((note − 69) / 12): note 69 is A4.
double midiHz(double note);
// A triangle of period 1: +1 at whole numbers, −1 half-way between.
double triangle(double x);
// The decay envelope: a linear rise to g over a seconds, then an exponential fall that reaches
// 0.0001 exactly d seconds after the rise ends. A note's voice makes one and reads it per sample.
class Envelope {
 public:
  Envelope(double g, double a, double d);
  double operator()(double t) const { return t < _a ? _g * t / _a : _g * std::exp(-_fall * (t - _a)); }

 private:
  double _g;
  double _a;
  double _fall;  // ln(g / 0.0001) / d
};

// The envelope (g, a, d) at t.
inline double envelope(double g, double a, double d, double t) { return Envelope(g, a, d)(t); }

class Mix {
 public:
  explicit Mix(std::size_t length);

  std::size_t length() const { return _dry.size(); }
  std::span<const double> dry() const { return _dry; }
  std::span<const double> wet() const { return _wet; }

  // Writes one note starting at `start` seconds for `length` seconds: each sample at full level
  // into the dry bus and, when wet > 0, times wet into the reverb's bus; low-passed first when
  // cutoff > 0. Samples before index 0 are skipped without a render call (the note keeps its
  // envelope time); the note is cut at the mix's end.
  void add(const Render &render, double start, double length, double cutoff = 0, double wet = 0);

  // The next value of the mix's own generator (seeded 977), in −1 … 1.
  double noise() { return _noise.next() * 2 - 1; }

 private:
  std::vector<double> _dry;
  std::vector<double> _wet;
  Rng _noise{977};
};

enum class Voice { bell, bass, pad, pluck, keys, noise, snare, kick };

// What a voice was asked to play, for tests that read a track's structure.
struct NoteCall {
  Voice voice;
  std::vector<int> notes;  // empty for the unpitched voices
  double start;
  double length;  // of the note's `add`
  double gain;
};

// The instruments, each adding exactly one note to the mix per call. Times in seconds, gains
// linear.
class Band {
 public:
  explicit Band(Mix &mix) : _mix(mix) {}

  // Called with every note before it is added; for tests.
  void setRecorder(std::function<void(const NoteCall &)> recorder) { _recorder = std::move(recorder); }

  void bell(int note, double start, double gain);
  void bass(int note, double start, double length, double gain);
  void pad(const std::vector<int> &notes, double start, double length, double gain, double cutoff, double attack = 1.6);
  void pluck(int note, double start, double gain);
  void keys(int note, double start, double gain, double decay, double wet = 0.35);
  // Filtered noise from the mix's generator: a band-pass, or a high-pass when `high`.
  void noise(double start, double length, double gain, double decay, double cutoff, double wet, bool high = false);
  void snare(double start);
  void kick(double start, double gain);

 private:
  void record(Voice voice, std::vector<int> notes, double start, double length, double gain) const;
  void addNoise(double start, double length, double gain, double decay, double cutoff, double wet, bool high);

  Mix &_mix;
  std::function<void(const NoteCall &)> _recorder;
};

// A Freeverb-like reverberator at half the sample rate: four damped combs (558, 594, 638 and 678
// samples) into two all-passes (278, 220). The output has the input's length.
std::vector<double> reverb(std::span<const double> input);

// The finished loop of `loopLength` samples: both buses folded onto the loop (the tail sounds over
// the start), the reverb of the wet loop as it sounds when the loop repeats, a 5200 Hz low-pass
// settled over one pass, normalised to an RMS of 0.12 and soft-clipped. A silent mix gives zeros.
std::vector<double> master(const Mix &mix, std::size_t loopLength);

}  // namespace brimgorn::focus_music
