// Where the bridge's diagnostics go: a sink installed once the process has its log (the system
// log after init_app), standard output before that. Thread-safe.
#pragma once

#include <string_view>

namespace gornbrim::bridge {

enum class LogLevel { error, warn, info, debug, trace };

using LogSink = void (*)(LogLevel level, std::string_view text);

// nullptr goes back to standard output.
void set_log_sink(LogSink sink);
void log(LogLevel level, std::string_view text);

}  // namespace gornbrim::bridge
