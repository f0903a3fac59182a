/*
 * Turns note calls into samples and finished loops. A Band voice reports its note to the recorder,
 * then passes a per-sample function to Mix::add, which evaluates it in time order and sums the
 * result into a dry bus and, scaled, a wet bus. Once the notes are in, master folds both buses to
 * the loop length, sends the wet one through reverb, then filters, levels and soft-clips the sum.
 * Voices keep oscillator and filter state in their functions, and noise notes share the mix's
 * generator, so the order of calls is part of the sound.
 */
#include "app/src/services/focus_music/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimgorn::focus_music {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// Using floor keeps the result in 0 … 1 for negative input too: −0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

double saw(double x) { return 2 * frac(x) - 1; }

// The one-pole low-pass coefficient of a cutoff in Hz.
double lowPass(double cutoff) { return 1 - std::exp(-twoPi * cutoff / sampleRate); }

// A delay line with its position, shared by the combs and all-passes of the reverb.
struct Delay {
  explicit Delay(std::size_t length) : line(length, 0.0) {}
  double &current() { return line[position]; }
  void advance() { position = (position + 1) % line.size(); }

  std::vector<double> line;
  std::size_t position = 0;
};

// Works in place: each output is 0.75 · r − 0.5 · x, so an impulse of 1 comes out as −0.5 at once,
// then 0.75 after `length` samples and 0.375 after twice that.
void allPass(std::vector<double> &signal, std::size_t length) {
  Delay delay(length);
  for (double &x : signal) {
    // The oldest value has to be read before its slot is overwritten below.
    const double r = delay.current();
    const double v = x + r * 0.5;
    x = r - v * 0.5;
    delay.current() = v;
    delay.advance();
  }
}

}  // namespace

double midiHz(double note) { return 440 * std::pow(2.0, (note - 69) / 12); }

double triangle(double x) { return 4 * std::abs(frac(x) - 0.5) - 1; }

Envelope::Envelope(double g, double a, double d) : _g(g), _a(a), _fall(std::log(g / 0.0001) / d) {}

Mix::Mix(std::size_t length) : _dry(length, 0.0), _wet(length, 0.0) {}

void Mix::add(const Render &render, double start, double length, double cutoff, double wet) {
  // Start and length are rounded to samples separately, so a note's sample count doesn't depend on
  // where it starts; 0.25 s becomes sample 5513.
  const std::int64_t first = std::llround(start * sampleRate);
  const std::int64_t count = std::llround(length * sampleRate);
  const auto size = static_cast<std::int64_t>(_dry.size());
  const double k = cutoff > 0 ? lowPass(cutoff) : 0;
  double memory = 0;
  // Indices before 0 get neither a render call nor a filter step.
  for (std::int64_t i = std::max<std::int64_t>(0, -first); i < count; ++i) {
    const std::int64_t index = first + i;
    if (index >= size) break;
    double v = render(static_cast<double>(i) / sampleRate);
    if (cutoff > 0) {
      memory = memory + (v - memory) * k;
      v = memory;
    }
    _dry[static_cast<std::size_t>(index)] += v;
    if (wet > 0) _wet[static_cast<std::size_t>(index)] += v * wet;
  }
}

void Band::record(Voice voice, std::vector<int> notes, double start, double length, double gain) const {
  if (_recorder) _recorder(NoteCall{voice, std::move(notes), start, length, gain});
}

void Band::bell(int note, double start, double gain) {
  // The longest partial reaches 0.0001 at 3.204 s, so a note of 3.3 s ends inaudibly.
  record(Voice::bell, {note}, start, 3.3, gain);
  const double f = midiHz(note);
  _mix.add(
      [f, first = Envelope(gain, 0.004, 3.2), second = Envelope(0.35 * gain, 0.004, 1.4),
       third = Envelope(0.12 * gain, 0.004, 0.6)](double t) {
        return std::sin(twoPi * f * t) * first(t) + std::sin(twoPi * 2.76 * f * t) * second(t) +
               std::sin(twoPi * 5.4 * f * t) * third(t);
      },
      start, 3.3, 0, 0.9);
}

