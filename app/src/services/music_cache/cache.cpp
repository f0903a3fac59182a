/*
 * Answers a request for a tune's loop from the disk when the file there passes a header check, and
 * otherwise has a worker thread render and write it. The request's own turn looks for one in
 * flight, creates the folder, checks the file and deletes stale ones. Rendering and writing follow
 * as two jobs, with a return to the cache's thread between them. Failures travel as exceptions and
 * meet in one handler, which turns them into an empty answer and logs a name while the cache
 * lives. The tune stays in `_pending` until its future settles.
 */
#include "app/src/services/music_cache/cache.h"

#include <QFile>
#include <QFileDevice>
#include <QObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtDebug>

#include <pthread.h>
#include <unistd.h>

#include <any>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/src/state/unhandled.h"

namespace brimgorn {
namespace {

namespace fs = std::filesystem;

struct ErrcName {
  std::errc code;
  const char *name;
};

// Every std::errc, for the log's name of a file system failure.
constexpr std::array errcNames{
    ErrcName{std::errc::address_family_not_supported, "address_family_not_supported"},
    ErrcName{std::errc::address_in_use, "address_in_use"},
    ErrcName{std::errc::address_not_available, "address_not_available"},
    ErrcName{std::errc::already_connected, "already_connected"},
    ErrcName{std::errc::argument_list_too_long, "argument_list_too_long"},
    ErrcName{std::errc::argument_out_of_domain, "argument_out_of_domain"},
    ErrcName{std::errc::bad_address, "bad_address"},
    ErrcName{std::errc::bad_file_descriptor, "bad_file_descriptor"},
    ErrcName{std::errc::bad_message, "bad_message"},
    ErrcName{std::errc::broken_pipe, "broken_pipe"},
    ErrcName{std::errc::connection_aborted, "connection_aborted"},
    ErrcName{std::errc::connection_already_in_progress, "connection_already_in_progress"},
    ErrcName{std::errc::connection_refused, "connection_refused"},
    ErrcName{std::errc::connection_reset, "connection_reset"},
    ErrcName{std::errc::cross_device_link, "cross_device_link"},
    ErrcName{std::errc::destination_address_required, "destination_address_required"},
    ErrcName{std::errc::device_or_resource_busy, "device_or_resource_busy"},
    ErrcName{std::errc::directory_not_empty, "directory_not_empty"},
    ErrcName{std::errc::executable_format_error, "executable_format_error"},
    ErrcName{std::errc::file_exists, "file_exists"},
    ErrcName{std::errc::file_too_large, "file_too_large"},
    ErrcName{std::errc::filename_too_long, "filename_too_long"},
    ErrcName{std::errc::function_not_supported, "function_not_supported"},
    ErrcName{std::errc::host_unreachable, "host_unreachable"},
    ErrcName{std::errc::identifier_removed, "identifier_removed"},
    ErrcName{std::errc::illegal_byte_sequence, "illegal_byte_sequence"},
    ErrcName{std::errc::inappropriate_io_control_operation, "inappropriate_io_control_operation"},
    ErrcName{std::errc::interrupted, "interrupted"},
    ErrcName{std::errc::invalid_argument, "invalid_argument"},
    ErrcName{std::errc::invalid_seek, "invalid_seek"},
    ErrcName{std::errc::io_error, "io_error"},
    ErrcName{std::errc::is_a_directory, "is_a_directory"},
    ErrcName{std::errc::message_size, "message_size"},
    ErrcName{std::errc::network_down, "network_down"},
    ErrcName{std::errc::network_reset, "network_reset"},
    ErrcName{std::errc::network_unreachable, "network_unreachable"},
    ErrcName{std::errc::no_buffer_space, "no_buffer_space"},
    ErrcName{std::errc::no_child_process, "no_child_process"},
    ErrcName{std::errc::no_link, "no_link"},
    ErrcName{std::errc::no_lock_available, "no_lock_available"},
    ErrcName{std::errc::no_message_available, "no_message_available"},
    ErrcName{std::errc::no_message, "no_message"},
    ErrcName{std::errc::no_protocol_option, "no_protocol_option"},
    ErrcName{std::errc::no_space_on_device, "no_space_on_device"},
    ErrcName{std::errc::no_stream_resources, "no_stream_resources"},
    ErrcName{std::errc::no_such_device_or_address, "no_such_device_or_address"},
    ErrcName{std::errc::no_such_device, "no_such_device"},
    ErrcName{std::errc::no_such_file_or_directory, "no_such_file_or_directory"},
    ErrcName{std::errc::no_such_process, "no_such_process"},
    ErrcName{std::errc::not_a_directory, "not_a_directory"},
    ErrcName{std::errc::not_a_socket, "not_a_socket"},
    ErrcName{std::errc::not_a_stream, "not_a_stream"},
    ErrcName{std::errc::not_connected, "not_connected"},
    ErrcName{std::errc::not_enough_memory, "not_enough_memory"},
    ErrcName{std::errc::not_supported, "not_supported"},
    ErrcName{std::errc::operation_canceled, "operation_canceled"},
    ErrcName{std::errc::operation_in_progress, "operation_in_progress"},
    ErrcName{std::errc::operation_not_permitted, "operation_not_permitted"},
    ErrcName{std::errc::operation_not_supported, "operation_not_supported"},
    ErrcName{std::errc::operation_would_block, "operation_would_block"},
    ErrcName{std::errc::owner_dead, "owner_dead"},
    ErrcName{std::errc::permission_denied, "permission_denied"},
    ErrcName{std::errc::protocol_error, "protocol_error"},
    ErrcName{std::errc::protocol_not_supported, "protocol_not_supported"},
    ErrcName{std::errc::read_only_file_system, "read_only_file_system"},
    ErrcName{std::errc::resource_deadlock_would_occur, "resource_deadlock_would_occur"},
    ErrcName{std::errc::resource_unavailable_try_again, "resource_unavailable_try_again"},
    ErrcName{std::errc::result_out_of_range, "result_out_of_range"},
    ErrcName{std::errc::state_not_recoverable, "state_not_recoverable"},
    ErrcName{std::errc::stream_timeout, "stream_timeout"},
    ErrcName{std::errc::text_file_busy, "text_file_busy"},
    ErrcName{std::errc::timed_out, "timed_out"},
    ErrcName{std::errc::too_many_files_open_in_system, "too_many_files_open_in_system"},
    ErrcName{std::errc::too_many_files_open, "too_many_files_open"},
    ErrcName{std::errc::too_many_links, "too_many_links"},
    ErrcName{std::errc::too_many_symbolic_link_levels, "too_many_symbolic_link_levels"},
    ErrcName{std::errc::value_too_large, "value_too_large"},
    ErrcName{std::errc::wrong_protocol_type, "wrong_protocol_type"},
};

// Indexed by the numeric value of QFileDevice::FileError, so the order must follow that enum:
// OpenError is 5 and sits at index 5.
constexpr std::array fileErrorNames{
    "NoError",     "ReadError",     "WriteError",   "FatalError",       "ResourceError",
    "OpenError",   "AbortError",    "TimeOutError", "UnspecifiedError", "RemoveError",
    "RenameError", "PositionError", "ResizeError",  "PermissionsError", "CopyError",
};

// A file system failure. The log names it by its error code rather than by this type, which
// would say nothing about what went wrong.
struct FileFailure {
  std::string name;

