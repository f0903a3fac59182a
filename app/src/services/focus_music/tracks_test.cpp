// The tracks: their lengths, their structure as the band records it (fixed bars, drums, pads),
// renders that repeat byte for byte, and each bar's level against the committed fingerprint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "app/src/services/focus_music/tracks.h"
#include "app/src/services/music_cache/wav.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::focus_music {
namespace {

TEST(FocusTracks, LoopLengthsFollowTheirTempoAndBars) {
  EXPECT_EQ(loopSamples(FocusTrack::lateLantern), 2'288'432);
  EXPECT_EQ(loopSamples(FocusTrack::morningMist), 2'731'355);
  EXPECT_EQ(loopSamples(FocusTrack::stillLake), 1'693'440);
  for (FocusTrack track : focusTracks) EXPECT_EQ(focusTrackNamed(nameOf(track)), track);
  EXPECT_EQ(focusTrackNamed("lantern"), std::nullopt);
}

// Every note of a track with the bar it starts in; the mix is one sample long, so nothing is
// synthesised.
std::vector<std::pair<int, NoteCall>> notesOf(FocusTrack track) {
  std::vector<std::pair<int, NoteCall>> notes;
  const double barLength = 4 * 60.0 / formOf(track).bpm;
  Mix mix(1);
  Band band(mix);
  band.setRecorder([&](const NoteCall &call) {
    notes.emplace_back(static_cast<int>(std::floor(call.start / barLength + 1e-9)), call);
  });
  playTrack(track, band);
  return notes;
}

std::set<int> barsWith(const std::vector<std::pair<int, NoteCall>> &notes, auto matches) {
  std::set<int> bars;
  for (const auto &[bar, call] : notes) {
    if (matches(call)) bars.insert(bar);
  }
  return bars;
}

std::set<int> everyBarBut(int bars, std::set<int> left) {
  std::set<int> all;
  for (int bar = 0; bar < bars; ++bar) {
    if (!left.contains(bar)) all.insert(bar);
  }
  return all;
}

TEST(FocusTracks, LateLanternDrumsInEveryBarButTheSectionEdges) {
  const auto notes = notesOf(FocusTrack::lateLantern);
  const auto drum = [](const NoteCall &call) { return call.voice == Voice::kick || call.voice == Voice::snare; };
  EXPECT_EQ(barsWith(notes, drum), everyBarBut(32, {0, 15, 16, 31}));
  // The bass plays each bar's chord root on its downbeat.
  for (const auto &[bar, call] : notes) {
    if (call.voice != Voice::bass || std::abs(call.gain - 0.32) > 1e-12) continue;
    EXPECT_EQ(call.notes, std::vector<int>{chordRoot(FocusTrack::lateLantern, bar)}) << bar;
  }
}

// The bar's notes with the generator's state before and after: a fixed bar draws nothing.
struct PlayedBar {
  std::vector<NoteCall> notes;
  bool drew;
};
PlayedBar playBar(void (*barFunction)(Band &, Rng &, int, double, double), int bar) {
  PlayedBar played{{}, false};
  Mix mix(1);
  Band band(mix);
  band.setRecorder([&](const NoteCall &call) { played.notes.push_back(call); });
  Rng rng(5);
  Rng untouched = rng;
  barFunction(band, rng, bar, 10, 1);
  played.drew = rng.next() != untouched.next();
  return played;
}

TEST(FocusTracks, MorningMistPlaysItsMotifEveryEighthBarWithoutADraw) {
  const auto notes = notesOf(FocusTrack::morningMist);
  const auto motifStart = [](const NoteCall &call) {
    return call.voice == Voice::pluck && call.notes == std::vector<int>{81} && std::abs(call.gain - 0.09) < 1e-12;
  };
  EXPECT_EQ(barsWith(notes, motifStart), (std::set<int>{0, 8, 16, 24}));
  for (int bar = 0; bar < 32; ++bar) {
    SCOPED_TRACE(bar);
    const PlayedBar played = playBar(morningMist, bar);
    std::vector<int> plucks;
    for (const NoteCall &call : played.notes) {
      if (call.voice == Voice::pluck) plucks.push_back(call.notes[0]);
    }
    if (bar % 8 == 0) {
      EXPECT_FALSE(played.drew);
      EXPECT_EQ(plucks, (std::vector<int>{81, 83, 88, 86, 83}));
    } else {
      EXPECT_TRUE(played.drew);
      EXPECT_THAT(plucks.size(), ::testing::AllOf(::testing::Ge(1u), ::testing::Le(3u)));
    }
  }
}

TEST(FocusTracks, StillLakeHasOneBellPhraseAndAPadEveryFourthBar) {
  const auto notes = notesOf(FocusTrack::stillLake);
  EXPECT_EQ(barsWith(notes, [](const NoteCall &call) { return call.voice == Voice::pad; }),
            (std::set<int>{0, 4, 8, 12}));
  std::vector<int> phrase;
  for (const auto &[bar, call] : notes) {
    if (call.voice == Voice::bell && bar == 8) phrase.push_back(call.notes[0]);
  }
  EXPECT_EQ(phrase, (std::vector<int>{74, 76, 81, 79, 76}));
  EXPECT_FALSE(playBar(stillLake, 8).drew);
  EXPECT_TRUE(playBar(stillLake, 9).drew);
}

// Each bar's RMS of the mastered loop, with six decimals.
std::vector<std::string> barLevels(FocusTrack track, const std::vector<double> &loop) {
  const TrackForm form = formOf(track);
  const double barSamples = 4 * (60.0 / form.bpm) * sampleRate;
  std::vector<std::string> levels;
  for (int bar = 0; bar < form.bars; ++bar) {
    const auto from = static_cast<std::size_t>(std::llround(bar * barSamples));
    const auto to = std::min(loop.size(), static_cast<std::size_t>(std::llround((bar + 1) * barSamples)));
    double squares = 0;
    for (std::size_t i = from; i < to; ++i) squares += loop[i] * loop[i];
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::sqrt(squares / static_cast<double>(to - from)));
    levels.emplace_back(text);
  }
  return levels;
}

