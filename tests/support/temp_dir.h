// Test helpers for files: a private temporary folder removed with its contents at scope end,
// and the path of committed test data.
#pragma once

#include <filesystem>
#include <string_view>

namespace gornbrim::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return _path; }
  std::filesystem::path operator/(std::string_view name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

// A path below the source tree, for data files committed beside the tests.
std::filesystem::path source_path(std::string_view relative);

}  // namespace gornbrim::testing
