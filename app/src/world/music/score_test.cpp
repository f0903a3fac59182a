/*
 * Checks the score model mostly by ear, so to speak: render returns only samples, so the tests
 * build small probe scores in which all but one instrument is silent and measure how loud chosen
 * stretches of the loop are. Rest bars mute the melody, and a bassVolume of 0 mutes both the bass
 * and the broken chords. The text helpers are compared directly with expected strings.
 */
#include "app/src/world/music/score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/src/world/music/tracks.h"

namespace brimgorn::music {
namespace {

std::string restBar(int beats) {
  std::string bar = ".";
  for (int j = 1; j < 2 * beats; ++j) bar += " .";
  return bar;
}

// The end is cut to the loop's size, and a window that starts past it gives 0. Times must not be
// negative, as they are cast to an unsigned index.
double loudestIn(const std::vector<double> &loop, double fromSeconds, double toSeconds) {
  const auto from = static_cast<std::size_t>(fromSeconds * sampleRate);
  const auto to = std::min(loop.size(), static_cast<std::size_t>(toSeconds * sampleRate));
  double loudest = 0;
  for (std::size_t i = from; i < to; ++i) loudest = std::max(loudest, std::abs(loop[i]));
  return loudest;
}

// The steps of a bar on which the tune's hats hit: one bar of hats alone (no bass, rests, and in
// the second section, whose first bars have no pad), rendered. A hit is far louder just after its
// step's start than an echo landing there, once the soft limit is undone (atanh).
std::vector<int> hatSteps(const Score &tune) {
  // The bed is left at none, since its noise would count as loudness on every step. The empty
  // first section has no chords and takes no time; it only moves the hats' bar to index 1, where
  // render omits the pad.
  Score probe{.bpm = tune.bpm, .beats = tune.beats, .taps = tune.taps, .bassVolume = 0};
  probe.sections = {Section{},
                    Section{.chords = {"C"}, .bars = {restBar(tune.beats)}, .lead = Lead::main, .hats = true}};
  const std::vector<double> loop = score::render(probe);
  const double step = probe.step();
  std::vector<double> loudness;
  for (int j = 0; j < 2 * tune.beats; ++j) {
    loudness.push_back(std::atanh(2 * loudestIn(loop, j * step, j * step + 0.01)));
  }
  const double loudest = *std::max_element(loudness.begin(), loudness.end());
  std::vector<int> steps;
  for (int j = 0; j < 2 * tune.beats; ++j) {
    // In a silent loop the loudest value is 0 and nothing exceeds it, so the list comes back
    // empty.
    if (loudness[static_cast<std::size_t>(j)] > 0.25 * loudest) steps.push_back(j);
  }
  return steps;
}

TEST(Score, HatsFollowThePatternOrOddStepsButStepOneInAWaltz) {
  struct Case {
    MusicLoop tune;
    std::vector<int> steps;
  };
  // valleyNight and valley have no taps and show the default in 3/4 and 4/4; the other two follow
  // their own patterns.
  for (const Case &c : std::initializer_list<Case>{{MusicLoop::valleyNight, {3, 5}},
                                                   {MusicLoop::tet, {0, 2, 4, 5}},
                                                   {MusicLoop::valley, {1, 3, 5, 7}},
                                                   {MusicLoop::midAutumn, {0, 4}}}) {
    SCOPED_TRACE(loopName(c.tune));
    EXPECT_EQ(hatSteps(tracks::scoreOf(c.tune)), c.steps);
  }
}

TEST(Score, TheSecondSectionsFirstFourBarsHaveNoPad) {
  // Five bars of pad over nothing else; the fifth bar's pad rings into the loop's first second.
  for (int where : {0, 1}) {
    SCOPED_TRACE(where);
    Section five{.chords = {"C", "Am", "F", "G", "C"}, .bars = std::vector<std::string>(5, restBar(4))};
    Score probe{.bpm = 72, .beats = 4, .bassVolume = 0};
    probe.sections = where == 0 ? std::vector<Section>{five} : std::vector<Section>{Section{}, five};
    const std::vector<double> loop = score::render(probe);
    // At 72 bpm a bar lasts 3.33 seconds. The windows open at 2 seconds, after the tail of the
    // fifth bar's pad has died away, which is what allows the comparison with exactly 0.
    const double bar = 8 * probe.step();
    if (where == 0) {
      EXPECT_GT(loudestIn(loop, 2, 4 * bar), 0.05);
    } else {
      EXPECT_EQ(loudestIn(loop, 2, 4 * bar), 0);
    }
    EXPECT_GT(loudestIn(loop, 4 * bar, 5 * bar), 0.05);
  }
}

TEST(Score, AScoreErrorEndsTheRendering) {
  const auto oneBar = [](std::vector<std::string> chords, std::vector<std::string> bars) {
    // At 240 bpm one 4/4 bar lasts exactly 1 second, hence the expected size of sampleRate samples
    // below.
    Score score{.bpm = 240, .beats = 4};
    score.sections = {Section{.chords = std::move(chords), .bars = std::move(bars)}};
    return score;
  };
  EXPECT_THROW(score::render(oneBar({"Cm"}, {restBar(4)})), std::invalid_argument);
  // The chord is valid here, so the exception has to come from the note.
  EXPECT_THROW(score::render(oneBar({"C"}, {"H5 . . . . . . ."})), std::invalid_argument);
  EXPECT_THROW(score::render(oneBar({"C", "G"}, {restBar(4)})), std::invalid_argument);
  EXPECT_THROW(score::chordTones("Cm"), std::invalid_argument);

  const std::vector<double> loop = score::render(oneBar({"Bb"}, {"A#4 . D5 . F5 . . ."}));
  EXPECT_EQ(loop.size(), static_cast<std::size_t>(std::floor(1.0 * sampleRate)));
  EXPECT_TRUE(std::all_of(loop.begin(), loop.end(), [](double x) { return std::abs(x) <= 0.5; }));
}

TEST(Score, SplitsThinsAndRaisesBars) {
  EXPECT_EQ(score::firstUp(". . C6 . E6 ."), ". . C6 . . .");
  EXPECT_EQ(score::firstUp("G5 . A5 ."), "G6 . . .");
  EXPECT_EQ(score::firstUp(". . . ."), ". . . .");
  // Octave 7 is past the limit for raising, yet B7 still counts as the first note and C5 becomes a
  // rest.
  EXPECT_EQ(score::firstUp("B7 C5"), "B7 .");
  EXPECT_EQ(score::thin("A5 B5 E6 . D6 B5 . ."), "A5 B5 . . . . . .");
  EXPECT_EQ(score::thin(". D5 . E5"), ". D5 . E5");
  EXPECT_EQ(score::bellify(std::vector<std::string>{"E5 . G5", ". A4"}), (std::vector<std::string>{"E6 . .", ". A5"}));
  EXPECT_EQ(score::bars("  E5 .\t\tG5  |\nA5   . | . "), (std::vector<std::string>{"E5 . G5", "A5 .", "."}));
  EXPECT_EQ(score::chordTones("Bb"), (std::array<std::string_view, 3>{"A#", "D", "F"}));
  EXPECT_EQ(score::chordTones("D"), (std::array<std::string_view, 3>{"D", "F#", "A"}));
}

}  // namespace
}  // namespace brimgorn::music
