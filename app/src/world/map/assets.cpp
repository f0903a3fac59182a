/*
 * Loads the world's art once and hands the same result to every caller. The loader's first request
 * starts a worker, which reads, checks and decodes the files on a pool thread and derives the
 * recoloured fog. The finished assets, or the exception that stopped the work, travel back as a
 * queued call to the thread that made the worker, where the promise is settled. That thread
 * therefore needs a running event loop. Any fault in a file ends the whole load, so a partly
 * filled set of assets is never handed out.
 */
#include "app/src/world/map/assets.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <pthread.h>

#include <cmath>
#include <exception>
#include <utility>

#include "app/src/world/map/internal/ramp_down.h"

namespace brimgorn {

namespace {

using Shared = std::shared_ptr<const WorldAssets>;

// Marked as never returning, so the checks below can go on without a return of their own. The
// message reads like "ramp.png: fewer than two rows".
[[noreturn]] void fault(const QString &file, const QString &what) {
  throw WorldAssetsError((file + ": " + what).toStdString());
}

// Only a missing file is a fault here; an empty one passes and then fails as JSON or as an image.
QByteArray required(const WorldAssetReader &read, const QString &file) {
  std::optional<QByteArray> bytes = read(file);
  if (!bytes) fault(file, QStringLiteral("missing"));
  return *std::move(bytes);
}

QJsonDocument parsedJson(const QByteArray &bytes, const QString &file) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) fault(file, QStringLiteral("not JSON: ") + error.errorString());
  return document;
}

// Each entry is x, y, width and height: [4, 8, 16, 16] becomes QRect(4, 8, 16, 16). A width or
// height of zero is accepted, a negative one is not.
std::map<QString, QRect> spriteTable(const QByteArray &bytes) {
  const QString file = QStringLiteral("atlas.json");
  QJsonDocument document = parsedJson(bytes, file);
  if (!document.isObject()) fault(file, QStringLiteral("not an object"));
  std::map<QString, QRect> rects;
  const QJsonObject table = document.object();
  for (auto it = table.begin(); it != table.end(); ++it) {
    // For a value that isn't an array this gives an empty array, so the size can be tested without
    // a separate branch.
    const QJsonArray box = it.value().toArray();
    if (!it.value().isArray() || box.size() != 4) fault(file, it.key() + QStringLiteral(" is not four numbers"));
    int parts[4];
    for (int i = 0; i < 4; ++i) {
      // NaN differs from its own floor, so a value that isn't a number fails the same test as
      // 12.5. The 1e9 limit keeps the cast below within the range of int.
      const double v = box[i].toDouble(std::nan(""));
      if (!box[i].isDouble() || v != std::floor(v) || std::fabs(v) > 1e9) {
        fault(file, it.key() + QStringLiteral(" is not four whole numbers"));
      }
      parts[i] = static_cast<int>(v);
    }
    if (parts[2] < 0 || parts[3] < 0) fault(file, it.key() + QStringLiteral(" has a negative size"));
    rects.emplace(it.key(), QRect(parts[0], parts[1], parts[2], parts[3]));
  }
  return rects;
}

// Keeps the file's order, because paletteIndex returns the position in this list; for a repeated
// name that is the first one.
QStringList paletteNames(const QByteArray &bytes) {
  const QString file = QStringLiteral("palette.json");
  QJsonDocument document = parsedJson(bytes, file);
  if (!document.isArray()) fault(file, QStringLiteral("not a list"));
  QStringList names;
  for (const QJsonValue &entry : document.array()) {
    if (!entry.isString()) fault(file, QStringLiteral("an entry is not a text"));
    names.append(entry.toString());
  }
  return names;
}

// No format is named to the decoder, so it is detected from the bytes. The conversion gives later
// code one known pixel layout, whatever the file used.
QImage decoded(const QByteArray &bytes, const QString &file, QImage::Format format) {
  QImage image;
  if (!image.loadFromData(bytes) || image.isNull()) fault(file, QStringLiteral("not an image"));
  return image.convertToFormat(format);
}

// Everything the worker does: reads in the documented order, then the derived fog.
Shared readAll(const WorldAssetReader &read) {
  auto assets = std::make_shared<WorldAssets>();
  assets->rects = spriteTable(required(read, QStringLiteral("atlas.json")));
  assets->palette = paletteNames(required(read, QStringLiteral("palette.json")));
  // Fog and ramp stay unpremultiplied because their colours are matched exactly; premultiplying
  // would change the colour of translucent pixels.
  assets->fog = decoded(required(read, QStringLiteral("fog.png")), QStringLiteral("fog.png"), QImage::Format_ARGB32);
  assets->ramp = decoded(required(read, QStringLiteral("ramp.png")), QStringLiteral("ramp.png"), QImage::Format_ARGB32);
  assets->atlas = decoded(required(read, QStringLiteral("atlas.png")), QStringLiteral("atlas.png"),
                          QImage::Format_ARGB32_Premultiplied);
  assets->fogBelow = fogBelow(assets->fog, assets->ramp);
  return assets;
}

}  // namespace

