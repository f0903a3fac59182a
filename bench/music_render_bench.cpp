// The world music's costs. Rendering a tune (cache::renderLoop), which the world page's first
// music waits for: reported as seconds of loop per second of rendering ("x_realtime"), which
// must stay above 100 for every tune. synth::wav of the longest tune (winterSolstice, 160 s):
// under 30 ms. A cache hit, the path of a loop already on the disk: under 5 ms. One thread.
#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/src/services/music_cache/wav.h"
#include "app/src/world/music/tracks.h"
#include "bench/bench_folder.h"

namespace {

using namespace brimgorn;
using namespace brimgorn::music;

void renderLoop(benchmark::State &state) {
  const MusicLoop loop = musicLoops[static_cast<std::size_t>(state.range(0))];
  const double seconds = tracks::scoreOf(loop).seconds();
  for (auto _ : state) benchmark::DoNotOptimize(cache::renderLoop(loop));
  state.SetLabel(std::string(loopName(loop)));
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(renderLoop)
    ->DenseRange(0, static_cast<int>(musicLoops.size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void wavOfTheLongestTune(benchmark::State &state) {
  const std::vector<double> loop = cache::renderLoop(MusicLoop::winterSolstice);
  for (auto _ : state) benchmark::DoNotOptimize(synth::wav(loop));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(2 * loop.size()));
}
BENCHMARK(wavOfTheLongestTune)->Unit(benchmark::kMillisecond)->UseRealTime();

void cacheHit(benchmark::State &state) {
  const std::filesystem::path root = gornbrim::bench::folder() / "cache_hit";
  std::filesystem::create_directories(root / "world_music");
  // A whole loop of valley's length: the cache reads only its size and header.
  const QByteArray wav = synth::wav(std::vector<double>(tracks::scoreOf(MusicLoop::valley).loopSamples(), 0.0));
  std::ofstream(root / "world_music" / "valley-v1.wav", std::ios::binary).write(wav.constData(), wav.size());

  WorldMusicCache cache([path = QString::fromStdString(root.string())] { return path; });
  for (auto _ : state) {
    const auto answer = cache.file(MusicLoop::valley);
    if (!answer.isSettled() || !answer.get()) {
      state.SkipWithError("the cached loop was not taken");
      break;
    }
  }
}
BENCHMARK(cacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
