// The world's art: one atlas image with its table of named sprite rectangles, the palette's entry
// names, the fog image, the colour ramp and the fog recoloured one step down the ramp. Loaded at
// most once per container (the run's root): the first WorldAssets::load starts one load that
// reads and decodes every file on a worker thread of its own ("world-assets"); every call, at
// once or later, gets that same pending or finished result, failure included, never retried.
// A loaded WorldAssets is immutable and may be read from any thread; the load itself is used from
// the event loop's thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

struct WorldAssets {
  QImage atlas;                    // Format_ARGB32_Premultiplied, for drawing
  std::map<QString, QRect> rects;  // sprite name → rectangle in atlas pixels
  QImage ramp;                     // Format_ARGB32; row 0 colours, row 1 one step down
  QImage fog;                      // Format_ARGB32
  QStringList palette;             // entry names; only positions matter
  QImage fogBelow;                 // Format_ARGB32, the fog one step down the ramp

  // The size of the named rectangle; an unknown name (a caller's error) gives an empty size.
  QSize size(const QString &name) const;
  std::optional<QRect> rect(const QString &name) const;
  // The position of a palette entry, -1 when the palette has none of that name.
  int paletteIndex(const QString &name) const;

  // The one shared load of the container's loader (worldAssetLoadProvider).
  static state::Future<std::shared_ptr<const WorldAssets>> load(state::Container &container);
  // The assets once a load has finished well; null before, or after a failed load.
  static std::shared_ptr<const WorldAssets> loaded(state::Container &container);
};

// The load failed: a file is missing or does not decode as its format says. `what()` names the
// file and the fault.
class WorldAssetsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fog with every colour found in the ramp's row 0 replaced, red, green and blue, by the
// colour below it in row 1 (a colour repeated in row 0 takes its last column's); alpha and every
// other pixel are left as they were. Both images in any format; the result is Format_ARGB32.
// Throws WorldAssetsError for a ramp of fewer than two rows.
QImage fogBelow(const QImage &fog, const QImage &ramp);

// Reads one asset file by name ("atlas.png"): its bytes, or nothing when it is missing. Runs on
// the loader's worker thread, so it must share nothing unguarded.
using WorldAssetReader = std::function<std::optional<QByteArray>(const QString &fileName)>;
// The files compiled in under ":/assets/world/".
std::optional<QByteArray> readCompiledWorldAsset(const QString &fileName);

// The one load of a run. The files are read in the order atlas.json, palette.json, fog.png,
// ramp.png, atlas.png, each once. Destroying the loader waits for a read in progress; a load
// not settled by then fails with BrokenPromise.
class WorldAssetLoad {
 public:
  explicit WorldAssetLoad(WorldAssetReader read = readCompiledWorldAsset);
  ~WorldAssetLoad();
  WorldAssetLoad(const WorldAssetLoad &) = delete;
  WorldAssetLoad &operator=(const WorldAssetLoad &) = delete;

  state::Future<std::shared_ptr<const WorldAssets>> load();
  std::shared_ptr<const WorldAssets> loaded() const;

 private:
  class Worker;
  WorldAssetReader _read;
  std::optional<state::Future<std::shared_ptr<const WorldAssets>>> _load;
  std::unique_ptr<Worker> _worker;
};

// The run's loader, made once at the root (a test overrides it with a reader of its own).
extern const state::Provider<std::shared_ptr<WorldAssetLoad>> worldAssetLoadProvider;
// The shared load seen as a value: loading, then the assets or the load's failure.
extern const state::AsyncProvider<std::shared_ptr<const WorldAssets>> worldAssetsProvider;

}  // namespace brimgorn
