// The opt-in crash log. Once installed it sits in front of the interface layer's report point
// for failures nobody handles (app/src/state/unhandled.h) and of the terminate handler; while
// the user has it switched on, each such failure becomes a report that holds no user text (the
// error's demangled type, never its message; bare source locations; the time) kept in
// preferences, the newest 20 only. Nothing leaves the device.
//
// A record is stored (and the preferences written to disk) before record() returns, so a report
// made on the way to an abort survives it. Records are serialised by one lock, so two that
// overlap both land. record() never throws. Any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>

#include "app/src/core/clock.h"

namespace brimgorn {

// One report, before it is written as a line of JSON.
struct CrashReport {
  QString type;
  QStringList frames;  // "file:line" or "file:line:column", at most 30
  QString at;          // ISO 8601 in UTC with milliseconds and "Z"

  // {"type":…,"frames":[…],"at":…} on one line, keys in that order.
  QString toJson() const;
};

class CrashReports {
 public:
  static constexpr char kEnabledKey[] = "gornbrim.crash_reports";
  static constexpr char kLogKey[] = "gornbrim.crash_log";
  static constexpr int kMaxReports = 20;
  static constexpr int kMaxFrames = 30;

  explicit CrashReports(Clock &clock = Clock::system());
  CrashReports(const CrashReports &) = delete;
  CrashReports &operator=(const CrashReports &) = delete;

  // Puts the record of `reports` in front of the report point's handler (which it then calls)
  // and sets the terminate handler: record, then one line on standard error naming the thrown
  // type (libstdc++'s own handler would print the message), then abort. Only the first call does
  // anything; `reports` must live until the process ends. The handlers are plain functions with
  // no context, so the installed log is the one process-wide pointer the services keep.
  static void install(CrashReports &reports);

  // Appends the report of `error` and `trace` (none: no frames) to the log when the log is on;
  // drops the oldest beyond 20. A null error records nothing.
  void record(std::exception_ptr error, std::optional<std::string> trace = std::nullopt) noexcept;
  // Reads the locations "(path:line)" or "(path:line:column)" of .cpp and .h files out of the
  // trace's lines, in order, at most 30: a "package:" path stays whole, any other is cut to its
  // file name.
  CrashReport scrub(std::exception_ptr error, const std::optional<std::string> &trace) const;

  bool enabled() const;
  // Switching off also deletes every stored report.
  void setEnabled(bool on);
  // The stored reports, oldest first.
  QStringList reports() const;

  // The calling thread's stack as trace text, one line per frame "#n (path:line)" or "#n" when
  // the frame has no location, leaving out the crash log's own frames on top. Paths as
  // packagePath gives them.
  static std::string currentTrace();
  // A frame's file as the debug information names it, with our files written "package:" and
  // their path from the top of the source tree (a build folder's include/<target>/ links
  // dropped), so a report keeps where in our code it was and nothing of the machine's folders
  // or of where the tree was built. A relative path is taken as relative to the build folder only
  // when `ourBinary`. Any other path comes back normalised.
  static std::string packagePath(const std::string &file, bool ourBinary);

 private:
  Clock &_clock;
};

}  // namespace brimgorn
