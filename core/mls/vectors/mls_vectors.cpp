// mls_vectors FILE…: checks core/mls against published test vector files and prints, per file,
// how many entries passed, failed and were skipped (other cipher suites), with each failure's
// first difference. Exits non-zero on any failure, an unreadable file, or a kind it does not
// know.
#include <cstdio>

#include "core/mls/vectors/check.h"

int main(int argc, char **argv) {
  using gornbrim::mls::vectors::check_file;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE…\n", argv[0]);
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    auto report = check_file(argv[i]);
    if (!report.error.empty()) {
      std::printf("%s: %s\n", report.file.c_str(), report.error.c_str());
    } else {
      std::printf("%s (%s): %d passed, %d failed, %d skipped\n", report.file.c_str(), report.kind.c_str(),
                  report.passed, report.failed, report.skipped);
    }
    for (const auto &failure : report.failures) std::printf("  %s\n", failure.c_str());
    ok = ok && report.ok();
  }
  return ok ? 0 : 1;
}