void Band::bass(int note, double start, double length, double gain) {
  record(Voice::bass, {note}, start, length + 0.4, gain);
  const double f = midiHz(note);
  _mix.add(
      [f, gain, length](double t) {
        // The amplitude halves every 0.6 × length seconds after the attack.
        const double e = t < 0.03 ? gain * t / 0.03 : gain * std::exp(-std::numbers::ln2 * (t - 0.03) / (0.6 * length));
        return std::sin(twoPi * f * t) * e;
      },
      start, length + 0.4);
}

void Band::pad(const std::vector<int> &notes, double start, double length, double gain, double cutoff, double attack) {
  record(Voice::pad, notes, start, length + 2.4 + 0.2, gain);
  std::vector<double> frequencies;
  for (int note : notes) frequencies.push_back(midiHz(note));
  // Makes the release reach 0.0001 2.4 s after `length`; a gain of 0.12 gives ln(1200) / 2.4,
  // about 2.95 per second. The extra 0.2 s of the note lies below that level.
  const double release = std::log(gain / 0.0001) / 2.4;
  _mix.add(
      [frequencies, gain, length, attack, release](double t) {
        double sum = 0;
        // Two saws about 7 cents either side of the pitch beat slowly: at 440 Hz they lie some 3.6
        // Hz apart.
        for (double f : frequencies) sum += saw(0.99596 * f * t) + saw(1.00405 * f * t);
        double e = gain;
        // The attack is tested first, so it should not outlast `length`; otherwise the release
        // would start part-way down its fall.
        if (t < attack) {
          e = gain * t / attack;
        } else if (t >= length) {
          e = gain * std::exp(-release * (t - length));
        }
        // Two saws per note sum to at most 2n, so 0.5 / n keeps the chord within ±gain however
        // many notes it has.
        return sum * (0.5 / static_cast<double>(frequencies.size())) * e;
      },
      start, length + 2.4 + 0.2, cutoff, 0.6);
}

void Band::pluck(int note, double start, double gain) {
  record(Voice::pluck, {note}, start, 1.1, gain);
  const double f = midiHz(note);
  _mix.add([f, envelope = Envelope(gain, 0.003, 0.9)](double t) { return triangle(f * t) * envelope(t); }, start, 1.1,
           0, 0.8);
}

void Band::keys(int note, double start, double gain, double decay, double wet) {
  record(Voice::keys, {note}, start, decay + 0.2, gain);
  const double f = midiHz(note);
  _mix.add(
      [f, octave = Envelope(0.35, 0.004, 0.25), envelope = Envelope(gain, 0.008, decay)](double t) {
        // The octave has its own quarter-second envelope inside the main one, so it brightens only
        // the strike.
        return (std::sin(twoPi * f * t) + 0.25 * triangle(1.004 * f * t) + octave(t) * std::sin(twoPi * 2 * f * t)) *
               envelope(t);
      },
      start, decay + 0.2, 2400, wet);
}

void Band::noise(double start, double length, double gain, double decay, double cutoff, double wet, bool high) {
  record(Voice::noise, {}, start, length, gain);
  addNoise(start, length, gain, decay, cutoff, wet, high);
}

void Band::addNoise(double start, double length, double gain, double decay, double cutoff, double wet, bool high) {
  const double k = lowPass(cutoff);
  // Every noise note draws from the mix's one generator, so what it sounds like depends on the
  // order the notes are added in; the tracks fix that order.
  _mix.add(
      [this, k, envelope = Envelope(gain, 0.002, decay), high, m1 = 0.0, m2 = 0.0](double t) mutable {
        // One draw per rendered sample: samples skipped before index 0 or cut at the mix's end
        // draw nothing, which shifts the noise of later notes.
        const double n = _mix.noise();
        m1 = m1 + (n - m1) * k;
        m2 = m2 + k * (m1 - m2);
        const double raw = high ? n - m1 : (m1 - m2) * 2.5;
        return raw * envelope(t);
      },
      start, length, 0, wet);
}

