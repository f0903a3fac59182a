// render_track <track> <out.wav>: renders one focus track (renderTrack) into a WAV file
// (synth::wav) and writes beside it, at the same path with ".json", what check_tracks.py measures
// it against: its bpm, bars, loop samples and each bar's chord root. A test program: the focus
// page renders through its cache.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/src/services/focus_music/tracks.h"
#include "app/src/services/music_cache/wav.h"

int main(int argc, char **argv) {
  using namespace brimgorn;
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_track <track> <out.wav>\n");
    return 2;
  }
  const std::optional<FocusTrack> track = focusTrackNamed(argv[1]);
  if (!track) {
    std::fprintf(stderr, "render_track: no track named %s\n", argv[1]);
    return 2;
  }
  const TrackForm form = formOf(*track);
  std::vector<int> roots;
  for (int bar = 0; bar < form.bars; ++bar) roots.push_back(focus_music::chordRoot(*track, bar));

  const std::filesystem::path out = argv[2];
  const QByteArray wav = synth::wav(focus_music::renderTrack(*track));
  std::ofstream file(out, std::ios::binary);
  file.write(wav.constData(), wav.size());
  std::ofstream json(std::filesystem::path(out).replace_extension(".json"));
  const nlohmann::json description{
      {"bpm", form.bpm}, {"bars", form.bars}, {"samples", loopSamples(*track)}, {"chordRoots", roots}};
  json << description.dump() << '\n';
  if (!file.flush() || !json.flush()) {
    std::fprintf(stderr, "render_track: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
