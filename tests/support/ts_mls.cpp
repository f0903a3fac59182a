/*
 * Runs a node child process that exchanges one JSON object a line over two pipes, and turns bytes
 * into hex and back for those messages. The constructor starts the child and keeps the parent's
 * pipe ends; ask() writes a request line, then reads until a whole answer line is buffered, so one
 * request is finished before the next begins. A failed start, write, read or parse comes back as
 * an object with an "error" member, which failure() joins with the log of the child's standard
 * error. The destructor ends the input and reaps the child.
 */
#include "tests/support/ts_mls.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/programs.h"

extern char **environ;

namespace gornbrim::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Generous: node starts and runs ts-mls's JavaScript crypto on a loaded 2-core machine.
constexpr auto answer_timeout = std::chrono::seconds(120);

}  // namespace

std::optional<std::string> ts_mls_missing() {
  if (fs::exists(source_path("tools/mls-interop/node_modules/ts-mls/package.json")) && on_path("node")) {
    return std::nullopt;
  }
  if (on_path("npm")) return "npm is installed but the ts-mls package is not: run scripts/setup";
  return "npm is not installed, so ts-mls, the independent MLS implementation used as the oracle, is missing";
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> unhex(const std::string &text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

// The log's path is built from _dir, which the class declares before _log, so the directory is
// made first.
TsMls::TsMls() : _log((_dir / "ts-mls.log").string()) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that died shows as a failed write, not a killed test
  int in[2], out[2];
  // O_CLOEXEC keeps these four descriptors out of the child; the copies dup2 makes on its standard
  // input and output stay open. Without it the child would hold the write end of its own input and
  // not see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  std::string node = "node", script = source_path("tools/mls-interop/mls.mjs").string();
  char *argv[] = {node.data(), script.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, _log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::posix_spawnp(&_pid, "node", &actions, nullptr, argv, environ) != 0) _pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  _to = in[1];
  _from = out[0];
}

TsMls::~TsMls() {
  ::close(_to);  // end of input: the script's loop ends and node exits
  ::close(_from);
  if (_pid <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // WNOHANG gives 0 while the child still runs, so it has up to 30 seconds to exit before it is
  // killed.
  while (::waitpid(_pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

json TsMls::ask(const json &request) {
  if (_pid <= 0) return {{"error", "node could not be started"}};
  std::string line = request.dump() + "\n";
  // A pipe may take part of a long line, so the loop goes on from the first unsent byte.
  for (std::size_t sent = 0; sent < line.size();) {
    ssize_t n = ::write(_to, line.data() + sent, line.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {{"error", "ts-mls stopped reading its requests"}};
    sent += static_cast<std::size_t>(n);
  }
  auto deadline = std::chrono::steady_clock::now() + answer_timeout;
  std::size_t end;
  while ((end = _buffer.find('\n')) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {{"error", "no answer from ts-mls in time to " + request.value("op", "")}};
    pollfd p{_from, POLLIN, 0};
    // A poll that times out gives 0 and loops back, where the deadline check makes the error.
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(_from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {{"error", "ts-mls exited"}};
    _buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::string answer = _buffer.substr(0, end);
  // Bytes after the newline stay buffered for the next call.
  _buffer.erase(0, end + 1);
  json parsed = json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {{"error", "not a JSON answer: " + answer}};
  return parsed;
}

std::string TsMls::failure(const json &answer) const {
  std::ifstream file(_log);
  std::stringstream log;
  log << file.rdbuf();
  return answer.value("error", "") + "\nts-mls's standard error:\n" + log.str();
}

}  // namespace gornbrim::testing