  // Both categories are accepted because on POSIX systems their values are errno numbers, as those
  // of std::errc are. The fsync error in writeWav, for one, is built in the generic category.
  explicit FileFailure(std::error_code code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
      // The first match wins where two names share a number: on Linux EAGAIN equals EWOULDBLOCK,
      // so it is logged as operation_would_block, which stands earlier in the table than
      // resource_unavailable_try_again.
      for (const ErrcName &known : errcNames) {
        if (static_cast<int>(known.code) == code.value()) {
          name = std::string("std::errc::") + known.name;
          return;
        }
      }
    }
    // Reached for another category or a value the table lacks: 5000 in the generic category gives
    // "generic error 5000".
    name = std::string(code.category().name()) + " error " + std::to_string(code.value());
  }
  explicit FileFailure(QFileDevice::FileError error) {
    const auto index = static_cast<std::size_t>(error);
    name = std::string("QFileDevice::") + (index < fileErrorNames.size() ? fileErrorNames[index] : "FileError");
  }
};

// Rethrows to get at the stored exception's type, so `error` must not be null.
std::string failureName(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileFailure &failure) {
    return failure.name;
  } catch (...) {
    return state::failureTypeName(error);
  }
}

fs::path toPath(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString toQString(const fs::path &path) { return QFile::decodeName(path.c_str()); }

// Whether the file is one synth::wav wrote, whole: its header must be the one written for its
// length. A loop cut short (the data never reached the disk before a crash) fails this and is
// rendered again rather than played with a jump where it ends.
bool isWholeWav(const fs::path &path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const std::uintmax_t size = fs::file_size(path, error);
  // The order matters: a failed file_size returns the largest uintmax_t, and the subtractions are
  // unsigned, so a size below the header's would wrap. Samples take two bytes each, hence the even
  // remainder. The last test keeps size - 8, the length a RIFF header stores, within 32 bits.
  if (error || size <= static_cast<std::uintmax_t>(synth::wavHeaderSize) || (size - synth::wavHeaderSize) % 2 != 0 ||
      size - 8 > UINT32_MAX) {
    return false;
  }
  QFile file(toQString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A 50-byte file has 50 - 44 = 6 bytes of data, so it must start with the header for 3 samples.
  // The samples themselves are not checked.
  return file.read(synth::wavHeaderSize) == synth::wavHeader((size - synth::wavHeaderSize) / 2);
}

// Deletes the tune's older versions and the ".part" left by an interrupted write: every entry
// named tune + "-" but the current file. The dash keeps "valley" from matching valleyMorning's.
void removeStale(const fs::path &folder, const QString &tuneName) {
  const std::string prefix = QFile::encodeName(tuneName + "-").toStdString();
  const std::string current = QFile::encodeName(LoopFiles::fileName(tuneName)).toStdString();
  std::error_code error;
  // Collected first and deleted after the walk, since it is unspecified whether a live
  // directory_iterator notices entries removed under it.
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // For "valley" the prefix is "valley-": "valley-v0.wav" and "valley-v1.wav.part" go,
    // "valley-v1.wav" stays. A damaged current file is left for the rename in writeWav to replace.
    if (name.starts_with(prefix) && name != current) stale.push_back(entry->path());
  }
  // A failed open or increment also ends the loop, so this check tells a broken walk from a
  // finished one.
  if (error) throw FileFailure(error);
  for (const fs::path &path : stale) {
    if (fs::remove(path, error); error) throw FileFailure(error);
  }
}

// Writes the file as path + ".part" and renames it into place once its data is on the disk.
void writeWav(const fs::path &path, const QByteArray &wav) {
  fs::path part = path;
  part += ".part";
  QFile file(toQString(part));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw FileFailure(file.error());
  // A short write counts as a failure. The flush hands QFile's buffer to the system, and fsync
  // below can push out only what has got that far.
  if (file.write(wav) != wav.size() || !file.flush()) throw FileFailure(file.error());
  // Before the rename: otherwise a crash may keep the new name over data that never arrived.
  if (::fsync(file.handle()) != 0) throw FileFailure(std::error_code(errno, std::generic_category()));
  file.close();
  std::error_code error;
  // On POSIX a rename replaces an existing target in one step, so a reader of `path` finds the old
  // file or the new one, not a mix.
  fs::rename(part, path, error);
  if (error) throw FileFailure(error);
}

}  // namespace

