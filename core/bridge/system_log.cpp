/*
 * Maps the core's log levels to syslog priorities and writes each record with syslog(3).
 */
#include "core/bridge/system_log.h"

#include <syslog.h>

namespace gornbrim::bridge {
namespace {

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return LOG_ERR;
    case LogLevel::warn:
      return LOG_WARNING;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::debug:
    // Syslog has no priority below debug, so trace shares it.
    case LogLevel::trace:
      return LOG_DEBUG;
  }
  // Reached only by a value outside the enumeration.
  return LOG_NOTICE;
}

}  // namespace

void open_system_log() { openlog(system_log_name, LOG_PID, LOG_USER); }

void system_log(LogLevel level, std::string_view text) {
  // The precision bounds the read, since a string_view need not end in a zero byte. Passing the
  // text as an argument keeps its percent signs from being read as formats.
  syslog(priority(level), "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace gornbrim::bridge
