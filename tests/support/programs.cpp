/*
 * Looks a program up by trying each PATH entry in turn for a file this process may execute.
 */
#include "tests/support/programs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace gornbrim::testing {

bool on_path(std::string_view program) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // With `<=` an empty last entry is tried too: "/bin:" gives "/bin", then "".
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace gornbrim::testing
