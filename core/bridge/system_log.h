// The system log as the sink of the core's log records: syslog(3) under the fixed name
// "gornbrim", which journald receives where it runs and any syslog daemon elsewhere. Every level
// is passed on; the log's own configuration decides what it keeps. Without a daemon listening
// the records are dropped quietly. Thread-safe.
#pragma once

#include <string_view>

#include "core/bridge/log.h"

namespace gornbrim::bridge {

inline constexpr const char *system_log_name = "gornbrim";

// Opens the log under system_log_name; once is enough.
void open_system_log();
// A LogSink (log.h).
void system_log(LogLevel level, std::string_view text);

}  // namespace gornbrim::bridge
