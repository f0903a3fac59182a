// ts-mls, an independent MLS implementation (tools/mls-interop, set up by scripts/setup), run as
// a child for interop tests: `node mls.mjs` answers one JSON request a line (mls.mjs lists them).
// Bytes travel as lowercase hex; secrets never pass on its command line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gornbrim::testing {

// Why ts-mls cannot run here, or nothing when it can (for GB_SKIP_WITHOUT).
std::optional<std::string> ts_mls_missing();

std::string lower_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> unhex(const std::string &text);

// The child, its standard error kept in a file to show when something fails.
class TsMls {
 public:
  TsMls();
  ~TsMls();
  TsMls(const TsMls &) = delete;
  TsMls &operator=(const TsMls &) = delete;

  // The answer, or {"error": ...} when the request failed or the child gave no answer in time.
  nlohmann::json ask(const nlohmann::json &request);
  // What to show when an answer is an error: the error and ts-mls's standard error.
  std::string failure(const nlohmann::json &answer) const;

 private:
  TempDir _dir;
  std::string _log;
  pid_t _pid = -1;
  int _to = -1, _from = -1;
  std::string _buffer;
};

}  // namespace gornbrim::testing

// Asks and fails the running test (showing ts-mls's standard error) when the answer is an error.
#define GB_ASK(peer, answer, ...)                                  \
  nlohmann::json answer = (peer).ask(nlohmann::json(__VA_ARGS__)); \
  ASSERT_FALSE(answer.contains("error")) << (peer).failure(answer)
