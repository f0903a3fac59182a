// The core's log, collected: while a LogLines lives, every line the core logs (through the
// bridge's sink, on any thread) is kept here instead of going to the process's output. For tests
// that look for what must never be logged. One at a time; the sink goes back to standard output
// when it is destroyed.
#pragma once

#include <string>
#include <vector>

namespace gornbrim::testing {

class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines &) = delete;
  LogLines &operator=(const LogLines &) = delete;

  // The lines logged so far, in order.
  std::vector<std::string> lines() const;
};

}  // namespace gornbrim::testing
