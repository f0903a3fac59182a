/*
 * Holds the seven tunes as text and links each MusicLoop value to its name, its score and its
 * samples. Six tunes are two eight-bar parts that Score::arranged expands to 44 bars; the night
 * waltz lists its sections itself. A request runs from renderLoop through scoreOf, which builds
 * the score anew, to score::render. A new tune needs a case in both loopName and scoreOf, or they
 * throw for it.
 */
#include "app/src/world/music/tracks.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace brimgorn::music {
namespace {

// Tokens are eighth-note steps, eight to a bar.
Score valley() {
  // The melody's string literals join into one text, so the "| " that ends the first line is what
  // parts bar 4 from bar 5. Without it they would merge, leaving seven bars for eight chords, and
  // render would throw. No taps are given, so the hats fall on the odd steps.
  return Score::arranged({"Am C G Am Am C G Am",
                          "E5 . G5 A5 . G5 E5 . | D5 . E5 G5 . . . . | A5 . C6 A5 . G5 E5 . | D5 . C5 D5 . . . . | "
                          "E5 . G5 A5 . C6 D6 . | E6 . D6 C6 . A5 . . | G5 . A5 G5 . E5 D5 . | E5 . . . . . . ."},
                         {"F G Am Am F G Am Am",
                          "C6 . . A5 . . G5 . | A5 . . . G5 . E5 . | E5 . G5 . A5 . C6 . | A5 . . . . . . . | "
                          "C6 . D6 . E6 . D6 C6 | D6 . . C6 A5 . G5 . | A5 . G5 E5 . D5 C5 . | A4 . . . . . . ."},
                         84, {.hats = true, .lead = Voice::sq});
}

Score valleyMorning() {
  // The taps put hats on steps 0, 4 and 6 of each bar where hats play. At 96 bpm the loop lasts
  // 110 seconds, which gives the bird bed 27 groups of chirps.
  return Score::arranged({"G Em C D G Em C G",
                          "A5 B5 E6 . D6 B5 . . | G5 A5 B5 . D6 . . . | A5 B5 E6 . D6 B5 . D6 | E6 . D6 B5 A5 . . . | "
                          "G6 . E6 . D6 . B5 . | E6 . D6 . B5 . A5 . | B5 . A5 G5 E5 . G5 . | G5 . . . . . . ."},
                         {"C D Em G C D G G",
                          "E6 . . D6 E6 . G6 . | A6 . . G6 E6 . D6 . | B5 . D6 . E6 . D6 B5 | D6 . . . . . . . | "
                          "E6 . G6 . A6 . G6 E6 | D6 . E6 D6 B5 . A5 . | G5 . A5 B5 . D6 B5 . | G5 . . . . . . ."},
                         96, {.bed = Bed::birds, .hats = true, .lead = Voice::thin, .taps = "x . . . x . x ."});
}

Score mistForest() {
  // quietA2 holds the pulse back until the B section, and there are no hats at all. Both voices
  // keep their default, tri, so B differs from A in its notes and pulse, not in its lead
  // instrument.
  return Score::arranged({"Dm Bb C Dm Dm Bb C Dm",
                          "D5 . . F5 G5 . A5 . | . . C6 A5 G5 . . . | F5 . G5 . A5 . . F5 | D5 . . . C5 . D5 . | "
                          "A5 . . C6 D6 . C6 A5 | G5 . . . F5 . G5 . | E5 . . G5 . . C5 . | D5 . . . . . . ."},
                         {"F C Dm Am F G Am Dm",
                          "A5 . . . C6 . . . | G5 . . . E5 . . . | F5 . . A5 D6 . . . | C6 . . . . . . . | "
                          "A5 . C6 . D6 . F6 . | E6 . D6 . B5 . G5 . | A5 . . . E5 . . . | D5 . . . . . . ."},
                         72, {.bed = Bed::wind, .quietA2 = true});
}

Score midAutumn() {
  // B is played by sq. The section with both leads does not use it: there thin is joined by tri at
  // half strength.
  return Score::arranged({"C Am F G C Am F C",
                          "G5 . E5 G5 A5 . G5 . | E5 . D5 E5 G5 . . . | C6 . A5 G5 A5 . C6 . | D6 . C6 A5 G5 . . . | "
                          "G5 . E5 G5 A5 . C6 . | D6 . E6 D6 C6 . A5 . | G5 . A5 G5 E5 . D5 . | C5 . . . . . . ."},
                         {"F G Em Am F G C C",
                          "A5 . C6 . D6 . C6 . | D6 . E6 . D6 . . . | E6 . D6 C6 A5 . G5 . | A5 . . . . . . . | "
                          "C6 . A5 C6 D6 . E6 . | G6 . E6 D6 C6 . D6 . | E6 . D6 C6 A5 . G5 . | C6 . . . . . . ."},
                         96, {.alt = Voice::sq, .hats = true, .lead = Voice::thin, .taps = "x . . . x . . ."});
}

Score tet() {
  // The options must stay in the order in which Arrangement declares its fields, as designated
  // initializers require. At 108 bpm a step is about 0.28 seconds and the loop about 98.
  return Score::arranged(
      {"G Em C D G Em C G",
       "G5 A5 B5 . D6 . B5 A5 | G5 . E5 . G5 . . . | D6 E6 D6 B5 A5 . G5 A5 | B5 . A5 G5 G5 . . . | "
       "G5 A5 B5 . D6 . E6 . | G6 . E6 D6 B5 . D6 . | E6 . D6 B5 A5 . B5 A5 | G5 . . . . . . ."},
      {"C D G Em C D G G",
       "E6 . E6 . G6 . E6 D6 | D6 . B5 . A5 . . . | B5 . D6 . E6 . G6 . | E6 . D6 . . . . . | "
       "G6 . E6 . D6 . E6 . | D6 . B5 A5 B5 . D6 . | A5 . B5 A5 G5 . E5 . | G5 . . . . . . ."},
      108, {.alt = Voice::thin, .bed = Bed::firecrackers, .hats = true, .lead = Voice::sq, .taps = "x . x . x x . ."});
}

Score winterSolstice() {
  // The lower bassVolume softens the broken chords too, as they take 0.4 of it: 0.064 here. A's
  // fourth bar is all rests, which firstUp returns unchanged for the bell intro, so only the
  // accompaniment sounds there.
  return Score::arranged({"Em C D Em Em C D Em",
                          "B4 . . . E5 . . . | D5 . . B4 . . . . | G4 . . . A4 . . B4 | . . . . . . . . | "
                          "E5 . . . G5 . . . | A5 . . G5 . . E5 . | D5 . . . B4 . . . | E5 . . . . . . ."},
                         {"C G D Em C G D D",
                          "G5 . . . . . E5 . | D5 . . . . . . . | A5 . . . B5 . . . | G5 . . . . . . . | "
                          "E5 . . . G5 . A5 . | B5 . . . . . A5 . | G5 . . . E5 . . . | D5 . . . . . . ."},
                         66, {.bassVolume = 0.16, .bed = Bed::wind, .pulse = false});
}

// The night tune: a waltz written out section by section, six steps to a bar.
Score valleyNight() {
  auto section = [](std::vector<std::string> chords, std::vector<std::string> bars, Lead lead, bool pulse, bool hats) {
    return Section{.chords = std::move(chords), .bars = std::move(bars), .lead = lead, .pulse = pulse, .hats = hats};
  };
  // The sections add up to 48 bars of 3 beats, 120 seconds at 72 bpm. The bell bars are written at
  // their sounding octave, since bellify is not applied here. Lead::tri and Lead::sq name a voice
  // directly, so the score's own lead matters only in the section with both, where sq joins it.
  // The second section has index 1, so its first four bars get no pad.
  return Score{
      .bpm = 72,
      .beats = 3,
      .sections =
          {
              section({"Am", "F", "C", "G"}, {". . . . . .", ". . . . . .", "E6 . . . . .", "D6 . . . . ."}, Lead::bell,
                      false, false),
              section({"Dm", "C", "F", "G", "Am", "F", "C", "G"},
                      score::bars("D5 . E5 . A5 . | G5 . E5 . . . | D5 . C5 . A4 . | C5 . D5 . . . | "
                                  "E5 . . G5 A5 . | C6 . A5 . G5 . | E5 . . D5 C5 . | D5 . . . . ."),
                      Lead::tri, false, false),
              section({"Dm", "C", "F", "G", "Dm", "C", "F", "Am"},
                      score::bars("D5 . E5 . A5 . | G5 . E5 . D5 . | C5 . A4 . C5 . | D5 . . E5 D5 . | "
                                  "A5 . C6 . D6 . | C6 . A5 . G5 . | A5 . G5 E5 D5 . | C5 . A4 . . ."),
                      Lead::tri, true, false),
              section({"F", "G", "Em", "Am", "F", "G", "C", "C"},
                      score::bars("A5 . . . C6 . | D6 . . . C6 . | G5 . . . E5 . | A5 . . . . . | "
                                  "C6 . D6 . E6 . | D6 . C6 . A5 . | G5 . . A5 G5 . | E5 . . . . ."),
                      Lead::sq, true, true),
              section({"Am", "F", "C", "G"}, {"E6 . . . . .", ". . . C6 . .", "G5 . . . . .", ". . . D6 . ."},
                      Lead::bell, false, false),
              section({"Dm", "C", "F", "G", "Am", "F", "C", "G"},
                      score::bars("D5 . E5 . A5 . | G5 . E5 . . . | D5 . C5 . A4 . | C5 . D5 . . . | "
                                  "E5 . G5 . A5 . | C6 . D6 . C6 . | A5 . G5 . E5 . | D5 . . . E5 ."),
                      Lead::both, true, true),
              section({"Dm", "C", "F", "Am", "Dm", "C", "G", "G"},
                      score::bars("D5 . E5 . A5 . | G5 . . . . . | C5 . A4 . . . | E5 . . . . . | "
                                  ". . . . . . | G5 . . . E5 . | D5 . . . . . | . . . . . ."),
                      Lead::tri, false, false),
          },
      .lead = Voice::tri,
      .alt = Voice::tri,
      .bed = Bed::fire,
      .taps = "",
      .echo = 0.28,
      .bassVolume = 0.2,
  };
}

}  // namespace

