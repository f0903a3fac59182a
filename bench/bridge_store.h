// The core library as the benchmarks of bridge calls drive it: the shipped library, a call that
// must answer, and a store of task_store_shape.h opened in the bridge.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench/task_store_shape.h"
#include "bridge_core/functions.h"
#include "tests/support/bridge_harness.h"

namespace gornbrim::bench {

using gornbrim::testing::CoreLibrary;
namespace fn = gornbrim::bridge::fn;

inline CoreLibrary &core() { return CoreLibrary::shipped(); }

// The reply's value; a failure ends the program.
template <typename Reply>
const auto &must_reply(const Reply &reply, const char *what) {
  if (!reply.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, reply.describe().c_str());
    std::abort();
  }
  return reply.value();
}

// The bridge's store holds a copy of the built store of that size, so two stores never write one
// file. Copying closes the built store and opens it again: a pointer kept to it goes stale.
inline void open_in_bridge(std::int64_t tasks) {
  static std::map<std::int64_t, std::filesystem::path> copies;
  static std::int64_t open_size = 0;
  if (open_size == tasks) return;
  std::filesystem::path &copy = copies[tasks];
  if (copy.empty()) {
    Built &b = built(tasks);
    b.store.reset();  // the last connection checkpoints the file
    copy = b.path.parent_path() / ("bridge-" + b.path.filename().string());
    std::filesystem::copy_file(b.path, copy);
    b.store = std::make_unique<Store>(open_store(b.path));
  }
  must_reply(
      core().call<fn::open_store>(
          {.path = copy.string(), .key = bridge::SecretBytes(std::vector<std::uint8_t>(32, key_fill)), .zone = "UTC"}),
      "bridge open");
  open_size = tasks;
}

}  // namespace gornbrim::bench
