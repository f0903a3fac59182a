// The score model of the world's tunes and its rendering: a Score is sections of bars, each bar a
// chord from the chord table and a melody of eighth-note steps; score::render walks it into one
// seamless mono loop of loopSamples samples at 22050 Hz in −0.5 … 0.5 (bass, broken chord, pad,
// pulse, hats, melody; echo; an ambient bed; level). Deterministic for a given score; pure, safe
// on any thread. A score error (a chord outside the table, a bad note, fewer melody bars than
// chords) throws std::invalid_argument.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/world/music/chip.h"

namespace brimgorn::music {

// A lead instrument.
enum class Voice { tri, sq, thin };
// Which instrument a section's melody uses.
enum class Lead { bell, main, alt, both, tri, sq };
// The ambient layer under a tune.
enum class Bed { none, fire, wind, birds, firecrackers };

struct Section {
  std::vector<std::string> chords = {};  // one per bar
  // Melody bars, at least as many as chords: space-separated tokens, one per eighth-note step,
  // a note such as "E5" or "." for nothing new.
  std::vector<std::string> bars = {};
  Lead lead = Lead::main;
  bool pulse = false;  // the pulse arpeggio
  bool hats = false;
};

// Half of an arranged tune: chord names separated by single spaces (one per bar) and the melody,
// bars separated by "|".
struct TunePart {
  std::string_view chords;
  std::string_view melody;
};

// Score::arranged's named parameters.
struct Arrangement {
  Voice alt = Voice::tri;
  double bassVolume = 0.2;
  Bed bed = Bed::none;
  bool hats = false;
  Voice lead = Voice::tri;
  bool pulse = true;
  bool quietA2 = false;  // no pulse in the second A
  std::string_view taps = {};
};

struct Score {
  int bpm = 0;
  int beats = 4;  // per bar: 4, or 3 for a waltz
  std::vector<Section> sections = {};
  Voice lead = Voice::tri;
  Voice alt = Voice::tri;
  Bed bed = Bed::none;
  // Space-separated hat tokens, "x" a hit and "." a rest; empty for the default pattern.
  std::string taps = {};
  double echo = 0.28;
  double bassVolume = 0.2;

  // One eighth note, 60 / bpm / 2 seconds.
  double step() const;
  // The number of chords over all sections.
  int barCount() const;
  // barCount · beats · 60 / bpm.
  double seconds() const;
  // floor(seconds · 22050).
  std::size_t loopSamples() const;

  // A 4/4 tune of seven sections from two parts: intro bells on A, A, A again, B, bells on B,
  // A with both leads, and a thinned outro; 44 bars from eight-bar parts.
  static Score arranged(TunePart a, TunePart b, int bpm, const Arrangement &options = {});
};

namespace score {

// The chord table: a chord's tones as pitch classes, root, third and fifth: "Dm" D F A, "C" C E G,
// "F" F A C, "G" G B D, "Am" A C E, "Em" E G B, "D" D F# A, "Bb" A# D F.
std::array<std::string_view, 3> chordTones(std::string_view chord);

// The finished loop of the score.
std::vector<double> render(const Score &score);

// Adds one lead note of the voice, its gains times `scale`.
void lead(Chip &chip, Voice voice, std::string_view note, double start, double duration, double scale);

// The bars of a melody text: split on "|", each trimmed, every run of white space one space.
std::vector<std::string> bars(std::string_view melody);

// The bar with its first two notes only; every later note becomes ".".
std::string thin(std::string_view bar);

// A bar of as many tokens, all "." but the first note, raised an octave while below octave 6.
std::string firstUp(std::string_view bar);

// firstUp of each bar.
std::vector<std::string> bellify(std::span<const std::string> bars);

}  // namespace score
}  // namespace brimgorn::music
