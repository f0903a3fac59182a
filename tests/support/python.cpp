/*
 * Runs a script with its standard output on a pipe, reads the pipe to its end and only then
 * collects the exit status.
 */
#include "tests/support/python.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/temp_dir.h"

extern char **environ;

namespace gornbrim::testing {

std::optional<std::string> python_output(std::string_view script, const std::vector<std::string> &args) {
  std::vector<std::string> words{"/usr/bin/python3", "-B", source_path(script).string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // These pointers go into the strings of `words`, which must not change or go away before the
  // spawn.
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both ends out of the child, apart from the copy made as its standard
  // output.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // With the parent's write end closed, read returns 0 once the child's copy is closed too.
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    while (true) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  // Waiting before reading could hang: a child that fills the pipe blocks until someone reads.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace gornbrim::testing