QSize WorldAssets::size(const QString &name) const {
  auto found = rects.find(name);
  return found == rects.end() ? QSize(0, 0) : found->second.size();
}

std::optional<QRect> WorldAssets::rect(const QString &name) const {
  auto found = rects.find(name);
  if (found == rects.end()) return std::nullopt;
  return found->second;
}

int WorldAssets::paletteIndex(const QString &name) const { return static_cast<int>(palette.indexOf(name)); }

state::Future<Shared> WorldAssets::load(state::Container &container) {
  return container.read(worldAssetLoadProvider)->load();
}

Shared WorldAssets::loaded(state::Container &container) { return container.read(worldAssetLoadProvider)->loaded(); }

QImage fogBelow(const QImage &fog, const QImage &ramp) {
  // Row 1 holds the replacement colours, so a ramp with a single row has nothing to map to.
  if (ramp.height() < 2) fault(QStringLiteral("ramp.png"), QStringLiteral("fewer than two rows"));
  const world::RampDown down(ramp);
  // A result of its own: writing through scanLine detaches it from the shared pixels, so the
  // caller's fog stays unchanged.
  QImage result = fog.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    // The cast holds because Format_ARGB32 stores each pixel as one QRgb; another format would
    // break it.
    auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) row[x] = down(row[x]);
  }
  return result;
}

std::optional<QByteArray> readCompiledWorldAsset(const QString &fileName) {
  QFile file(QStringLiteral(":/assets/world/") + fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// One pool thread; its result comes back to the loader's thread as a queued call, so the promise
// is only ever touched there.
class WorldAssetLoad::Worker {
 public:
  Worker() { _pool.setMaxThreadCount(1); }

  // To be called once per worker, since there is one promise slot. The promise is stored before
  // the pool starts, and the pool thread itself doesn't touch it.
  void run(WorldAssetReader read, state::Promise<Shared> promise) {
    _promise = std::move(promise);
    _pool.start([this, read = std::move(read)] {
      ::pthread_setname_np(::pthread_self(), "world-assets");
      Shared assets;
      std::exception_ptr failure;
      // An exception must not leave the pool's task, so it is caught here and carried to the other
      // thread as a pointer.
      try {
        assets = readAll(read);
      } catch (...) {
        failure = std::current_exception();
      }
      // Queued to the receiver, so the lambda runs in the receiver's thread and is dropped if the
      // receiver is destroyed first.
      QMetaObject::invokeMethod(
          &_receiver,
          [this, assets, failure] {
            if (failure) {
              _promise.reject(failure);
            } else {
              _promise.resolve(assets);
            }
          },
          Qt::QueuedConnection);
    });
  }

 private:
  state::Promise<Shared> _promise;
  QObject _receiver;
  // Declared last, destroyed first: waits for a read in progress while the receiver still
  // exists; a result still queued then goes with the receiver.
  QThreadPool _pool;
};

WorldAssetLoad::WorldAssetLoad(WorldAssetReader read) : _read(std::move(read)) {}

// Defined here because destroying the unique pointer needs the complete Worker type, which the
// header only declares.
WorldAssetLoad::~WorldAssetLoad() = default;

state::Future<Shared> WorldAssetLoad::load() {
  if (!_load) {
    state::Promise<Shared> promise;
    // Set before the work starts and never cleared, so later calls get this same future, even
    // after a failure.
    _load = promise.future();
    _worker = std::make_unique<Worker>();
    // The reader is copied into the worker, so the pool thread uses its own function object and
    // not the loader's member.
    _worker->run(_read, std::move(promise));
  }
  return *_load;
}

// Null stands for three cases alike: no load started, one still pending, or one that failed.
Shared WorldAssetLoad::loaded() const {
  if (!_load || !_load->hasValue()) return nullptr;
  return _load->get();
}

const state::Provider<std::shared_ptr<WorldAssetLoad>> worldAssetLoadProvider([](state::Ref) {
  return std::make_shared<WorldAssetLoad>();
});

const state::AsyncProvider<Shared> worldAssetsProvider([](state::Ref ref) {
  return ref.watch(worldAssetLoadProvider)->load();
});

}  // namespace brimgorn
