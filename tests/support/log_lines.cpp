/*
 * Collects log lines through a free function given to the bridge as its sink, so the lines sit in
 * file-wide state under one mutex.
 */
#include "tests/support/log_lines.h"

#include <mutex>
#include <string_view>

#include "core/bridge/log.h"

namespace gornbrim::testing {
namespace {

std::mutex lines_mutex;
std::vector<std::string> collected;  // guarded by lines_mutex

void collect(bridge::LogLevel, std::string_view text) {
  std::lock_guard lock(lines_mutex);
  collected.emplace_back(text);
}

}  // namespace

LogLines::LogLines() {
  {
    // Emptied before the sink goes in, so a line logged from then on is kept.
    std::lock_guard lock(lines_mutex);
    collected.clear();
  }
  bridge::set_log_sink(&collect);
}

LogLines::~LogLines() { bridge::set_log_sink(nullptr); }

std::vector<std::string> LogLines::lines() const {
  std::lock_guard lock(lines_mutex);
  return collected;
}

}  // namespace gornbrim::testing
