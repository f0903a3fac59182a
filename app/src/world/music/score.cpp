/*
 * Turns tunes written as text into samples. Score::arranged cuts two parts into chord names and
 * melody bars and lays them out as sections. score::render walks the sections with one running bar
 * number, adds each bar's instruments to a Chip at times worked out from that number, then folds,
 * echoes, adds the bed and levels. Bars stay strings of tokens until then, so a wrong chord name
 * passes through arranged and throws only in render.
 */
#include "app/src/world/music/score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "app/src/services/music_cache/rng.h"

namespace brimgorn::music {
namespace {

struct ChordEntry {
  std::string_view name;
  std::array<std::string_view, 3> tones;
};

// Tones are spelled with sharps, so Bb has A# as its root. The pad gives a chord's three tones the
// same octave digit, so they need not rise from the root: G becomes G4, B4, D4.
constexpr std::array<ChordEntry, 8> chordTable{{
    {"Dm", {"D", "F", "A"}},
    {"C", {"C", "E", "G"}},
    {"F", {"F", "A", "C"}},
    {"G", {"G", "B", "D"}},
    {"Am", {"A", "C", "E"}},
    {"Em", {"E", "G", "B"}},
    {"D", {"D", "F#", "A"}},
    {"Bb", {"A#", "D", "F"}},
}};

// The pieces between single separators, empty ones included.
std::vector<std::string> splitOn(std::string_view text, char separator) {
  // Holds at least one piece even for empty text, so arranged can call front() and back() on the
  // result unchecked.
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::string joinTokens(const std::vector<std::string> &tokens) {
  std::string bar;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) bar += ' ';
    bar += tokens[i];
  }
  return bar;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

template <class T>
std::vector<T> firstOf(const std::vector<T> &items, std::size_t count) {
  return std::vector<T>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(count, items.size())));
}

double toneHz(std::string_view pitchClass, int octave) {
  std::string note(pitchClass);
  note += static_cast<char>('0' + octave);
  return hz(note);
}

// Adds onto the samples already in out, whose size sets the length. Event counts grow with that
// length: for a loop of 120 seconds the fire asks scatter for 720 crackles.
void addBed(std::vector<double> &out, Bed bed) {
  const std::size_t n = out.size();
  const double seconds = static_cast<double>(n) / sampleRate;
  switch (bed) {
    case Bed::none:
      return;
    case Bed::fire: {
      const std::vector<double> noise = loopNoise(n, 25, std::initializer_list<double>{400, 400}, 50);
      const std::vector<double> crackles = scatter(n, static_cast<int>(std::floor(6 * seconds)), 26, 0.002, 0.01);
      for (std::size_t i = 0; i < n; ++i) out[i] += 0.012 * noise[i] + 0.05 * crackles[i];
      return;
    }
    case Bed::wind: {
      const std::vector<double> noise = loopNoise(n, 31, std::initializer_list<double>{900, 900}, 450);
      const std::initializer_list<double> rates{3, 5};
      for (std::size_t i = 0; i < n; ++i) out[i] += 0.01 * noise[i] * swell(i, n, rates);
      return;
    }
    case Bed::birds: {
      Rng rng(12);
      Chip birds(n, 1);
      const auto groups = static_cast<int>(std::floor(seconds / 4));
      for (int group = 0; group < groups; ++group) {
        // Each draw has its own statement because the order of evaluation inside one argument list
        // is not fixed, and another order would change the birds.
        const double a = rng.next();
        const double b = rng.next();
        const auto c = static_cast<int>(std::floor(rng.next() * 2));
        const double f = b * 1000 + 2600;
        for (int j = 0; j < c + 2; ++j) {
          birds.tone(Wave::triangle, j * 0.11 + a * seconds, f, 1.25 * f, 0.07, 0.025, {.attack = 0.004});
        }
      }
      const std::vector<double> chirps = birds.fold();
      for (std::size_t i = 0; i < n; ++i) out[i] += chirps[i];
      return;
    }
    case Bed::firecrackers: {
      const std::vector<double> crackles = scatter(n, static_cast<int>(std::floor(1.5 * seconds)), 44, 0.005, 0.03);
      for (std::size_t i = 0; i < n; ++i) out[i] += 0.03 * crackles[i];
      return;
    }
  }
}

}  // namespace

