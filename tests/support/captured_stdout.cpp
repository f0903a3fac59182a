/*
 * Points descriptor 1 at a file, so writes that bypass stdio are caught too; text() and the
 * destructor both end in restore(), which acts only once.
 */
#include "tests/support/captured_stdout.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace gornbrim::testing {

CapturedStdout::CapturedStdout() {
  // Flushed first, or text buffered before the capture would land in the file.
  std::fflush(stdout);
  _saved = dup(1);
  std::FILE *file = std::fopen(_path.c_str(), "w");
  dup2(fileno(file), 1);
  std::fclose(file);
}

CapturedStdout::~CapturedStdout() { restore(); }

std::string CapturedStdout::text() {
  restore();
  std::ifstream in(_path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void CapturedStdout::restore() {
  if (_saved < 0) return;
  std::fflush(stdout);
  dup2(_saved, 1);
  close(_saved);
  _saved = -1;
}

}  // namespace gornbrim::testing
