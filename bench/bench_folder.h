// A private temporary folder for a benchmark program's files, removed when the program ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace gornbrim::bench {

inline const std::filesystem::path &folder() {
  static struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "gornbrim-bench-XXXXXX").string();
      path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
  } folder;
  return folder.path;
}

}  // namespace gornbrim::bench