// At 96 bpm a step is 0.3125 seconds. bpm starts at 0, so it must be set before any timing method
// is used.
double Score::step() const { return 60.0 / bpm / 2; }

int Score::barCount() const {
  int count = 0;
  for (const Section &section : sections) count += static_cast<int>(section.chords.size());
  return count;
}

double Score::seconds() const { return static_cast<double>(barCount() * beats * 60) / bpm; }

// Rounded down once for the whole loop, not bar by bar: 44 bars of 4 beats at 96 bpm last 110
// seconds, 2425500 samples.
std::size_t Score::loopSamples() const { return static_cast<std::size_t>(std::floor(seconds() * sampleRate)); }

Score Score::arranged(TunePart a, TunePart b, int bpm, const Arrangement &options) {
  const std::vector<std::string> chordsA = splitOn(a.chords, ' ');
  const std::vector<std::string> chordsB = splitOn(b.chords, ' ');
  const std::vector<std::string> melodyA = score::bars(a.melody);
  const std::vector<std::string> melodyB = score::bars(b.melody);

  // The outro takes A's first three chords and then its last, so the tune closes on A's final
  // chord, over a bar of rests.
  std::vector<std::string> outroChords = firstOf(chordsA, 3);
  outroChords.push_back(chordsA.back());
  std::vector<std::string> outroBars;
  for (const std::string &bar : firstOf(melodyA, 3)) outroBars.push_back(score::thin(bar));
  outroBars.push_back(joinTokens(std::vector<std::string>(splitOn(melodyA.front(), ' ').size(), ".")));

  Score tune{.bpm = bpm,
             .beats = 4,
             .lead = options.lead,
             .alt = options.alt,
             .bed = options.bed,
             .taps = std::string(options.taps),
             .echo = 0.28,
             .bassVolume = options.bassVolume};
  // The order matters to render, which leaves the pad out of the first four bars of the section at
  // index 1, here the first full A. Eight-bar parts give 4 + 8 + 8 + 8 + 4 + 8 + 4 = 44 bars.
  tune.sections = {
      {.chords = firstOf(chordsA, 4), .bars = score::bellify(firstOf(melodyA, 4)), .lead = Lead::bell},
      {.chords = chordsA, .bars = melodyA, .lead = Lead::main},
      {.chords = chordsA, .bars = melodyA, .lead = Lead::main, .pulse = options.pulse && !options.quietA2},
      {.chords = chordsB, .bars = melodyB, .lead = Lead::alt, .pulse = options.pulse, .hats = options.hats},
      {.chords = firstOf(chordsB, 4), .bars = score::bellify(firstOf(melodyB, 4)), .lead = Lead::bell},
      {.chords = chordsA, .bars = melodyA, .lead = Lead::both, .pulse = options.pulse, .hats = options.hats},
      {.chords = outroChords, .bars = outroBars, .lead = Lead::main},
  };
  return tune;
}

