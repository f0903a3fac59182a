// Local time in a test: the process's TZ set to a POSIX rule or a zone file for the life of the
// object, then put back. Not thread-safe: the environment and tzset() are process-wide.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace brimgorn::testing {

class ScopedLocalZone {
 public:
  // `tz` as TZ takes it: a rule ("NYC5NYD,M3.2.0,M11.1.0") or ":" and a zone file's path.
  explicit ScopedLocalZone(const std::string &tz) {
    if (const char *old = std::getenv("TZ")) _old = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~ScopedLocalZone() {
    if (_old) {
      ::setenv("TZ", _old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedLocalZone(const ScopedLocalZone &) = delete;
  ScopedLocalZone &operator=(const ScopedLocalZone &) = delete;

 private:
  std::optional<std::string> _old;
};

}  // namespace brimgorn::testing
