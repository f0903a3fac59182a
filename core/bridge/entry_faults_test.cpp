// Failures around calls, through the library built with the call hook: functions that throw,
// workers that die, runtimes that detach, and what init_app changes for the rest of the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bridge_core/functions.h"
#include "core/bridge/dispatch.h"
#include "core/bridge/panic.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::testing {
namespace {

using namespace std::chrono_literals;
namespace fn = bridge::fn;

CoreLibrary &core() { return CoreLibrary::instrumented(); }

const std::size_t workers = static_cast<std::size_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));

// A fallible asynchronous function without arguments: whatever it answers, an error or a value,
// it was served.
template <class T>
bool served(const Reply<T> &reply) {
  return reply.action() == Action::value || reply.action() == Action::error;
}

// Waits up to `wait` for a condition that other threads make true.
template <class F>
bool eventually(F &&condition, std::chrono::milliseconds wait = reply_wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds one call on every worker at once and lets them go; false when fewer workers took one.
bool every_worker_takes_a_call() {
  Gate gate;
  std::vector<Port> ports;
  for (std::size_t i = 0; i < workers; ++i) {
    ports.push_back(core().open_port());
    ports.back().hold_call(gate);
    core().send<fn::get_lists>(ports.back());
  }
  bool all = gate.wait_for_arrivals(workers);
  gate.open();
  for (Port &port : ports) {
    if (!served(port.next_reply<std::vector<bridge::ListDto>>())) return false;
  }
  return all;
}

// What the process writes to standard output meanwhile (the core's log before init_app).
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    _saved = dup(1);
    std::FILE *file = std::fopen(_path.c_str(), "w");
    dup2(fileno(file), 1);
    std::fclose(file);
  }
  ~CapturedStdout() { restore(); }
  std::string text() {
    restore();
    std::ifstream in(_path);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  void restore() {
    if (_saved < 0) return;
    std::fflush(stdout);
    dup2(_saved, 1);
    close(_saved);
    _saved = -1;
  }
  TempDir _dir;
  std::string _path = (_dir / "stdout").string();
  int _saved = -1;
};

TEST(WorkerPool, HasOneNamedThreadPerOnlineProcessor) {
  ASSERT_TRUE(every_worker_takes_a_call());
  EXPECT_EQ(threads_named(bridge::worker_name_prefix), workers);
}

TEST(WorkerPool, AFunctionThatThrowsGetsExactlyOnePanicReplyAndLaterCallsAreServed) {
  Port port = core().open_port();
  port.fail_call("the function broke");
  core().send<fn::get_lists>(port);
  EXPECT_EQ(port.next_reply<void>().panic(), "the function broke");
  ASSERT_TRUE(port.wait_finished());
  EXPECT_EQ(port.pending(), 0u) << "one reply per call";

  EXPECT_TRUE(served(core().call<fn::get_lists>()));
  EXPECT_TRUE(every_worker_takes_a_call());
  EXPECT_EQ(threads_named(bridge::worker_name_prefix), workers);
}

TEST(WorkerPool, AWorkerThatCannotEvenPostItsPanicIsReplaced) {
  // The post function fails for the reply and again for the panic reply: the worker ends.
  Port port = core().open_port();
  port.set_mode(PostMode::fail);
  core().send<fn::get_lists>(port);

  // The thread that ended is gone and a new one holds its slot.
  EXPECT_TRUE(every_worker_takes_a_call());
  EXPECT_TRUE(eventually([] { return threads_named(bridge::worker_name_prefix) == workers; }));
  port.set_mode(PostMode::accept);
  EXPECT_EQ(port.pending(), 0u) << "the call never got a reply";
}

TEST(Runtimes, RepliesVanishQuietlyOnceTheLastRuntimeHasShutDown) {
  GbShutdownCallback second = core().entry().core_create_shutdown_callback();
  core().shut_down();
  EXPECT_TRUE(served(core().call<fn::get_lists>())) << "another runtime is still attached";

  CapturedStdout out;
  second(nullptr);
  Port port = core().open_port();
  core().send<fn::get_lists>(port);
  ASSERT_TRUE(port.wait_finished()) << "the call still runs to its end";
  EXPECT_EQ(port.pending(), 0u);
  EXPECT_EQ(out.text(), "") << "no warning";

  core().attach();
  EXPECT_TRUE(served(core().call<fn::get_lists>())) << "a runtime that attaches again gets replies";
}

// init_app changes the process for good, so each case runs in a fresh child process.
class InitApp : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { unsetenv(bridge::backtrace_variable); }
};

// A child's checks: a line on standard error for each that fails; the exit code counts them.
class ChildChecks {
 public:
  void operator()(bool ok, const std::string &what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++_failures;
    }
  }
  int failures() const { return _failures; }

 private:
  int _failures = 0;
};

std::string panic_of_one_byte_too_many() {
  return decode_reply<std::string>(core().dispatch_sync(fn::ping, Bytes{0}), false).panic();
}

int backtraces_and_system_log() {
  ChildChecks check;
  check(core().call<fn::init_app>().ok(), "init_app answers");
  const char *value = std::getenv(bridge::backtrace_variable);
  check(value != nullptr && std::string(value) == "1", "the switch is set to 1");

  // A panic raised in the core now carries the stack where it was raised.
  std::string text = panic_of_one_byte_too_many();
  check(text.starts_with("assertion `left == right` failed\n  left: 1\n right: 0\nstack backtrace:\n"),
        "the backtrace follows the text: " + text);
  check(text.find("gornbrim::bridge::") != std::string::npos, "frames are named: " + text);

  // A reply nobody takes is logged, no longer on standard output.
  CapturedStdout out;
  Port port = core().open_port();
  port.set_mode(PostMode::refuse);
  core().send<fn::get_lists>(port);
  check(port.wait_finished(), "the call ends");
  check(out.text().empty(), "nothing on standard output");
  return check.failures();
}

int switch_left_alone() {
  ChildChecks check;
  check(core().call<fn::init_app>().ok(), "init_app answers");
  check(std::string(std::getenv(bridge::backtrace_variable)) == "0", "the switch is left at 0");
  std::string text = panic_of_one_byte_too_many();
  check(text == "assertion `left == right` failed\n  left: 1\n right: 0", "no backtrace: " + text);
  return check.failures();
}

TEST_F(InitApp, TurnsBacktracesOnAndSendsTheLogToTheSystemLog) {
  unsetenv(bridge::backtrace_variable);
  EXPECT_EXIT(std::_Exit(backtraces_and_system_log()), ::testing::ExitedWithCode(0), "");
}

TEST_F(InitApp, LeavesABacktraceSwitchThatIsAlreadySetAlone) {
  setenv(bridge::backtrace_variable, "0", 1);
  EXPECT_EXIT(std::_Exit(switch_left_alone()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gornbrim::testing
