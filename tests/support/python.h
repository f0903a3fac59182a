// Scripts of the source tree run with Debian's Python (/usr/bin/python3, with the python3-*
// packages scripts/setup installs), for expectations made at test time from the machine's own
// data or read back by an independent parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::testing {

// What the script (a path below the source tree) printed on standard output; none when it could
// not start or did not exit with 0. Its standard error goes to the test's.
std::optional<std::string> python_output(std::string_view script, const std::vector<std::string> &args = {});

}  // namespace gornbrim::testing
