// The synthesiser's functions by their tables, the note writer's edges, the voices' pitches and
// envelopes measured on what they write, the reverb's first echo and mastering's fold.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/src/services/focus_music/synth.h"
#include "app/src/services/music_cache/wav.h"

namespace brimgorn::focus_music {
namespace {

constexpr double rate = sampleRate;

TEST(Synth, PitchAndTriangleFollowTheirTables) {
  struct Case {
    double in, midi;
  };
  for (const Case &c : {Case{69, 440}, Case{57, 220}, Case{81, 880}}) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(midiHz(c.in), c.midi, 1e-12);
  }
  struct Tri {
    double x, value;
  };
  for (const Tri &c : {Tri{0, 1}, Tri{0.25, 0}, Tri{0.5, -1}, Tri{1, 1}, Tri{-0.25, 0}, Tri{-0.5, -1}, Tri{2.75, 0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(triangle(c.x), c.value, 1e-12);
  }
}

TEST(Synth, EnvelopesRiseToTheirPeakAndReachATenThousandthExactlyAtAttackPlusDecay) {
  struct Case {
    double g, a, d;
  };
  for (const Case &c : {Case{0.11, 0.008, 2.4}, Case{0.55, 0.003, 0.38}, Case{0.045, 0.002, 0.035},
                        Case{0.05, 0.004, 3.2}, Case{0.35, 0.004, 0.25}}) {
    SCOPED_TRACE(c.g);
    EXPECT_DOUBLE_EQ(envelope(c.g, c.a, c.d, c.a / 2), c.g / 2);
    EXPECT_DOUBLE_EQ(envelope(c.g, c.a, c.d, c.a), c.g);
    EXPECT_NEAR(envelope(c.g, c.a, c.d, c.a + c.d), 0.0001, 1e-16);
  }
}

// A render that gives the index of its call's time, so the buses show which call landed where.
struct IndexRender {
  std::vector<double> *times;
  double operator()(double t) const {
    times->push_back(t);
    return t * rate + 1;
  }
};

TEST(Mix, ANoteStartingBeforeZeroKeepsItsEnvelopeTimeAndANoteIsCutAtTheEnd) {
  Mix mix(100);
  std::vector<double> early, late;
  mix.add(IndexRender{&early}, -10 / rate, 50 / rate, 0, 0.5);
  mix.add(IndexRender{&late}, 90 / rate, 50 / rate);

  // Index 0 is render((0 − first) / 22050); the skipped samples made no call.
  ASSERT_EQ(early.size(), 40u);
  EXPECT_DOUBLE_EQ(early.front(), 10 / rate);
  EXPECT_DOUBLE_EQ(mix.dry()[0], 11);
  EXPECT_DOUBLE_EQ(mix.dry()[39], 50);
  EXPECT_DOUBLE_EQ(mix.wet()[39], 25);
  // Cut at the mix's end: ten calls.
  ASSERT_EQ(late.size(), 10u);
  EXPECT_DOUBLE_EQ(mix.dry()[99], 10);
  EXPECT_DOUBLE_EQ(mix.wet()[99], 0);
  for (int i = 40; i < 90; ++i) EXPECT_EQ(mix.dry()[static_cast<std::size_t>(i)], 0) << i;
}

TEST(Mix, ACutoffLowPassesTheNoteWithAFreshFilter) {
  Mix mix(60);
  const double k = 1 - std::exp(-2 * std::numbers::pi * 1000 / rate);
  mix.add([](double) { return 1.0; }, 0, 20 / rate, 1000);
  mix.add([](double) { return 1.0; }, 30 / rate, 20 / rate, 1000);
  for (int i : {0, 5, 19}) EXPECT_NEAR(mix.dry()[static_cast<std::size_t>(i)], 1 - std::pow(1 - k, i + 1), 1e-12);
  EXPECT_DOUBLE_EQ(mix.dry()[30], mix.dry()[0]);
}

// The strength of frequency f in x (Goertzel).
double strength(const std::vector<double> &x, double f) {
  const double w = 2 * std::numbers::pi * f / rate;
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2);
}

TEST(Band, VoicesSoundAtTheirNotesPitch) {
  struct Case {
    const char *voice;
    double hz;
    void (*play)(Band &);
  };
  const Case cases[] = {
      {"bell 69", 440, [](Band &band) { band.bell(69, 0, 0.5); }},
      {"bass 57", 220, [](Band &band) { band.bass(57, 0, 1, 0.5); }},
      {"pluck 81", 880, [](Band &band) { band.pluck(81, 0, 0.5); }},
      {"keys 69", 440, [](Band &band) { band.keys(69, 0, 0.5, 2); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.voice);
    Mix mix(22050);
    Band band(mix);
    c.play(band);
    const std::vector<double> x(mix.dry().begin(), mix.dry().end());
    const double at = strength(x, c.hz);
    // A wrong A4, a semitone off or an octave off would each be stronger there.
    for (double other : {c.hz * std::pow(2, 1.0 / 12), c.hz / std::pow(2, 1.0 / 12), c.hz / 2, c.hz * 2}) {
      EXPECT_GT(at, 3 * strength(x, other)) << other;
    }
  }
}

TEST(Band, TheKickGlidesFrom110TowardsFortyTwoHertz) {
  Mix mix(static_cast<std::size_t>(0.45 * rate));
  Band band(mix);
  band.kick(0, 0.55);
  std::vector<double> crossings;
  const auto dry = mix.dry();
  for (std::size_t i = 1; i < dry.size(); ++i) {
    if ((dry[i - 1] < 0) != (dry[i] < 0)) {
      // Where the line between the two samples crosses zero.
      crossings.push_back((static_cast<double>(i) - 1 + dry[i - 1] / (dry[i - 1] - dry[i])) / rate);
    }
  }
  ASSERT_GE(crossings.size(), 4u);
  // Half a cycle to the first crossing; the first sample already has an advanced phase.
  EXPECT_NEAR(0.5 / crossings[0], 109, 1.5);
  const double lastHalf = crossings.back() - crossings[crossings.size() - 2];
  EXPECT_NEAR(0.5 / lastHalf, 42, 0.3);
}

TEST(Band, EveryVoiceAddsOneNoteOfItsLengthAndSend) {
  std::vector<NoteCall> calls;
  Mix mix(1);
  Band band(mix);
  band.setRecorder([&calls](const NoteCall &call) { calls.push_back(call); });
  band.bell(69, 1, 0.1);
  band.bass(45, 2, 1.5, 0.2);
  band.pad({60, 64}, 3, 4, 0.12, 700, 3.5);
  band.pluck(81, 4, 0.05);
  band.keys(74, 5, 0.09, 3);
  band.noise(6, 0.06, 0.045, 0.035, 7500, 0.1, true);
  band.snare(7);
  band.kick(8, 0.55);
  struct Expected {
    Voice voice;
    double length;
  };
  const Expected expected[] = {{Voice::bell, 3.3}, {Voice::bass, 1.9},   {Voice::pad, 6.6},   {Voice::pluck, 1.1},
                               {Voice::keys, 3.2}, {Voice::noise, 0.06}, {Voice::snare, 0.2}, {Voice::kick, 0.45}};
  ASSERT_EQ(calls.size(), std::size(expected));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].voice, expected[i].voice);
    EXPECT_NEAR(calls[i].length, expected[i].length, 1e-12);
    EXPECT_DOUBLE_EQ(calls[i].start, static_cast<double>(i + 1));
  }
  EXPECT_EQ(calls[2].notes, (std::vector<int>{60, 64}));
}

