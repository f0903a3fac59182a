/*
 * Makes and removes a uniquely named temporary folder, and resolves paths against the source tree.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace gornbrim::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gornbrim-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern must be a writable buffer that outlives the copy
  // into _path.
  char *made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::filesystem::filesystem_error("mkdtemp failed", std::error_code(errno, std::generic_category()));
  _path = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

std::filesystem::path source_path(std::string_view relative) {
  return std::filesystem::path(GB_SOURCE_DIR) / relative;
}

}  // namespace gornbrim::testing
