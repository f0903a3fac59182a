#include "app/src/services/crash_reports.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <dlfcn.h>
#include <boost/stacktrace.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/src/services/ordered_json.h"
#include "app/src/state/unhandled.h"

namespace brimgorn {
namespace {

// Every read-trim-write of the log, and the switch's removal of it. Recursive, so a failure
// inside a record on its way to terminate cannot hang on its own thread.
std::recursive_mutex g_crashLogLock;
std::terminate_handler g_crashPreviousTerminate = nullptr;

// Whether the code at `address` is in the same binary as this file, so was built in the same
// build folder.
bool crashInOurBinary(const void *address) {
  Dl_info ours{};
  Dl_info theirs{};
  return dladdr(reinterpret_cast<const void *>(&crashInOurBinary), &ours) != 0 && dladdr(address, &theirs) != 0 &&
         ours.dli_fbase == theirs.dli_fbase;
}

// GB_CRASH_SOURCE_ROOT is the source tree, GB_CRASH_BUILD_ROOT the build folder, where the
// compiler runs and where include/<target>/ holds each target's links into the source tree (the
// paths its headers are compiled under). A relative path is relative to the folder the compiler
// ran in (ccache's base_dir makes them so), which only for our own binary is ours.
std::string crashPackagePath(std::string path, bool ourBinary) {
  constexpr std::string_view build = GB_CRASH_BUILD_ROOT "/";
  constexpr std::string_view includes = GB_CRASH_BUILD_ROOT "/include/";
  constexpr std::string_view sources = GB_CRASH_SOURCE_ROOT "/";
  if (!path.starts_with('/')) {
    if (!ourBinary) return path;
    path = std::filesystem::path(std::string(build) + path).lexically_normal().string();
  }
  if (path.starts_with(includes)) {
    const std::size_t target = path.find('/', includes.size());
    if (target != std::string::npos) return "package:" + path.substr(target + 1);
  }
  if (path.starts_with(sources)) return "package:" + path.substr(sources.size());
  return path;
}

[[noreturn]] void crashOnTerminate() {
  CrashReports::instance().record(std::current_exception(), CrashReports::currentTrace());
  if (g_crashPreviousTerminate != nullptr) g_crashPreviousTerminate();
  std::abort();
}

}  // namespace

QString CrashReport::toJson() const {
  const QJsonObject object{{QStringLiteral("type"), type},
                           {QStringLiteral("frames"), QJsonArray::fromStringList(frames)},
                           {QStringLiteral("at"), at}};
  return orderedJsonText(object, {"type", "frames", "at"});
}

CrashReports &CrashReports::instance() {
  static CrashReports reports;
  return reports;
}

CrashReports::CrashReports(Clock &clock) : _clock(clock) {}

void CrashReports::install() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    auto previous = std::make_shared<state::UnhandledHandler>();
    *previous = state::setUnhandledHandler([previous](const state::UnhandledFailure &failure) {
      instance().record(failure.error, failure.trace ? *failure.trace : currentTrace());
      if (*previous) (*previous)(failure);
    });
    g_crashPreviousTerminate = std::set_terminate(crashOnTerminate);
  });
}

void CrashReports::record(std::exception_ptr error, std::optional<std::string> trace) noexcept {
  if (!error) return;
  try {
    std::lock_guard lock(g_crashLogLock);
    if (!enabled()) return;
    QSettings settings;
    QStringList log = settings.value(QString::fromLatin1(kLogKey)).toStringList();
    log.append(scrub(error, trace).toJson());
    while (log.size() > kMaxReports) log.removeFirst();
    settings.setValue(QString::fromLatin1(kLogKey), log);
    settings.sync();
  } catch (...) {
    // A crash report must never become a second failure.
  }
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
    if (ownFrames && file.ends_with("/app/src/services/crash_reports.cpp")) continue;
    ownFrames = false;
    text += '#' + std::to_string(index++);
    if (!file.empty()) {
      text += " (" + crashPackagePath(file, crashInOurBinary(frame.address())) + ':' +
              std::to_string(frame.source_line()) + ')';
    }
    text += '\n';
  }
  return text;
}

}  // namespace brimgorn