// The names are also what render_tune accepts on its command line, so renaming one changes that
// argument. The views point at string literals and stay valid for the whole run.
std::string_view loopName(MusicLoop loop) {
  switch (loop) {
    case MusicLoop::valley:
      return "valley";
    case MusicLoop::valleyMorning:
      return "valleyMorning";
    case MusicLoop::valleyNight:
      return "valleyNight";
    case MusicLoop::mistForest:
      return "mistForest";
    case MusicLoop::midAutumn:
      return "midAutumn";
    case MusicLoop::tet:
      return "tet";
    case MusicLoop::winterSolstice:
      return "winterSolstice";
  }
  // Reached only by a value that matches no case, such as a number cast to MusicLoop.
  throw std::invalid_argument("not a music loop");
}

namespace tracks {

// Returns a fresh score that the caller may change freely. Chord and note names are not checked at
// this point; a mistyped one shows up when the score is rendered.
Score scoreOf(MusicLoop loop) {
  switch (loop) {
    case MusicLoop::valley:
      return valley();
    case MusicLoop::valleyMorning:
      return valleyMorning();
    case MusicLoop::valleyNight:
      return valleyNight();
    case MusicLoop::mistForest:
      return mistForest();
    case MusicLoop::midAutumn:
      return midAutumn();
    case MusicLoop::tet:
      return tet();
    case MusicLoop::winterSolstice:
      return winterSolstice();
  }
  throw std::invalid_argument("not a music loop");
}

}  // namespace tracks

namespace cache {

// Does the full rendering on each call and stores nothing itself.
std::vector<double> renderLoop(MusicLoop loop) { return score::render(tracks::scoreOf(loop)); }

}  // namespace cache

// Gives the general cache what is particular to this set of tunes: its label, the function that
// renders a loop and the one that names it.
WorldMusicCache::WorldMusicCache(CacheDirectory cacheDirectory)
    : MusicCache<MusicLoop>(QStringLiteral("world_music"), cache::renderLoop, loopName, std::move(cacheDirectory)) {}

}  // namespace brimgorn::music
