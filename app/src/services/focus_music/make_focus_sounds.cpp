// make_focus_sounds <folder>: renders the focus screens' sound assets with the synthesiser into
// <folder>: the ambient loops focus_rain, focus_ocean, focus_fire and focus_brown (filtered noise,
// 15 seconds each, seamless like the tracks: folded and settled by master) and the chime
// focus_chime (two bell strokes, 1.5 seconds, so it has ended well within the chime's 2-second wait). The build runs it
// and compiles the files in as
// ":/sound/<name>.wav"; nothing of them is committed.
#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/src/services/focus_music/synth.h"
#include "app/src/services/music_cache/rng.h"
#include "app/src/services/music_cache/wav.h"

namespace {

using namespace brimgorn;
using namespace brimgorn::focus_music;

constexpr double loopSeconds = 15;
constexpr std::size_t loopLength = static_cast<std::size_t>(loopSeconds * sampleRate);
constexpr std::size_t tail = 2 * sampleRate;
constexpr double twoPi = 2 * std::numbers::pi;

double coefficient(double cutoff) { return 1 - std::exp(-twoPi * cutoff / sampleRate); }

// White noise of one loop, shaped by `shape` (called once per sample, in order) run twice round
// the loop and kept from the second round: the filters' state at the end carries into the start,
// so the bed joins without a step.
std::vector<double> periodicBed(std::int64_t seed, const std::function<double(double)> &shape) {
  Rng rng(seed);
  std::vector<double> white(loopLength);
  for (double &x : white) x = rng.next() * 2 - 1;
  std::vector<double> bed(loopLength);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < loopLength; ++i) bed[i] = shape(white[i]);
  }
  return bed;
}

// A bed through a one-pole low-pass at `cutoff` Hz: a roar or a rumble.
std::vector<double> lowPassedBed(std::int64_t seed, double cutoff) {
  double low = 0;
  const double k = coefficient(cutoff);
  return periodicBed(seed, [&](double n) {
    low += (n - low) * k;
    return low;
  });
}

// The bed as one note over the whole loop, scaled per sample by `level` of the time.
void addBed(Mix &mix, const std::vector<double> &bed, const std::function<double(double)> &level, double wet) {
  mix.add([&](double t) { return bed[static_cast<std::size_t>(std::llround(t * sampleRate)) % loopLength] * level(t); },
          0, loopSeconds, 0, wet);
}

std::vector<double> rain() {
  Mix mix(loopLength + tail);
  double low = 0, body = 0;
  const double kLow = coefficient(1500), kBody = coefficient(400);
  // A bright hiss over a soft body.
  const auto bed = periodicBed(101, [&](double n) {
    low += (n - low) * kLow;
    body += (n - body) * kBody;
    return (n - low) * 0.3 + body;
  });
  addBed(
      mix, bed, [](double) { return 1.0; }, 0.2);
  // Drops: short band-passed clicks at random times, some closer and louder.
  Band band(mix);
  Rng rng(102);
  for (int i = 0; i < 180; ++i) {
    const double start = rng.next() * loopSeconds;
    const double gain = 0.05 + rng.next() * 0.25;
    const double cutoff = 1800 + rng.next() * 3500;
    band.noise(start, 0.05, gain, 0.025, cutoff, 0.3);
  }
  return master(mix, loopLength);
}

std::vector<double> ocean() {
  Mix mix(loopLength + tail);
  double hissLow = 0;
  const double kHiss = coefficient(2500);
  const auto roar = lowPassedBed(201, 450);
  const auto hiss = periodicBed(202, [&](double n) {
    hissLow += (n - hissLow) * kHiss;
    return n - hissLow;
  });
  // Two swells per loop, so the loop's length is a whole number of waves.
  const auto swell = [](double t) {
    const double s = 0.5 - 0.5 * std::cos(twoPi * t / (loopSeconds / 2));
    return s * s;
  };
  addBed(
      mix, roar, [&](double t) { return 0.3 + 0.7 * swell(t); }, 0.4);
  addBed(
      mix, hiss, [&](double t) { return 0.08 * swell(t) * swell(t); }, 0.2);
  return master(mix, loopLength);
}

std::vector<double> fire() {
  Mix mix(loopLength + tail);
  const auto roar = lowPassedBed(301, 250);
  addBed(
      mix, roar, [](double) { return 1.0; }, 0.1);
  Band band(mix);
  Rng rng(302);
  // Crackles: many tiny bright snaps, and now and then a deeper pop.
  for (int i = 0; i < 240; ++i) {
    const double start = rng.next() * loopSeconds;
    const double gain = 0.03 + rng.next() * 0.2;
    band.noise(start, 0.02, gain, 0.01, 2200 + rng.next() * 3000, 0.05, true);
  }
  for (int i = 0; i < 30; ++i) {
    const double start = rng.next() * loopSeconds;
    band.noise(start, 0.06, 0.2 + rng.next() * 0.3, 0.04, 600 + rng.next() * 600, 0.2);
  }
  return master(mix, loopLength);
}

std::vector<double> brown() {
  Mix mix(loopLength + tail);
  const auto bed = lowPassedBed(401, 60);
  addBed(
      mix, bed, [](double) { return 1.0; }, 0);
  return master(mix, loopLength);
}

// A soft two-stroke bell, C6 then G5, all of it sounded out within 1.5 seconds.
std::vector<double> chime() {
  Mix mix(static_cast<std::size_t>(1.5 * sampleRate));
  for (const auto &[note, start] : {std::pair{84, 0.0}, std::pair{79, 0.25}}) {
    const double f = midiHz(note);
    mix.add(
        [f, first = Envelope(1, 0.004, 1.1), second = Envelope(0.3, 0.004, 0.6),
         third = Envelope(0.1, 0.004, 0.3)](double t) {
          return std::sin(twoPi * f * t) * first(t) + std::sin(twoPi * 2.76 * f * t) * second(t) +
                 std::sin(twoPi * 5.4 * f * t) * third(t);
        },
        start, 1.5 - start);
  }
  std::vector<double> out(mix.dry().begin(), mix.dry().end());
  double peak = 0;
  for (double x : out) peak = std::max(peak, std::abs(x));
  for (double &x : out) x *= 0.6 / peak;
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_focus_sounds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::pair<const char *, std::vector<double> (*)()> sounds[] = {{"focus_rain", rain},
                                                                       {"focus_ocean", ocean},
                                                                       {"focus_fire", fire},
                                                                       {"focus_brown", brown},
                                                                       {"focus_chime", chime}};
  for (const auto &[name, render] : sounds) {
    const QByteArray wav = synth::wav(render());
    const std::filesystem::path path = folder / (std::string(name) + ".wav");
    std::ofstream file(path, std::ios::binary);
    file.write(wav.constData(), wav.size());
    if (!file.flush()) {
      std::fprintf(stderr, "make_focus_sounds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
