/*
 * Checks the built-in scores and their rendering on three levels. The first two tests only read
 * the scores and compare lengths, sections and voices with fixed tables. The third renders one
 * tune twice, at the same time on two threads, and compares the results. The last puts a file in a
 * temporary directory and asks the world cache for it, so it needs no render of its own.
 */
#include "app/src/world/music/tracks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <thread>
#include <vector>

#include "app/src/services/music_cache/wav.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::music {
namespace {

TEST(Tracks, LoopLengthsFollowBarsBeatsAndTempo) {
  struct Case {
    MusicLoop tune;
    int bars;
    double seconds;
    std::size_t samples;
  };
  // Valley as an example: 44 bars of 4 beats are 176 beats, which at 84 a minute last 125.714
  // seconds; at 22050 samples a second that makes 2772000. A change to a tune's bars or tempo
  // changes its row here.
  for (const Case &c : std::initializer_list<Case>{{MusicLoop::valley, 44, 125.71428571428571, 2772000},
                                                   {MusicLoop::valleyMorning, 44, 110, 2425500},
                                                   {MusicLoop::valleyNight, 48, 120, 2646000},
                                                   {MusicLoop::mistForest, 44, 146.66666666666666, 3234000},
                                                   {MusicLoop::midAutumn, 44, 110, 2425500},
                                                   {MusicLoop::tet, 44, 97.77777777777777, 2156000},
                                                   {MusicLoop::winterSolstice, 44, 160, 3528000}}) {
    SCOPED_TRACE(loopName(c.tune));
    const Score score = tracks::scoreOf(c.tune);
    EXPECT_EQ(score.barCount(), c.bars);
    // Lengths such as 125.714 have no exact double, hence the tolerance; the sample count is a
    // whole number and must match exactly.
    EXPECT_NEAR(score.seconds(), c.seconds, 1e-9);
    EXPECT_EQ(score.loopSamples(), c.samples);
    EXPECT_EQ(score.echo, 0.28);
  }
}

TEST(Tracks, ArrangedTunesHaveSevenSectionsInTheirOrder) {
  // One order of leads holds for the six tunes in the table. valleyNight is left out of it and
  // checked at the end, as it has three beats.
  const std::vector<Lead> leads{Lead::bell, Lead::main, Lead::main, Lead::alt, Lead::bell, Lead::both, Lead::main};
  struct Case {
    MusicLoop tune;
    std::vector<bool> pulse;
    std::vector<bool> hats;
  };
  for (const Case &c : std::initializer_list<Case>{
           {MusicLoop::valley, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 1, 0, 1, 0}},
           {MusicLoop::valleyMorning, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 1, 0, 1, 0}},
           // quietA2: the pulse starts in the fourth section
           {MusicLoop::mistForest, {0, 0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0}},
           {MusicLoop::midAutumn, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 1, 0, 1, 0}},
           {MusicLoop::tet, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 1, 0, 1, 0}},
           {MusicLoop::winterSolstice, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
       }) {
    SCOPED_TRACE(loopName(c.tune));
    const Score score = tracks::scoreOf(c.tune);
    // The loop below indexes seven sections, so a wrong count has to end the test here.
    ASSERT_EQ(score.sections.size(), 7u);
    EXPECT_EQ(score.beats, 4);
    for (std::size_t s = 0; s < 7; ++s) {
      SCOPED_TRACE(s);
      EXPECT_EQ(score.sections[s].lead, leads[s]);
      EXPECT_EQ(score.sections[s].pulse, c.pulse[s]);
      EXPECT_EQ(score.sections[s].hats, c.hats[s]);
    }
  }

  const Score valley = tracks::scoreOf(MusicLoop::valley);
  EXPECT_EQ(valley.sections[0].chords, (std::vector<std::string>{"Am", "C", "G", "Am"}));
  EXPECT_EQ(valley.sections[0].bars[0], "E6 . . . . . . .");
  EXPECT_EQ(valley.sections[4].bars[3], "A6 . . . . . . .");
  EXPECT_EQ(valley.sections[6].chords, (std::vector<std::string>{"Am", "C", "G", "Am"}));
  EXPECT_EQ(valley.sections[6].bars, (std::vector<std::string>{"E5 . G5 . . . . .", "D5 . E5 . . . . .",
                                                               "A5 . C6 . . . . .", ". . . . . . . ."}));
  EXPECT_EQ(valley.lead, Voice::sq);
  EXPECT_EQ(valley.alt, Voice::tri);

  const Score night = tracks::scoreOf(MusicLoop::valleyNight);
  EXPECT_EQ(night.beats, 3);
  EXPECT_EQ(night.bed, Bed::fire);
  EXPECT_EQ(night.sections.size(), 7u);
}

TEST(Tracks, TwoRendersOfATuneAreIdenticalOnAnyThread) {
  std::vector<double> elsewhere;
  // The thread writes through a reference, so elsewhere may be read only after the join. Starting
  // it before the local render lets the two overlap.
  std::thread other([&] { elsewhere = cache::renderLoop(MusicLoop::tet); });
  const std::vector<double> here = cache::renderLoop(MusicLoop::tet);
  other.join();
  ASSERT_EQ(here.size(), 2156000u);
  // Compared sample by sample without a tolerance: the same score must give the very same doubles.
  EXPECT_TRUE(here == elsewhere);
  EXPECT_TRUE(std::all_of(here.begin(), here.end(), [](double x) { return std::abs(x) <= 0.5; }));
}

TEST(Tracks, TheWorldCacheKeepsItsLoopsInWorldMusic) {
  gornbrim::testing::TempDir root;
  const QString folder = QString::fromStdString((root / "world_music").string());
  // QFile creates the file but not its folder, so the folder has to exist first.
  QDir().mkpath(folder);
  QFile file(folder + "/valleyNight-v1.wav");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(synth::wav(std::vector<double>(10, 0.1)));
  // Closing writes out the buffered bytes before the cache looks for the file.
  file.close();

  // The cache is given the root, not the folder; the path expected below shows that it adds
  // world_music itself.
  WorldMusicCache cache([path = QString::fromStdString(root.path().string())] { return path; });
  EXPECT_EQ(cache.fileName(MusicLoop::valleyMorning), "valleyMorning-v1.wav");
  const auto answer = cache.file(MusicLoop::valleyNight);
  // The answer must be there as soon as file returns, since nothing here waits for a worker.
  ASSERT_TRUE(answer.isSettled());
  EXPECT_EQ(answer.get(), folder + "/valleyNight-v1.wav");
}

}  // namespace
}  // namespace brimgorn::music
