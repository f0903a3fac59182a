// What the process writes to standard output while a CapturedStdout lives: the core library's
// log goes there until init_app gives it the system log, so tests of the loaded library read its
// log lines here. One at a time; not for output written on other threads after text().
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace gornbrim::testing {

class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout &) = delete;
  CapturedStdout &operator=(const CapturedStdout &) = delete;

  // Gives standard output back and returns what was written meanwhile.
  std::string text();

 private:
  void restore();

  TempDir _dir;
  std::string _path = (_dir / "stdout").string();
  int _saved = -1;
};

}  // namespace gornbrim::testing
