// The three focus music tracks, written as code: per bar, fixed patterns and draws of the track's
// seeded generator decide what the voices of synth.h play. renderTrack runs a track bar by bar
// and masters it into one seamless loop, the same samples on every render; it is pure and runs
// on the music cache's worker. FocusMusicCache keeps the rendered loops in the "focus_music"
// folder of the application's cache directory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/src/services/focus_music/synth.h"
#include "app/src/services/music_cache/cache.h"
#include "app/src/services/music_cache/rng.h"

namespace brimgorn {

enum class FocusTrack { lateLantern, morningMist, stillLake };

inline constexpr std::array focusTracks{FocusTrack::lateLantern, FocusTrack::morningMist, FocusTrack::stillLake};

// The member's name ("lateLantern"): what the preferences and the cache's file names hold.
std::string_view nameOf(FocusTrack track);
std::optional<FocusTrack> focusTrackNamed(std::string_view name);

struct TrackForm {
  int bpm;
  int bars;  // of four beats
  int seed;  // of the track's generator
};
TrackForm formOf(FocusTrack track);

// round(bars · 4 · (60 / bpm) · 22050), halves away from zero.
std::int64_t loopSamples(FocusTrack track);

namespace focus_music {

// A bar's notes, given the band, the track's generator (shared by all bars of a render), the bar
// index, the bar's start and the beat, both in seconds.
void lateLantern(Band &band, Rng &rng, int bar, double start, double beat);
void morningMist(Band &band, Rng &rng, int bar, double start, double beat);
void stillLake(Band &band, Rng &rng, int bar, double start, double beat);

// The root of the chord that bar `bar` of the track is built on.
int chordRoot(FocusTrack track, int bar);

// Every bar of the track, in order, into the band, with a generator of the track's seed.
void playTrack(FocusTrack track, Band &band);

// The track's loop: loopSamples reals in −1 … 1.
std::vector<double> renderTrack(FocusTrack track);

}  // namespace focus_music

class FocusMusicCache : public MusicCache<FocusTrack> {
 public:
  explicit FocusMusicCache(CacheDirectory cacheDirectory = standardCacheDirectory);
};

}  // namespace brimgorn
