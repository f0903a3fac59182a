/*
 * Starts a Node script as a child process and turns what it prints into exit codes, query rows or
 * commit numbers for tests. Both ways of running it share one spawn step, which hands back a
 * process id and the read end of a pipe. One-shot runs drain that pipe to its end and then reap
 * the child; queries travel there as a JSON file and come back as JSON text. The long-running
 * writer keeps the pipe open and takes one number per line, until a kill reaps it and the
 * remaining lines are drained.
 */
#include "core/storage/cipher/test_sqlcipher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace gornbrim::testing {
namespace {

namespace fs = std::filesystem;

std::filesystem::path tool() { return source_path("tools/sqlcipher-interop/sqlcipher.mjs"); }

// Starts the tool with its standard output on a pipe (returned) and its errors in `log`.
pid_t spawn_tool(const std::vector<std::string> &args, const fs::path &log, int &out) {
  std::vector<std::string> argv = {"node", tool().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> raw;
  // These pointers refer to the strings in `argv`, which must stay unchanged until the spawn
  // returns.
  for (auto &a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 loses that
  // flag and survives.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this end open, its reads would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  out = fds[0];
  return pid;
}

}  // namespace

std::optional<std::string> sqlcipher_missing() {
  if (fs::exists(source_path("tools/sqlcipher-interop/node_modules/@signalapp/sqlcipher/package.json")) &&
      on_path("node")) {
    return std::nullopt;
  }
  if (on_path("npm")) return "npm is installed but the SQLCipher package is not: run scripts/setup";
  return "npm is not installed, so the real SQLCipher 4 used as the oracle is missing";
}

ToolRun run_sqlcipher(const std::vector<std::string> &args, const fs::path &log) {
  ToolRun run;
  int out = -1;
  pid_t pid = spawn_tool(args, log, out);
  if (pid < 0) return run;
  char buffer[65536];
  // Reading to the end comes before the wait, since a child blocked on a full pipe would never
  // exit.
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
  close(out);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::string hex_of(const Key &key) {
  std::string text = key_text(key);
  // Drops the leading x' and the closing quote: 67 characters less 3 leaves the 64 digits.
  return text.substr(2, text.size() - 3);
}

std::vector<Rows> sqlcipher_rows(const fs::path &db, const Key &key, const std::vector<std::string> &sql,
                                 const fs::path &dir) {
  write_file(dir / "queries.json", nlohmann::json(sql).dump());
  ToolRun run = run_sqlcipher({"query", db.string(), hex_of(key), (dir / "queries.json").string()}, dir / "node.log");
  EXPECT_EQ(run.status, 0) << "SQLCipher failed; see " << dir / "node.log";
  std::vector<Rows> results;
  // EXPECT_EQ lets the function go on, so this return keeps output of a failed run from the
  // parser.
  if (run.status != 0) return results;
  for (const auto &query : nlohmann::json::parse(run.out)) {
    Rows rows;
    for (const auto &row : query) {
      std::vector<std::string> values;
      for (const auto &v : row) values.push_back(v.is_null() ? "NULL" : v.get<std::string>());
      rows.push_back(std::move(values));
    }
    results.push_back(std::move(rows));
  }
  return results;
}

SqlCipherWriter::SqlCipherWriter(const fs::path &db, const Key &key, const std::string &setup, const std::string &next,
                                 const std::string &transaction, const fs::path &dir) {
  const fs::path script = dir / "loop.json";
  write_file(script, nlohmann::json{{"setup", setup}, {"next", next}, {"transaction", transaction}}.dump());
  _pid = spawn_tool({"loop", db.string(), hex_of(key), script.string()}, dir / "writer.log", _out);
}

SqlCipherWriter::~SqlCipherWriter() {
  kill_now();
  if (_out >= 0) close(_out);
}

std::optional<int> SqlCipherWriter::next_commit() {
  for (;;) {
    // With "12\n13\n" pending, this call returns 12 and leaves "13\n" for the next, without
    // reading the pipe.
    if (auto end = _pending.find('\n'); end != std::string::npos) {
      _last = std::stoi(_pending.substr(0, end));
      _pending.erase(0, end + 1);
      return _last;
    }
    char buffer[256];
    ssize_t n = _out >= 0 ? read(_out, buffer, sizeof buffer) : 0;
    if (n <= 0) return std::nullopt;
    _pending.append(buffer, static_cast<std::size_t>(n));
  }
}

bool SqlCipherWriter::kill_now() {
  if (_pid <= 0) return false;
  bool running = kill(_pid, SIGKILL) == 0;
  int status = 0;
  waitpid(_pid, &status, 0);
  // Signalling a child that has exited but is not yet reaped also succeeds, so the wait status
  // decides.
  running = running && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  _pid = -1;
  // Reports written before the kill are still in the pipe; draining them brings `_last` up to
  // date.
  while (next_commit()) {
  }
  return running;
}

}  // namespace gornbrim::testing
