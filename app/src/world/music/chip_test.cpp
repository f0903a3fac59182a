/*
 * Checks the synthesiser against values worked out by hand. Frequencies and durations are chosen
 * so that cycles and note ends fall on known samples, and very long decays flatten the envelope
 * where the bare wave is of interest. Loop functions are tested at their seam: a folded note, a
 * wrapped echo, and noise whose last sample has to lead into its first. Random parts are compared
 * through fixed seeds or through statistics such as the RMS.
 */
#include "app/src/world/music/chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/src/services/music_cache/rng.h"

namespace brimgorn::music {
namespace {

// A frequency whose phase step per sample is exactly 1 / samples, so cycles fall on known samples.
double cycleOf(int samples) { return static_cast<double>(sampleRate) / samples; }

// A duration of exactly `samples` samples.
double samplesLong(int samples) { return (samples + 0.5) / sampleRate; }

// Sorts the jumps between neighbouring samples and returns the one at the given share: of 1001
// jumps, 0.999 picks index 999. Needs at least two samples, or there is no jump to return.
double percentileOfSteps(const std::vector<double> &x, double share) {
  std::vector<double> steps;
  for (std::size_t i = 1; i < x.size(); ++i) steps.push_back(std::abs(x[i] - x[i - 1]));
  std::sort(steps.begin(), steps.end());
  return steps[static_cast<std::size_t>(share * static_cast<double>(steps.size() - 1))];
}

double rmsOf(const std::vector<double> &x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(Hz, GivesEqualTemperamentAtA440) {
  struct Case {
    std::string_view note;
    double hz;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"A4", 440.0}, {"C5", 523.2511306011972}, {"A#3", 233.08188075904496}, {"A0", 27.5}, {"A8", 7040.0}}) {
    SCOPED_TRACE(c.note);
    EXPECT_NEAR(hz(c.note), c.hz, 1e-12);
  }
  // Among these are flats, a lower-case letter, a missing octave and a two-digit one.
  for (std::string_view bad : {"", "A", "4", "H4", "Ab4", "a4", "A#", "C#x", "A44", "Bb3"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(hz(bad), std::invalid_argument);
  }
}

TEST(Chip, SquareAtDutyOneEighthIsHighAnEighthOfEachPeriod) {
  Chip chip(640, 0);
  // The huge decay holds the exponential at practically 1, so the buffer shows the bare square.
  chip.tone(Wave::square, 0, cycleOf(64), cycleOf(64), samplesLong(640), 1, {.attack = 0, .decay = 1e9, .duty = 0.125});
  const auto samples = chip.buffer();
  // Skips the first period, because even an attack of 0 is raised to 0.0001 s, a ramp of about 2.2
  // samples.
  for (std::size_t i = 64; i < 640; ++i) {
    SCOPED_TRACE(i);
    // The phase after sample i is (i + 1) / 64.
    EXPECT_EQ(samples[i] > 0, (i + 1) % 64 < 8);
    EXPECT_NEAR(std::abs(samples[i]), 1, 1e-6);
  }
}

TEST(Chip, RaisesAnAttackBelowATenThousandthOfASecond) {
  Chip reference(200, 0);
  reference.tone(Wave::triangle, 0, 440, 440, samplesLong(200), 0.5, {.attack = 0.0001});
  // Sample 0 is silent, as the ramp starts at 0. Sample 1, at about 0.000045 s, still lies inside
  // the ramp at about 0.45 of full level, so it reveals the attack in use.
  EXPECT_NEAR(reference.buffer()[1],
              0.5 * (1.0 / sampleRate / 0.0001) * std::exp(-4.0 / sampleRate / samplesLong(200)) *
                  (4 * std::abs(440.0 * 2 / sampleRate - 0.5) - 1),
              1e-12);
  for (double attack : {0.0, 1e-7, -1.0}) {
    SCOPED_TRACE(attack);
    Chip chip(200, 0);
    chip.tone(Wave::triangle, 0, 440, 440, samplesLong(200), 0.5, {.attack = attack});
    EXPECT_TRUE(std::equal(chip.buffer().begin(), chip.buffer().end(), reference.buffer().begin()));
  }
}

TEST(Chip, NoiseChangesOnlyWhenThePhaseEntersANewCycle) {
  Chip chip(400, 0);
  chip.tone(Wave::noise, 0, cycleOf(8), cycleOf(8), samplesLong(400), 1, {.attack = 0, .decay = 1e12, .seed = 41});
  const auto samples = chip.buffer();
  // Held from the first sample: the first draw of Rng(seed + 1).
  EXPECT_NEAR(samples[3], Rng(42).next() * 2 - 1, 1e-9);
  // Samples 0 to 2 are still in the attack ramp and differ even while the noise value is held, so
  // the comparison starts with the pair 3 and 4.
  for (std::size_t i = 4; i < 400; ++i) {
    SCOPED_TRACE(i);
    // The phase after sample i is (i + 1) / 8: its whole part moves on samples 7, 15, 23 …
    EXPECT_EQ(std::abs(samples[i] - samples[i - 1]) > 1e-9, i % 8 == 7);
  }
}

TEST(Chip, VoiceIsSquareOrTriangleOnly) {
  Chip chip(100, 0);
  EXPECT_THROW(chip.voice(Wave::noise, 0, 440, 0.001, 1), std::invalid_argument);
  EXPECT_NO_THROW(chip.voice(Wave::square, 0, 440, 0.001, 1, {.duty = 0.25, .vibrato = 0.006}));
  EXPECT_NO_THROW(chip.voice(Wave::triangle, 0, 440, 0.001, 1));
}

TEST(Chip, PadStaysAtLeastAThirdOfItsLevelPastItsAttackToItsEnd) {
  // At 0 Hz both triangles stand at +1, so the samples are the envelope times 2 · 0.035.
  const double duration = 3;
  Chip chip(static_cast<std::size_t>(4 * sampleRate), 0);
  chip.pad(std::vector<double>{0.0}, 0, duration);
  const auto samples = chip.buffer();
  const auto attack = static_cast<std::size_t>(0.8 * sampleRate);
  const auto end = static_cast<std::size_t>(std::floor(duration * sampleRate));
  for (std::size_t i = attack; i < end; ++i) ASSERT_GE(samples[i] / 0.07, 0.3 - 1e-12) << i;
  // At 1.5 s the pad is past its 0.8 s rise and ahead of its fall, which begins at 2.44 s.
  EXPECT_NEAR(samples[static_cast<std::size_t>(1.5 * sampleRate)] / 0.07, 1, 1e-12);
  EXPECT_NEAR(samples[end - 1] / 0.07, 0.3, 1e-3);
  EXPECT_EQ(samples[end], 0);
}

TEST(Chip, DropsSamplesOutsideItsBuffer) {
  Chip chip(100, 0);
  ASSERT_EQ(chip.buffer().size(), 100u);
  // The extra half sample makes floor land on 90 despite rounding. The note covers samples 90 to
  // 139, of which 90 to 99 fit.
  chip.tone(Wave::square, 90.5 / sampleRate, 440, 440, samplesLong(50), 1);
  // Starts at floor(-9.5) = -10 and runs to sample 9, so its first half is dropped and the rest is
  // kept.
  chip.tone(Wave::square, -9.5 / sampleRate, 440, 440, samplesLong(20), 1);
  EXPECT_EQ(chip.buffer().size(), 100u);
  EXPECT_NE(chip.buffer()[95], 0);
  EXPECT_NE(chip.buffer()[5], 0);
  EXPECT_EQ(chip.buffer()[50], 0);
  EXPECT_EQ(Chip(100).buffer().size(), 100u + 8 * sampleRate);
  EXPECT_EQ(Chip::at(1), sampleRate);
  // Rounds down and not towards zero; otherwise a time just before the start would land on sample
  // 0.
  EXPECT_EQ(Chip::at(-0.1 / sampleRate), -1);
}

TEST(Chip, FoldLaysANoteRunningPastTheEndOverTheStart) {
  Chip chip(1000, 1);
  // The note covers samples 990 to 1089, so its last 90 samples fall into the tail and fold onto 0
  // to 89.
  chip.tone(Wave::triangle, 990.5 / sampleRate, 440, 440, samplesLong(100), 1);
  const std::vector<double> loop = chip.fold();
  ASSERT_EQ(loop.size(), 1000u);
  for (std::size_t i = 0; i < 90; ++i) EXPECT_EQ(loop[i], chip.buffer()[1000 + i]) << i;
  EXPECT_NE(loop[50], 0);
  EXPECT_EQ(loop[995], chip.buffer()[995]);
  EXPECT_EQ(loop[500], 0);
}

TEST(EchoLoop, EchoesTwiceAndWrapsAroundTheEnd) {
  std::vector<double> loop(1000, 0.0);
  // A single impulse shows each echo on its own: delayed by 300 and 600 samples, they wrap to 250
  // and 550.
  loop[950] = 1;
  const std::vector<double> out = echoLoop(loop, 300.5 / sampleRate, 0.28);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    const double expected = i == 950 ? 1 : i == (950 + 300) % 1000 ? 0.28 : i == (950 + 600) % 1000 ? 0.0784 : 0;
    EXPECT_NEAR(out[i], expected, 1e-15);
  }
}

TEST(LoopNoise, IsUnitLoudAndRunsSeamlesslyIntoItsStart) {
  // The last pair has a high-pass of 0, which leaves that filter out.
  for (const auto &[seed, highPass] : std::initializer_list<std::pair<int, double>>{{25, 50}, {31, 450}, {7, 0}}) {
    SCOPED_TRACE(seed);
    const std::vector<double> noise = loopNoise(3 * sampleRate, seed, std::vector<double>{900, 900}, highPass);
    ASSERT_EQ(noise.size(), static_cast<std::size_t>(3 * sampleRate));
    EXPECT_NEAR(rmsOf(noise), 1, 1e-12);
    // The step across the seam must be no larger than nearly all steps inside the loop; a click
    // would stand out here.
    EXPECT_LE(std::abs(noise.front() - noise.back()), percentileOfSteps(noise, 0.999));
  }
}

TEST(Level, KeepsSilenceAndStaysWithinTheSoftLimit) {
  EXPECT_EQ(level(std::vector<double>(50, 0.0)), std::vector<double>(50, 0.0));
  std::vector<double> zeros(10, 0.0);
  unit(zeros);
  EXPECT_EQ(zeros, std::vector<double>(10, 0.0));

  Rng rng(3);
  std::vector<double> plain, spiky;
  for (int i = 0; i < 5000; ++i) {
    plain.push_back(rng.next() * 2 - 1);
    // One sample in a hundred is a thousand times louder, which pushes the peaks into the bend of
    // tanh.
    spiky.push_back(plain.back() * (i % 100 == 0 ? 1000 : 1));
  }
  // The tolerance leaves room for the little that tanh takes off the louder samples.
  EXPECT_NEAR(rmsOf(level(plain)), 0.06, 1e-3);
  const std::vector<double> limited = level(spiky);
  for (double x : limited) ASSERT_LT(std::abs(x), 0.5);
  EXPECT_GT(*std::max_element(limited.begin(), limited.end()), 0.4);
  for (std::size_t i = 0; i < spiky.size(); ++i) ASSERT_EQ(std::signbit(limited[i]), std::signbit(spiky[i]));
}

TEST(Scatter, WrapsItsCracklesAroundTheLoop) {
  EXPECT_EQ(scatter(100, 0, 26, 0.002, 0.01), std::vector<double>(100, 0.0));
  // Events longer than the loop itself wrap round it.
  const std::vector<double> crackles = scatter(50, 3, 44, 0.005, 0.03);
  ASSERT_EQ(crackles.size(), 50u);
  EXPECT_TRUE(std::all_of(crackles.begin(), crackles.end(), [](double x) { return x != 0; }));
  EXPECT_EQ(crackles, scatter(50, 3, 44, 0.005, 0.03));
}

TEST(Swell, IsPeriodicInTheLoop) {
  const std::vector<double> rates{3, 5};
  // Sample 1000 of a loop of 1000 is sample 0 again, and both rates are whole numbers.
  EXPECT_NEAR(swell(0, 1000, rates), swell(1000, 1000, rates), 1e-12);
  // At sample 0 the first term is sin(0), so what remains is the second, with weight 0.6 / 2 and
  // phase 0.17.
  EXPECT_NEAR(swell(0, 1000, rates), 1 + 0.3 * std::sin(2 * std::numbers::pi * 0.17), 1e-12);
}

}  // namespace
}  // namespace brimgorn::music