namespace score {

std::array<std::string_view, 3> chordTones(std::string_view chord) {
  for (const ChordEntry &entry : chordTable) {
    if (entry.name == chord) return entry.tones;
  }
  throw std::invalid_argument("not in the chord table: " + std::string(chord));
}

// sq and thin add a triangle an octave below their square, so A5 also sounds A4. scale multiplies
// both gains, which keeps a voice's balance at half strength.
void lead(Chip &chip, Voice voice, std::string_view note, double start, double duration, double scale) {
  const double f = hz(note);
  switch (voice) {
    case Voice::tri:
      chip.voice(Wave::triangle, start, f, duration, 0.2 * scale, {.vibrato = 0.01});
      return;
    case Voice::sq:
      chip.voice(Wave::square, start, f, duration, 0.07 * scale, {.duty = 0.25, .vibrato = 0.006});
      chip.voice(Wave::triangle, start, f / 2, duration, 0.1 * scale);
      return;
    case Voice::thin:
      chip.voice(Wave::square, start, f, duration, 0.075 * scale, {.duty = 0.125, .vibrato = 0.004});
      chip.voice(Wave::triangle, start, f / 2, duration, 0.08 * scale);
      return;
  }
}

std::vector<double> render(const Score &score) {
  Chip chip(score.loopSamples());
  const double step = score.step();
  const int steps = 2 * score.beats;
  const double barLength = steps * step;
  // Empty taps are tested apart because splitOn would return one blank token, and the default hats
  // need an empty pattern.
  const std::vector<std::string> pattern = score.taps.empty() ? std::vector<std::string>() : splitOn(score.taps, ' ');

  std::int64_t g = 0;  // the bar over all sections
  for (std::size_t s = 0; s < score.sections.size(); ++s) {
    const Section &section = score.sections[s];
    if (section.bars.size() < section.chords.size()) throw std::invalid_argument("fewer melody bars than chords");
    for (std::size_t i = 0; i < section.chords.size(); ++i, ++g) {
      // Multiplied out from the bar number, not summed bar by bar, so rounding errors do not build
      // up over the loop.
      const double l = static_cast<double>(g) * barLength;
      const auto [root, third, fifth] = chordTones(section.chords[i]);

      const double root2 = toneHz(root, 2);
      chip.tone(Wave::triangle, l, root2, root2, 0.6 * barLength, score.bassVolume, {.decay = 0.7 * barLength});

      // Step 0 is left to the bass. A waltz bar has only six steps, so its broken chord skips the
      // return to the root.
      const auto broken = score.beats == 3
                              ? std::vector<std::pair<int, std::string_view>>{{2, fifth}, {4, third}}
                              : std::vector<std::pair<int, std::string_view>>{{2, fifth}, {4, root}, {6, third}};
      for (const auto &[at, tone] : broken) {
        const double f = toneHz(tone, 3);
        chip.tone(Wave::triangle, l + at * step, f, f, 1.6 * step, 0.4 * score.bassVolume, {.decay = 2 * step});
      }

      // The main theme enters over bass and broken chords alone.
      if (s != 1 || i >= 4) {
        const std::array<double, 3> chord{toneHz(root, 4), toneHz(third, 4), toneHz(fifth, 4)};
        // The extra 0.6 seconds overlap the next bar; after the last bar, fold carries the tail
        // round to the loop's start.
        chip.pad(chord, l, barLength + 0.6);
      }

      if (section.pulse) {
        const std::array<double, 8> arpeggio{toneHz(root, 4), toneHz(fifth, 4), toneHz(root, 5),  toneHz(third, 5),
                                             toneHz(root, 5), toneHz(fifth, 4), toneHz(third, 4), toneHz(fifth, 4)};
        for (int j = 0; j < std::min(steps, 8); ++j) {
          chip.tone(Wave::square, l + j * step, arpeggio[j], arpeggio[j], 0.9 * step, 0.025, {.duty = 0.125});
        }
      }

      if (section.hats) {
        for (int j = 0; j < steps; ++j) {
          // The default hits steps 1, 3, 5, 7 in 4/4 and 3, 5 in a waltz. A pattern shorter than
          // the bar repeats.
          const bool hit = pattern.empty() ? j % 2 == 1 && !(score.beats != 4 && j == 1)
                                           : pattern[static_cast<std::size_t>(j) % pattern.size()] == "x";
          if (!hit) continue;
          // j stays below 9, so each hat in the loop gets a seed of its own: bar 3, step 5 has 32.
          chip.tone(Wave::noise, l + j * step, 7000, 5000, 0.03, 0.018, {.attack = 0.001, .seed = 9 * g + j});
        }
      }

      const std::vector<std::string> tokens = splitOn(section.bars[i], ' ');
      // The start time comes from the token's place alone, so a bar must hold no more than 2 *
      // beats tokens, or its last notes would sound in the next bar.
      for (std::size_t j = 0; j < tokens.size(); ++j) {
        if (tokens[j] == ".") continue;
        // k counts the note's own step and the rests after it, up to 4. In "E5 . G5" the E5 gets k
        // = 2 and lasts 2.8 steps, overlapping G5 by 0.8.
        std::size_t k = 1;
        while (k < 4 && j + k < tokens.size() && tokens[j + k] == ".") ++k;
        const double start = l + static_cast<double>(j) * step;
        const std::string &note = tokens[j];
        if (section.lead == Lead::bell) {
          const double f = hz(note);
          chip.tone(Wave::triangle, start, f, f, 2.4, 0.09, {.attack = 0.002, .decay = 1.44});
          chip.tone(Wave::triangle, start, 2 * f, 2 * f, 1.2, 0.036, {.attack = 0.002, .decay = 0.48});
          continue;
        }
        const double duration = (static_cast<double>(k) + 0.8) * step;
        switch (section.lead) {
          case Lead::main:
            lead(chip, score.lead, note, start, duration, 1);
            break;
          case Lead::alt:
            lead(chip, score.alt, note, start, duration, 1);
            break;
          case Lead::tri:
            lead(chip, Voice::tri, note, start, duration, 1);
            break;
          case Lead::sq:
            lead(chip, Voice::sq, note, start, duration, 1);
            break;
          case Lead::both:
            lead(chip, score.lead, note, start, duration, 1);
            // The second voice always differs from the main one: sq joins tri, and tri joins sq or
            // thin. score.alt plays no part here.
            lead(chip, score.lead == Voice::tri ? Voice::sq : Voice::tri, note, start, duration, 0.5);
            break;
          case Lead::bell:
            break;
        }
      }
    }
  }

  // Folding comes first so that the echo also covers notes carried over the loop's end. The bed is
  // added later and gets no echo; level comes last because it has to bound the whole mix.
  std::vector<double> out = echoLoop(chip.fold(), 1.5 * step, score.echo);
  addBed(out, score.bed);
  return level(out);
}

std::vector<std::string> bars(std::string_view melody) {
  std::vector<std::string> result;
  for (const std::string &piece : splitOn(melody, '|')) {
    std::string bar;
    bool space = false;
    for (char c : piece) {
      if (isSpace(c)) {
        space = true;
        continue;
      }
      // A space is written only when another visible character follows, which drops white space at
      // both ends. Later splits on ' ' rely on single spaces, or they would yield empty tokens.
      if (space && !bar.empty()) bar += ' ';
      space = false;
      bar += c;
    }
    result.push_back(std::move(bar));
  }
  return result;
}

// Rests are written with assign: GCC 12 at -O3 warns falsely (-Wrestrict) on `token = "."`.
std::string thin(std::string_view bar) {
  std::vector<std::string> tokens = splitOn(bar, ' ');
  int kept = 0;
  for (std::string &token : tokens) {
    if (token == ".") continue;
    // Rests do not count toward the two: "A5 . B5 C6" becomes "A5 . B5 .".
    if (kept < 2) {
      ++kept;
    } else {
      token.assign(1, '.');
    }
  }
  return joinTokens(tokens);
}

std::string firstUp(std::string_view bar) {
  std::vector<std::string> tokens = splitOn(bar, ' ');
  bool first = true;
  for (std::string &token : tokens) {
    if (token == ".") continue;
    // Only the octave digit changes: E5 becomes E6, while C6 stays. Either way it was the first
    // note, so those after it turn to rests.
    if (first && !token.empty() && token.back() >= '0' && token.back() < '6') ++token.back();
    if (!first) token.assign(1, '.');
    first = false;
  }
  return joinTokens(tokens);
}

std::vector<std::string> bellify(std::span<const std::string> bars) {
  std::vector<std::string> result;
  for (const std::string &bar : bars) result.push_back(firstUp(bar));
  return result;
}

}  // namespace score
}  // namespace brimgorn::music