void Band::snare(double start) {
  // Goes through addNoise rather than noise, so that a hit is recorded once, as a snare.
  record(Voice::snare, {}, start, 0.2, 0.16);
  addNoise(start, 0.2, 0.16, 0.16, 1700, 0.3, false);
}

void Band::kick(double start, double gain) {
  record(Voice::kick, {}, start, 0.45, gain);
  _mix.add(
      [envelope = Envelope(gain, 0.003, 0.38), phase = 0.0](double t) mutable {
        // The pitch glides from 110 Hz towards 42 Hz; the first sample already moves the phase.
        phase = phase + (68 * std::exp(-t / 0.05) + 42) / sampleRate;
        // The phase is accumulated because the frequency changes; at 0.05 s it is 68 / e + 42,
        // about 67 Hz.
        return std::sin(twoPi * phase) * envelope(t);
      },
      start, 0.45);
}

std::vector<double> reverb(std::span<const double> input) {
  std::vector<double> out(input.size(), 0.0);
  for (std::size_t length : {1116 / 2, 1188 / 2, 1277 / 2, 1356 / 2}) {
    Delay comb(static_cast<std::size_t>(length));
    double memory = 0;
    for (std::size_t j = 0; j < input.size(); ++j) {
      const double r = comb.current();
      // This damping filter has unit gain at 0 Hz, so the feedback never exceeds 0.84 and the
      // echoes die away.
      memory = r * 0.6 + memory * 0.4;
      comb.current() = input[j] + memory * 0.84;
      out[j] = out[j] + r * 0.25;
      comb.advance();
    }
  }
  allPass(out, 556 / 2);
  allPass(out, 441 / 2);
  return out;
}

std::vector<double> master(const Mix &mix, std::size_t loopLength) {
  const std::size_t n = loopLength;
  // The folding below takes indices modulo n.
  if (n == 0) return {};
  std::vector<double> dryLoop(n, 0.0);
  std::vector<double> wetTwice(2 * n, 0.0);
  const std::span<const double> dry = mix.dry();
  const std::span<const double> wet = mix.wet();
  // With n = 1000, sample 1200 is added to sample 200.
  for (std::size_t i = 0; i < dry.size(); ++i) dryLoop[i % n] += dry[i];
  for (std::size_t i = 0; i < wet.size(); ++i) wetTwice[i % n] += wet[i];
  std::copy_n(wetTwice.begin(), n, wetTwice.begin() + static_cast<std::ptrdiff_t>(n));
  // Only the second copy is heard: there the reverb already carries the echoes of the first, as
  // it does once the loop repeats.
  const std::vector<double> reverbed = reverb(wetTwice);

  const double k = lowPass(5200);
  double memory = 0;
  std::vector<double> out(n, 0.0);
  // The first pass only settles the filter, so the loop joins without a click.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < n; ++j) {
      memory = memory + (dryLoop[j] + 0.5 * reverbed[n + j] - memory) * k;
      if (pass == 1) out[j] = memory;
    }
  }

  double squares = 0;
  for (double x : out) squares += x * x;
  // Silence keeps a gain of 0 instead of dividing by zero.
  const double gain = squares == 0 ? 0 : 0.12 / std::sqrt(squares / static_cast<double>(n));
  // After normalising no sample exceeds 0.12 · sqrt(n), far below where exp overflows.
  for (double &x : out) {
    const double e = std::exp(2 * x * gain);
    // Equals tanh(x · gain): 0.12 barely changes, to about 0.119, while 1 becomes about 0.76.
    x = (e - 1) / (e + 1);
  }
  return out;
}

}  // namespace brimgorn::focus_music
