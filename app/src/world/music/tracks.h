// The world's seven looping tunes: the score of each MusicLoop, the render function of the world's
// music cache, and that cache (folder "world_music" of the application's cache directory). The
// scores are built in; rendering one is pure and runs on the cache's worker.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "app/src/services/music_cache/cache.h"
#include "app/src/world/music/score.h"

namespace brimgorn::music {

// Three for the home valley by time of day, one for the second region, three for festivals.
enum class MusicLoop { valley, valleyMorning, valleyNight, mistForest, midAutumn, tet, winterSolstice };

inline constexpr std::array musicLoops{MusicLoop::valley,        MusicLoop::valleyMorning, MusicLoop::valleyNight,
                                       MusicLoop::mistForest,    MusicLoop::midAutumn,     MusicLoop::tet,
                                       MusicLoop::winterSolstice};

// The member's name ("valleyMorning"), the tune's name in file names.
std::string_view loopName(MusicLoop loop);

namespace tracks {
Score scoreOf(MusicLoop loop);
}  // namespace tracks

namespace cache {
// score::render of the tune's score.
std::vector<double> renderLoop(MusicLoop loop);
}  // namespace cache

class WorldMusicCache : public MusicCache<MusicLoop> {
 public:
  explicit WorldMusicCache(CacheDirectory cacheDirectory = standardCacheDirectory);
};

}  // namespace brimgorn::music
