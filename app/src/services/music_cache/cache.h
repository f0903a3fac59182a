// The cache of rendered music loops. Each tune's loop is a WAV file (synth::wav) named tune +
// "-v1.wav" in a folder of the application's cache directory, rendered again only when it is
// missing, not a whole file of ours, or of an older version. A file is written as ".part",
// flushed to the disk, then renamed, so the name only ever holds a complete loop.
// Rendering and writing run on one pool thread of the cache's own ("music-render"), which gets
// the tune by value and shares nothing; everything else, every callback included, runs on the
// thread that made the cache (the event loop's), and the cache is used from that thread only.
// Destroying a cache waits for a render in progress; its waiters then get nothing.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/src/services/music_cache/wav.h"
#include "app/src/state/future.h"

namespace brimgorn {

// Finds the application's cache directory; the cache folder goes below it.
using CacheDirectory = std::function<QString()>;

// QStandardPaths' CacheLocation.
QString standardCacheDirectory();

// The cache with tunes named by text, which MusicCache below gives its tune type.
class LoopFiles {
 public:
  // In every file name: raising it makes every older file stale.
  static constexpr int version = 1;

  LoopFiles(QString folder, CacheDirectory cacheDirectory);
  ~LoopFiles();
  LoopFiles(const LoopFiles &) = delete;
  LoopFiles &operator=(const LoopFiles &) = delete;

  // The path of the tune's file, or nothing when it could not be made; a failure writes the
  // debug line folder + " not made: " + its type name (the demangled exception type, or the
  // std::errc or QFileDevice::FileError name of a file system failure) and is not retried.
  // `wav` runs on the worker and gives the file's bytes. A request while one for the same tune
  // is in flight gets that one's future; once it completes, the next request looks at the disk
  // again.
  state::Future<std::optional<QString>> file(const QString &tuneName, std::function<QByteArray()> wav);

  // tuneName + "-v" + version + ".wav".
  static QString fileName(const QString &tuneName);

 private:
  class Worker;
  using Pending = std::map<QString, state::Future<std::optional<QString>>>;

  QString _folder;
  CacheDirectory _cacheDirectory;
  std::unique_ptr<Worker> _worker;
  // Destroyed before the worker, so results that arrive while it winds down find it gone.
  std::shared_ptr<Pending> _pending;
};

// A cache over a tune enumeration: `nameOf` gives a tune's name in file names, `render` its loop
// (samples in −1 … 1 at 22050 Hz). `render` is copied to the worker and must be pure.
template <class Tune>
class MusicCache {
 public:
  using Render = std::function<std::vector<double>(Tune)>;
  using NameOf = std::string_view (*)(Tune);
  static constexpr int version = LoopFiles::version;

  MusicCache(QString folder, Render render, NameOf nameOf, CacheDirectory cacheDirectory = standardCacheDirectory)
      : _render(std::move(render)), _nameOf(nameOf), _files(std::move(folder), std::move(cacheDirectory)) {}

  state::Future<std::optional<QString>> file(Tune tune) {
    return _files.file(name(tune), [render = _render, tune] { return synth::wav(render(tune)); });
  }
  QString fileName(Tune tune) const { return LoopFiles::fileName(name(tune)); }

 private:
  QString name(Tune tune) const {
    const std::string_view text = _nameOf(tune);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }

  Render _render;
  NameOf _nameOf;
  LoopFiles _files;
};

}  // namespace brimgorn