// One pool thread named "music-render". A job's result comes back as a future settled on the
// thread that made the worker, through a queued call to its receiver: the promises stay on that
// thread, and a job carries only its own inputs.
class LoopFiles::Worker {
 public:
  Worker() { _pool.setMaxThreadCount(1); }
  // The pool goes first (it is declared last) and waits for a job in progress; a result still
  // queued then goes with the receiver, and its waiter sees BrokenPromise.
  ~Worker() = default;

  // Call it on the worker's own thread, since `_lastJob` and `_waiting` have no lock. The result
  // travels as std::any, so one map serves jobs of different result types.
  template <class T>
  state::Future<T> run(std::function<T()> job) {
    state::Promise<T> promise;
    const std::uint64_t id = ++_lastJob;
    _waiting.emplace(id, [promise](Result result) {
      if (result.error) {
        promise.reject(result.error);
      } else {
        promise.resolve(std::any_cast<T>(std::move(result.value)));
      }
    });
    // The thread is named in every job because the pool may retire an idle thread and start
    // another. Linux allows 15 characters; "music-render" has 12.
    _pool.start([this, id, job = std::move(job)] {
      ::pthread_setname_np(::pthread_self(), "music-render");
      Result result;
      try {
        result.value = job();
      } catch (...) {
        result.error = std::current_exception();
      }
      // With `_receiver` as the context, Qt runs the call on that object's thread and drops it if
      // the object is destroyed first, so the captured `this` is not used after the worker is
      // gone.
      QMetaObject::invokeMethod(
          &_receiver, [this, id, result = std::move(result)]() mutable { settle(id, std::move(result)); },
          Qt::QueuedConnection);
    });
    return promise.future();
  }