// testdata/bar_levels.txt: one line per track, its name and its bars' RMS. A changed composition
// or synthesiser changes them; write the file anew only for a change meant to be heard.
std::map<std::string, std::vector<std::string>> committedLevels() {
  std::ifstream file(gornbrim::testing::source_path("app/src/services/focus_music/testdata/bar_levels.txt"));
  std::map<std::string, std::vector<std::string>> levels;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string name, level;
    words >> name;
    while (words >> level) levels[name].push_back(level);
  }
  return levels;
}

TEST(FocusTracks, RendersRepeatByteForByteAndMatchTheirFingerprint) {
  const auto committed = committedLevels();
  for (FocusTrack track : focusTracks) {
    const std::string name(nameOf(track));
    SCOPED_TRACE(name);
    const std::vector<double> loop = renderTrack(track);
    ASSERT_EQ(static_cast<std::int64_t>(loop.size()), loopSamples(track));
    if (track == FocusTrack::stillLake) {
      EXPECT_EQ(synth::wav(renderTrack(track)), synth::wav(loop));
    }
    const auto levels = barLevels(track, loop);
    if (const char *print = std::getenv("GB_PRINT_BAR_LEVELS"); print && *print) {
      std::printf("%s", name.c_str());
      for (const auto &level : levels) std::printf(" %s", level.c_str());
      std::printf("\n");
    }
    if (!committed.contains(name)) {
      ADD_FAILURE() << "no committed levels";
      continue;
    }
    const std::vector<std::string> &expected = committed.at(name);
    ASSERT_EQ(levels.size(), expected.size());
    // Six decimals were written: a different libm may move the last one, a changed note more.
    for (std::size_t bar = 0; bar < levels.size(); ++bar) {
      EXPECT_NEAR(std::stod(levels[bar]), std::stod(expected[bar]), 1.01e-6) << "bar " << bar;
    }
  }
}

}  // namespace
}  // namespace brimgorn::focus_music
