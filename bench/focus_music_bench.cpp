// The focus music's costs. Rendering a track (renderTrack), which the first play of a track on
// the focus page waits for: at most 2 s per track on one core, reported with seconds of loop per
// second of rendering ("x_realtime"). Its memory: peak_MiB, the most the process held during a
// render less what it held before, at most 256 MiB. One thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

#include "app/src/services/focus_music/tracks.h"

namespace {

using namespace brimgorn;

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
double statusKib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return 0;
}

// The kernel's peak resident size starts again from the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void renderTrack(benchmark::State &state) {
  const FocusTrack track = focusTracks[static_cast<std::size_t>(state.range(0))];
  const double seconds = static_cast<double>(loopSamples(track)) / focus_music::sampleRate;
  const double base = statusKib("VmRSS:");
  double peak = 0;
  for (auto _ : state) {
    resetPeak();
    benchmark::DoNotOptimize(focus_music::renderTrack(track));
    peak = std::max(peak, statusKib("VmHWM:"));
  }
  state.SetLabel(std::string(nameOf(track)));
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = (peak - base) / 1024.0;
}
BENCHMARK(renderTrack)
    ->DenseRange(0, static_cast<int>(focusTracks.size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