 private:
  // A null `error` means `value` holds what the job returned.
  struct Result {
    std::any value;
    std::exception_ptr error;
  };

  void settle(std::uint64_t id, Result result) {
    // Taken out of the map before it is called, so the waiter may start another job, as the write
    // after a render does. An unknown id is ignored.
    auto waiter = _waiting.extract(id);
    if (!waiter.empty()) waiter.mapped()(std::move(result));
  }

  QObject _receiver;
  std::map<std::uint64_t, std::function<void(Result)>> _waiting;
  std::uint64_t _lastJob = 0;
  QThreadPool _pool;
};

QString standardCacheDirectory() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

LoopFiles::LoopFiles(QString folder, CacheDirectory cacheDirectory)
    : _folder(std::move(folder)),
      _cacheDirectory(std::move(cacheDirectory)),
      _worker(std::make_unique<Worker>()),
      _pending(std::make_shared<Pending>()) {}

// Defined here because Worker is incomplete in the header, and unique_ptr needs the full type to
// delete it.
LoopFiles::~LoopFiles() = default;

QString LoopFiles::fileName(const QString &tuneName) {
  return tuneName + QStringLiteral("-v") + QString::number(version) + QStringLiteral(".wav");
}

// The checks run on the caller's turn, so a file already there, or a failure up to that point,
// gives a future that is settled on return. A tune that needs rendering settles on a later turn of
// the event loop.
state::Future<std::optional<QString>> LoopFiles::file(const QString &tuneName, std::function<QByteArray()> wav) {
  using Answer = std::optional<QString>;
  // Comes before any disk access: removeStale would otherwise delete the ".part" that this tune's
  // running job is writing.
  if (auto running = _pending->find(tuneName); running != _pending->end()) return running->second;

  // Weak, so that the callbacks below don't keep the map alive and can tell when the cache is
  // gone.
  const std::weak_ptr<Pending> pending = _pending;
  auto notMade = [folder = _folder, pending](const std::exception_ptr &error) {
    // A cache that is gone has nobody to tell.
    if (!pending.expired()) qDebug("%s not made: %s", qUtf8Printable(folder), failureName(error).c_str());
    return Answer();
  };

  fs::path path;
  try {
    const QString root = _cacheDirectory();
    // Without this check an empty root and the folder "world_music" would make "/world_music", at
    // the top of the file system.
    if (root.isEmpty()) throw FileFailure(std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path folder = toPath(root + QLatin1Char('/') + _folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw FileFailure(error);
    path = folder / toPath(fileName(tuneName));
    if (isWholeWav(path)) return state::Future<Answer>::ready(toQString(path));
    removeStale(folder, tuneName);
  } catch (...) {
    return state::Future<Answer>::ready(notMade(std::current_exception()));
  }

  // A plain pointer is enough: the continuation follows a render's result, which the worker's own
  // `settle` delivers.
  Worker *worker = _worker.get();
  // The write is a job of its own, which keeps disk work off the event loop's thread. The recover
  // stands last, so it catches a failed render, a failed write and the promise broken when the
  // worker is destroyed.
  auto made = worker->run<QByteArray>(std::move(wav))
                  .then([worker, path](const QByteArray &bytes) {
                    return worker->run<QString>([path, bytes] {
                      writeWav(path, bytes);
                      return toQString(path);
                    });
                  })
                  .then([](const QString &written) { return Answer(written); })
                  .recover(notMade);
  _pending->insert_or_assign(tuneName, made);
  // Registered before the caller's callbacks, so they already find the tune gone.
  made.onSettled([pending, tuneName](const auto &) {
    if (auto still = pending.lock()) still->erase(tuneName);
  });
  return made;
}

}  // namespace brimgorn