TEST(Reverb, TheFirstEchoComesAtTheShortestCombDelay) {
  std::vector<double> impulse(2000, 0.0);
  impulse[0] = 1;
  const std::vector<double> out = reverb(impulse);
  ASSERT_EQ(out.size(), impulse.size());
  for (std::size_t j = 0; j < 558; ++j) ASSERT_EQ(out[j], 0) << j;
  EXPECT_NE(out[558], 0);
}

TEST(Master, ASilentMixMastersToZerosAndEncodesSilence) {
  Mix mix(1500);
  const std::vector<double> loop = master(mix, 1000);
  ASSERT_EQ(loop.size(), 1000u);
  for (double x : loop) ASSERT_EQ(x, 0);
  const QByteArray bytes = synth::wav(loop);
  ASSERT_EQ(bytes.size(), 44 + 2000);
  for (qsizetype i = 44; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0);
}

TEST(Master, ATailIsFoldedOntoTheLoopsStart) {
  // A note from one second before the loop's end into the tail sounds the same as its first
  // second at the end plus its second second at the start.
  const auto render = [](double t) { return std::sin(2 * std::numbers::pi * 330 * t) * (1 - t / 4); };
  Mix rung(44100 + 44100);
  rung.add(render, 1, 2, 0, 0.5);
  Mix split(44100 + 44100);
  split.add(render, 1, 1, 0, 0.5);
  split.add(render, -1, 2, 0, 0.5);
  const std::vector<double> folded = master(rung, 44100);
  EXPECT_EQ(folded, master(split, 44100));
  // The start is not silent: the tail sounds there.
  double start = 0;
  for (std::size_t i = 0; i < 22050; ++i) start += folded[i] * folded[i];
  EXPECT_GT(start, 100);
  // Normalised near an RMS of 0.12 and soft-clipped below full scale.
  double squares = 0;
  for (double x : folded) {
    squares += x * x;
    ASSERT_LT(std::abs(x), 1);
  }
  EXPECT_NEAR(std::sqrt(squares / 44100), 0.12, 0.005);
}

}  // namespace
}  // namespace brimgorn::focus_music
