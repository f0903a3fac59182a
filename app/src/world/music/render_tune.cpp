// render_tune <tune> <out.wav>: renders one of the world's tunes (cache::renderLoop) into a WAV
// file (synth::wav), and writes beside it, at the same path with ".json", what check_tunes.py
// measures it against: its bpm, beats per bar, bar count and the pitch classes of its chords and
// of its melody. A test program: the world itself renders through its cache.
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/src/services/music_cache/wav.h"
#include "app/src/world/music/tracks.h"

namespace {

using namespace brimgorn;
using namespace brimgorn::music;

std::optional<MusicLoop> loopNamed(std::string_view name) {
  for (MusicLoop loop : musicLoops) {
    if (loopName(loop) == name) return loop;
  }
  return std::nullopt;
}

// What the rendering plays: the chords' tones and the melody's notes, of the bars that sound.
nlohmann::json describe(const Score &score) {
  std::set<std::string> chordTones, melodyTones;
  for (const Section &section : score.sections) {
    for (std::size_t i = 0; i < section.chords.size(); ++i) {
      for (std::string_view tone : score::chordTones(section.chords[i])) chordTones.emplace(tone);
      std::string_view bar = section.bars[i];
      while (!bar.empty()) {
        const std::size_t end = std::min(bar.find(' '), bar.size());
        const std::string_view token = bar.substr(0, end);
        if (token != ".") melodyTones.emplace(token.substr(0, token.size() - 1));
        bar.remove_prefix(std::min(end + 1, bar.size()));
      }
    }
  }
  return {{"bpm", score.bpm},
          {"beats", score.beats},
          {"bars", score.barCount()},
          {"chordPitchClasses", chordTones},
          {"melodyPitchClasses", melodyTones}};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_tune <tune> <out.wav>\n");
    return 2;
  }
  const std::optional<MusicLoop> loop = loopNamed(argv[1]);
  if (!loop) {
    std::fprintf(stderr, "render_tune: no tune named %s\n", argv[1]);
    return 2;
  }
  const std::filesystem::path out = argv[2];
  const QByteArray wav = synth::wav(cache::renderLoop(*loop));
  std::ofstream file(out, std::ios::binary);
  file.write(wav.constData(), wav.size());
  std::ofstream json(std::filesystem::path(out).replace_extension(".json"));
  json << describe(tracks::scoreOf(*loop)).dump() << '\n';
  if (!file.flush() || !json.flush()) {
    std::fprintf(stderr, "render_tune: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
