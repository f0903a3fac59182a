#include "app/src/services/crash_reports.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <dlfcn.h>
#include <boost/stacktrace.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/src/services/ordered_json.h"
#include "app/src/state/unhandled.h"

namespace brimgorn {
namespace {

// Every read-trim-write of the log, and the switch's removal of it. Recursive, so a failure
// inside a record on its way to terminate cannot hang on its own thread.
std::recursive_mutex g_crashLogLock;
// Set while this thread is in the terminate handler: a second terminate from inside it aborts.
thread_local bool t_crashTerminating = false;
// The log install() put in front of the handlers; set once, before they can run.
CrashReports *installedReports = nullptr;

// Whether the code at `address` is in the same binary as this file, so was built in the same
// build folder.
bool crashInOurBinary(const void *address) {
  Dl_info ours{};
  Dl_info theirs{};
  return dladdr(reinterpret_cast<const void *>(&crashInOurBinary), &ours) != 0 && dladdr(address, &theirs) != 0 &&
         ours.dli_fbase == theirs.dli_fbase;
}

}  // namespace

// The debug information names the source tree /gb-src and an outside build folder /gb-build
// (cmake/Gornbrim.cmake); a build folder inside the tree is GB_CRASH_BUILD_ROOT. ccache's base_dir
// makes paths relative to the build folder, so a path comes as "../app/…", or joined with the
// folder as "/gb-src/build/../app/…": each is normalised first. An object ccache kept from a
// worktree whose build folder has another name names that folder, so include/<target>/ is
// recognised one level below /gb-src whatever the folder is called.
std::string CrashReports::packagePath(const std::string &file, bool ourBinary) {
  constexpr std::string_view sources = "/gb-src/";
  constexpr std::string_view builds = "/gb-build/";
  constexpr std::string_view includes = "include/";
  std::filesystem::path path(file);
  if (path.is_relative()) {
    // Only our own binary was compiled in our build folder.
    if (!ourBinary) return file;
    path = std::filesystem::path(GB_CRASH_BUILD_ROOT) / path;
  }
  const std::string normal = path.lexically_normal().generic_string();
  const bool inBuild = normal.starts_with(builds);
  if (!inBuild && !normal.starts_with(sources)) return normal;
  const std::string_view rest = std::string_view(normal).substr(inBuild ? builds.size() : sources.size());
  // include/<target>/ sits at the top of the build folder: of /gb-build, or one level below
  // /gb-src (the tree itself has no include/ folder there).
  std::string_view below = rest;
  if (!inBuild) {
    const std::size_t slash = rest.find('/');
    below = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (below.starts_with(includes)) {
    const std::size_t target = below.find('/', includes.size());
    if (target != std::string_view::npos) return "package:" + std::string(below.substr(target + 1));
  }
  // Anything else of an outside build folder is generated, not ours by name.
  if (inBuild) return normal;
  return "package:" + std::string(rest);
}

namespace {

// Records `error` with the trace `traceOf` gives, taken only when the log is on and inside the
// guard, so that a log switched off costs no stack walk and a failing walk is swallowed too.
template <class TraceOf>
void crashRecordWith(const CrashReports &reports, const std::exception_ptr &error, TraceOf traceOf) noexcept {
  if (!error) return;
  try {
    std::lock_guard lock(g_crashLogLock);
    QSettings settings;
    if (!settings.value(QString::fromLatin1(CrashReports::kEnabledKey), false).toBool()) return;
    const std::optional<std::string> trace = traceOf();
    QStringList log = settings.value(QString::fromLatin1(CrashReports::kLogKey)).toStringList();
    log.append(reports.scrub(error, trace).toJson());
    while (log.size() > CrashReports::kMaxReports) log.removeFirst();
    settings.setValue(QString::fromLatin1(CrashReports::kLogKey), log);
    settings.sync();
  } catch (...) {
    // A crash report must never become a second failure.
  }
}

// After the record, the platform's own reporting of an uncaught exception, without libstdc++'s
// verbose handler, which would print the exception's message: the type only.
[[noreturn]] void crashOnTerminate() {
  if (!std::exchange(t_crashTerminating, true)) {
    const std::exception_ptr error = std::current_exception();
    crashRecordWith(*installedReports, error, [] { return std::optional(CrashReports::currentTrace()); });
    if (error) {
      std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n",
                   state::failureTypeName(error).c_str());
    } else {
      std::fputs("terminate called without an active exception\n", stderr);
    }
    std::fflush(stderr);
  }
  std::abort();
}

}  // namespace

QString CrashReport::toJson() const {
  const QJsonObject object{{QStringLiteral("type"), type},
                           {QStringLiteral("frames"), QJsonArray::fromStringList(frames)},
                           {QStringLiteral("at"), at}};
  return orderedJsonText(object, {"type", "frames", "at"});
}

CrashReports::CrashReports(Clock &clock) : _clock(clock) {}

void CrashReports::install(CrashReports &reports) {
  static std::once_flag installed;
  std::call_once(installed, [&reports] {
    installedReports = &reports;
    auto previous = std::make_shared<state::UnhandledHandler>();
    *previous = state::setUnhandledHandler([previous, &reports](const state::UnhandledFailure &failure) {
      // Without a trace of its own, the failure gets the stack of the reporting site, which
      // called the report point.
      crashRecordWith(reports, failure.error, [&failure] { return failure.trace ? failure.trace : currentTrace(); });
      if (*previous) (*previous)(failure);
    });
    std::set_terminate(crashOnTerminate);
  });
}

void CrashReports::record(std::exception_ptr error, std::optional<std::string> trace) noexcept {
  crashRecordWith(*this, error, [&trace] { return std::move(trace); });
}

CrashReport CrashReports::scrub(std::exception_ptr error, const std::optional<std::string> &trace) const {
  static const QRegularExpression location(QStringLiteral(R"(\(([^()]+\.(?:cpp|h)):(\d+)(?::(\d+))?\))"));
  CrashReport report;
  report.type = QString::fromStdString(state::failureTypeName(error));
  const QString text = trace ? QString::fromStdString(*trace) : QString();
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    if (report.frames.size() == kMaxFrames) break;
    const QRegularExpressionMatch found = location.match(line);
    if (!found.hasMatch()) continue;
    QString path = found.captured(1);
    if (!path.startsWith(QLatin1String("package:"))) path = path.section(QLatin1Char('/'), -1);
    QString frame = path + QLatin1Char(':') + found.captured(2);
    if (found.hasCaptured(3)) frame += QLatin1Char(':') + found.captured(3);
    report.frames.append(frame);
  }
  report.at = QDateTime::fromMSecsSinceEpoch(_clock.nowMs()).toUTC().toString(Qt::ISODateWithMs);
  return report;
}

bool CrashReports::enabled() const { return QSettings().value(QString::fromLatin1(kEnabledKey), false).toBool(); }

void CrashReports::setEnabled(bool on) {
  std::lock_guard lock(g_crashLogLock);
  QSettings settings;
  settings.setValue(QString::fromLatin1(kEnabledKey), on);
  if (!on) settings.remove(QString::fromLatin1(kLogKey));
}

QStringList CrashReports::reports() const {
  std::lock_guard lock(g_crashLogLock);
  return QSettings().value(QString::fromLatin1(kLogKey)).toStringList();
}

std::string CrashReports::currentTrace() {
  std::string text;
  bool ownFrames = true;
  int index = 0;
  for (const boost::stacktrace::frame &frame : boost::stacktrace::stacktrace()) {
    const std::string file = frame.source_file();
    const std::string path = file.empty() ? file : packagePath(file, crashInOurBinary(frame.address()));
    if (ownFrames && path == "package:app/src/services/crash_reports.cpp") continue;
    ownFrames = false;
    text += '#' + std::to_string(index++);
    if (!path.empty()) text += " (" + path + ':' + std::to_string(frame.source_line()) + ')';
    text += '\n';
  }
  return text;
}

}  // namespace brimgorn
