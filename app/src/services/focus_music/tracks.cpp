/*
 * Turns a track and a bar index into timed notes on a Band, and a whole track into loop samples.
 * renderTrack sizes the mix from loopSamples, then playTrack walks the bars in ascending order and
 * hands each one to the track's bar function, which takes its chord from chordOf. One generator
 * runs through all bars of a render, so the number and order of draws matter: one draw added,
 * dropped or moved shifts the random choices that follow it in that track.
 */
#include "app/src/services/focus_music/tracks.h"

#include <QString>

#include <cmath>
#include <span>
#include <utility>

namespace brimgorn {
namespace {

struct Chord {
  int root;
  std::vector<int> notes;
};

// list[floor(next · size)]: one draw.
int pickFrom(Rng &rng, std::span<const int> list) {
  // Needs a non-empty list and a draw below 1, or the index runs past the end. A draw of 0.5 over
  // 6 entries gives index 3.
  return list[static_cast<std::size_t>(std::floor(rng.next() * static_cast<double>(list.size())))];
}

const std::array<Chord, 4> &lanternChords() {
  // Built on the first call and kept for the program's life, so the references chordOf hands out
  // stay valid.
  static const std::array<Chord, 4> chords{Chord{43, {59, 62, 66, 69}}, Chord{42, {57, 61, 64, 68}},
                                           Chord{40, {55, 59, 62, 66}}, Chord{45, {55, 59, 62, 64}}};
  return chords;
}

const std::array<Chord, 4> &mistChords() {
  static const std::array<Chord, 4> chords{Chord{36, {52, 55, 59, 62}}, Chord{35, {50, 55, 57, 62}},
                                           Chord{33, {48, 52, 55, 59}}, Chord{38, {50, 55, 57, 64}}};
  return chords;
}

const std::array<Chord, 2> &lakeChords() {
  static const std::array<Chord, 2> chords{Chord{45, {60, 64, 67, 71}}, Chord{41, {57, 60, 64, 71}}};
  return chords;
}

// Bars must not be negative, as the index is cast to an unsigned type. A lantern chord lasts one
// bar, a mist chord two and a lake chord four: bar 5 of morningMist gives 5 / 2 = 2 and root 33,
// bar 6 of stillLake gives 6 / 4 = 1 and root 41.
const Chord &chordOf(FocusTrack track, int bar) {
  switch (track) {
    case FocusTrack::lateLantern:
      return lanternChords()[static_cast<std::size_t>(bar % 4)];
    case FocusTrack::morningMist:
      return mistChords()[static_cast<std::size_t>((bar / 2) % 4)];
    case FocusTrack::stillLake:
      break;
  }
  return lakeChords()[static_cast<std::size_t>((bar / 4) % 2)];
}

// The bar's chord as keys, one note after another, each a little quieter.
void strum(focus_music::Band &band, const Chord &chord, double start, double gain) {
  for (std::size_t i = 0; i < chord.notes.size(); ++i) {
    const double step = static_cast<double>(i);
    // Four notes start at 0, 18, 36 and 54 ms with 1, 0.92, 0.84 and 0.76 of the gain.
    band.keys(chord.notes[i], start + 0.018 * step, (1 - 0.08 * step) * gain, 2.4);
  }
}

}  // namespace

std::string_view nameOf(FocusTrack track) {
  switch (track) {
    case FocusTrack::lateLantern:
      return "lateLantern";
    case FocusTrack::morningMist:
      return "morningMist";
    case FocusTrack::stillLake:
      break;
  }
  return "stillLake";
}

// Matches the exact spelling nameOf gives, so a stored name stops being found once its string
// there changes.
std::optional<FocusTrack> focusTrackNamed(std::string_view name) {
  for (FocusTrack track : focusTracks) {
    if (nameOf(track) == name) return track;
  }
  return std::nullopt;
}

// Each bar count is a multiple of the track's chord cycle (4, 8 and 8 bars), so the loop's end
// leads back to the first chord.
TrackForm formOf(FocusTrack track) {
  switch (track) {
    case FocusTrack::lateLantern:
      return {.bpm = 74, .bars = 32, .seed = 7};
    case FocusTrack::morningMist:
      return {.bpm = 62, .bars = 32, .seed = 21};
    case FocusTrack::stillLake:
      break;
  }
  return {.bpm = 50, .bars = 16, .seed = 33};
}

std::int64_t loopSamples(FocusTrack track) {
  const TrackForm form = formOf(track);
  // The literal 60.0 keeps the division in floating point. For lateLantern, 128 beats · 0.8108 s ·
  // 22050 is about 2,288,432.4, which rounds to 2,288,432.
  return std::llround(static_cast<double>(4 * form.bars) * (60.0 / form.bpm) * focus_music::sampleRate);
}

namespace focus_music {

// A warm keys-and-drums groove.
void lateLantern(Band &band, Rng &rng, int bar, double t, double beat) {
  const Chord &chord = chordOf(FocusTrack::lateLantern, bar);
  strum(band, chord, t, 0.11);
  if (rng.next() < 0.75) strum(band, chord, t + 1.5 * beat, 0.06);
  if (rng.next() < 0.4) strum(band, chord, t + 3.5 * beat, 0.05);
  band.bass(chord.root, t, 1.4 * beat, 0.32);
  // The second bass note lies 7 or 12 above the root: 50 or 55 over a root of 43.
  const int interval = rng.next() < 0.5 ? 7 : 12;
  band.bass(chord.root + interval, t + 2.5 * beat, 1.2 * beat, 0.2);

  // Leaves bars 0, 15, 16 and 31 without drums. These bars also skip the draws inside the block.
  if (bar % 16 != 0 && bar % 16 != 15) {
    band.kick(t, 0.55);
    band.kick(t + 1.75 * beat, 0.32);
    if (rng.next() < 0.35) band.kick(t + 2.5 * beat, 0.28);
    band.snare(t + beat);
    band.snare(t + 3 * beat);
    for (int i = 0; i < 8; ++i) {
      // The draw is taken for each of the eight steps, whether it sounds or not. Step 1 starts at
      // 0.5 + 0.16 = 0.66 of a beat.
      if (rng.next() >= 0.92) continue;
      const bool odd = i % 2 == 1;
      // The off-beats are swung late.
      const double start = t + i * beat / 2 + (odd ? 0.16 * beat : 0.0);
      band.noise(start, 0.06, odd ? 0.025 : 0.045, 0.035, 7500, 0.1, true);
    }
  }

  // Bars 2 and 3 of each eight carry a fixed melody. The draw in the last branch is taken only in
  // the other six.
  if (bar % 8 == 2) {
    band.keys(74, t, 0.09, 3.0, 0.6);
    band.keys(76, t + beat, 0.09, 3.0, 0.6);
    band.keys(81, t + 2 * beat, 0.09, 3.0, 0.6);
  } else if (bar % 8 == 3) {
    band.keys(79, t, 0.085, 3, 0.6);
    band.keys(76, t + 1.5 * beat, 0.08, 3.4, 0.6);
  } else if (rng.next() < 0.45) {
    static constexpr std::array notes{74, 76, 78, 81, 83};
    const int note = pickFrom(rng, notes);
    // k is 0 to 3, so the note lands halfway through one of the four beats.
    const double k = std::floor(rng.next() * 4);
    band.keys(note, t + (k + 0.5) * beat, 0.045, 2.4, 0.7);
  }

  for (int i = 0; i < 4; ++i) {
    // A skipped pass costs one draw, a played one three.
    if (rng.next() >= 0.6) continue;
    const double start = t + rng.next() * 4 * beat;
    const double gain = rng.next() * 0.05 + 0.05;
    band.noise(start, 0.04, gain, 0.02, 3500, 0);
  }
}

// Slow pads with bright plucked notes.
void morningMist(Band &band, Rng &rng, int bar, double t, double beat) {
  const Chord &chord = chordOf(FocusTrack::morningMist, bar);
  // The pad fills the two bars its chord lasts, so it is started only on even bars, where the
  // chord changes.
  if (bar % 2 == 0) {
    band.pad(chord.notes, t, 8 * beat, 0.11, 1100);
    band.bass(chord.root, t, 7 * beat, 0.16);
  }
  if (bar % 8 == 0) {
    // The motif draws nothing.
    static constexpr std::array<std::pair<int, double>, 5> motif{{{81, 0}, {83, 1}, {88, 2}, {86, 2.75}, {83, 3.5}}};
    for (const auto &[note, beats] : motif) band.pluck(note, t + beats * beat, 0.09);
    return;
  }
  static constexpr std::array notes{79, 81, 83, 86, 88, 91};
  // Gives 1 to 3 notes: a draw of 0.7 makes floor(2.1) + 1 = 3.
  const int count = static_cast<int>(std::floor(rng.next() * 3)) + 1;
  for (int i = 0; i < count; ++i) {
    // The draws are separate statements because C++ leaves the order in which call arguments are
    // evaluated open, and another order would give other notes.
    const double offset = rng.next();
    const int note = pickFrom(rng, notes);
    const double gain = rng.next();
    band.pluck(note, t + offset * 4 * beat, 0.04 + gain * 0.04);
  }
}

// Long pads with sparse bells.
void stillLake(Band &band, Rng &rng, int bar, double t, double beat) {
  const Chord &chord = chordOf(FocusTrack::stillLake, bar);
  // Sixteen beats are the four bars of one lake chord. Bar 8 passes here too, so its pad sounds
  // under the phrase below.
  if (bar % 4 == 0) {
    band.pad(chord.notes, t, 16 * beat, 0.12, 700, 3.5);
    band.bass(chord.root - 12, t, 15 * beat, 0.18);
  }
  if (bar % 16 == 8) {
    // The phrase draws nothing.
    static constexpr std::array phrase{74, 76, 81, 79, 76};
    for (std::size_t i = 0; i < phrase.size(); ++i) {
      band.bell(phrase[i], t + static_cast<double>(i) * 0.9 * beat, 0.05);
    }
    return;
  }
  // A silent bar uses one draw, a bar with a bell four.
  if (rng.next() >= 0.55) return;
  static constexpr std::array notes{69, 72, 74, 76, 79, 81};
  const double offset = rng.next();
  const int note = pickFrom(rng, notes);
  const double gain = rng.next();
  band.bell(note, t + offset * beat * 3, gain * 0.025 + 0.03);
}

int chordRoot(FocusTrack track, int bar) { return chordOf(track, bar).root; }

void playTrack(FocusTrack track, Band &band) {
  const TrackForm form = formOf(track);
  Rng rng(form.seed);
  const double beat = 60.0 / form.bpm;
  for (int bar = 0; bar < form.bars; ++bar) {
    // Computed from the bar index rather than summed up, so rounding errors do not build up over
    // the bars. At 50 bpm a beat is 1.2 s and bar 3 starts at 14.4 s.
    const double t = (4 * bar) * beat;
    switch (track) {
      case FocusTrack::lateLantern:
        lateLantern(band, rng, bar, t, beat);
        break;
      case FocusTrack::morningMist:
        morningMist(band, rng, bar, t, beat);
        break;
      case FocusTrack::stillLake:
        stillLake(band, rng, bar, t, beat);
        break;
    }
  }
}

std::vector<double> renderTrack(FocusTrack track) {
  const auto n = static_cast<std::size_t>(loopSamples(track));
  // A 5-second tail catches what rings past the loop's end; master folds it onto the start.
  Mix mix(n + 110250);
  // The band plays into mix, so the whole track has to be played before master reads it.
  Band band(mix);
  playTrack(track, band);
  return master(mix, n);
}

}  // namespace focus_music

FocusMusicCache::FocusMusicCache(CacheDirectory cacheDirectory)
    : MusicCache<FocusTrack>(QStringLiteral("focus_music"), focus_music::renderTrack, nameOf,
                             std::move(cacheDirectory)) {}

}  // namespace brimgorn
