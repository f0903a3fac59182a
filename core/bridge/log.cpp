/*
 * Passes each diagnostic to the installed sink, or prints it to standard output while there is
 * none.
 */
#include "core/bridge/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

namespace gornbrim::bridge {
namespace {

std::atomic<LogSink> current_sink{nullptr};

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "LOG";
}

}  // namespace

void set_log_sink(LogSink sink) { current_sink.store(sink, std::memory_order_release); }

void log(LogLevel level, std::string_view text) {
  // Loaded once into a local, so a concurrent set_log_sink(nullptr) cannot clear the pointer
  // between the test and the call.
  if (LogSink sink = current_sink.load(std::memory_order_acquire)) {
    sink(level, text);
    return;
  }
  fmt::print(stdout, "gornbrim {}: {}\n", level_name(level), text);
  // Output to a pipe or file is buffered, and a crash would lose the line.
  std::fflush(stdout);
}

}  // namespace gornbrim::bridge
