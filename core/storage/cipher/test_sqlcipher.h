// The real SQLCipher 4 of tools/sqlcipher-interop (set up by scripts/setup), driven from tests:
// scripts and queries run to the end, and a writer that commits until it is killed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/cipher/test_db.h"

namespace gornbrim::testing {

// Why the real SQLCipher cannot run here, or nothing when it can.
std::optional<std::string> sqlcipher_missing();

struct ToolRun {
  int status = -1;  // the exit code; -1 when it did not exit by itself
  std::string out;
};
// Runs `node sqlcipher.mjs <args>` to the end; its error output goes to `log`.
ToolRun run_sqlcipher(const std::vector<std::string> &args, const std::filesystem::path &log);

// The 64 hex digits of `key`, as the tool takes it.
std::string hex_of(const Key &key);

// Each query's rows on the real SQLCipher, in the shape of `query` (NULL as "NULL"), files in
// `dir`. A failure of the tool fails the test and gives nothing.
std::vector<Rows> sqlcipher_rows(const std::filesystem::path &db, const Key &key, const std::vector<std::string> &sql,
                                 const std::filesystem::path &dir);

// The tool's `loop`: a real SQLCipher committing `transaction` ("$n" replaced by the number)
// after `setup`, from the number that `next` answers on, until it is killed.
class SqlCipherWriter {
 public:
  SqlCipherWriter(const std::filesystem::path &db, const Key &key, const std::string &setup, const std::string &next,
                  const std::string &transaction, const std::filesystem::path &dir);
  ~SqlCipherWriter();  // kills it, if still running
  SqlCipherWriter(const SqlCipherWriter &) = delete;
  SqlCipherWriter &operator=(const SqlCipherWriter &) = delete;

  bool started() const { return _pid > 0; }
  // Waits for its next reported commit; nothing when it ended without one.
  std::optional<int> next_commit();
  // Kills it with SIGKILL; true when it was still running then. Later reports are read too.
  bool kill_now();
  // The last commit it reported, 0 before the first.
  int last_reported() const { return _last; }

 private:
  pid_t _pid = -1;
  int _out = -1;
  std::string _pending;
  int _last = 0;
};

}  // namespace gornbrim::testing
