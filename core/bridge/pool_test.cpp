#include "core/bridge/pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bridge/log.h"

namespace gornbrim::bridge {
namespace {

using namespace std::chrono_literals;

// Lets tasks wait until `n` of them are running at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(std::size_t n) : _n(n) {}
  // False when the others did not come within the wait.
  bool arrive() {
    std::unique_lock lock(_mutex);
    ++_arrived;
    _changed.notify_all();
    return _changed.wait_for(lock, 10s, [&] { return _arrived >= _n; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::size_t _n;
  std::size_t _arrived = 0;
};

// Collects results from tasks and lets the test wait for a count.
class Results {
 public:
  void add(int value) {
    std::lock_guard lock(_mutex);
    _values.push_back(value);
    _changed.notify_all();
  }
  std::vector<int> wait_for(std::size_t n) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, 10s, [&] { return _values.size() >= n; });
    return _values;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<int> _values;
};

std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  return names;
}

class WorkerPoolTest : public ::testing::Test {
 protected:
  // Threads that end report it; these tests end some on purpose.
  void SetUp() override {
    set_log_sink([](LogLevel, std::string_view) {});
  }
  void TearDown() override { set_log_sink(nullptr); }
};

TEST_F(WorkerPoolTest, OneWorkerRunsTasksInTheOrderTheyWereQueued) {
  Results results;
  WorkerPool pool(1, "gb-fifo-");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pool.submit([&results, i] { results.add(i); }));
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(results.wait_for(50), expected);
}

TEST_F(WorkerPoolTest, EveryWorkerRunsATaskAtTheSameTime) {
  constexpr std::size_t size = 4;
  Rendezvous all(size);
  Results met;
  WorkerPool pool(size, "gb-meet-");
  for (std::size_t i = 0; i < size; ++i) pool.submit([&] { met.add(all.arrive() ? 1 : 0); });
  EXPECT_EQ(met.wait_for(size), std::vector<int>(size, 1));
}

TEST_F(WorkerPoolTest, AThreadEndedByAnExceptionIsReplacedAndThePoolKeepsItsSize) {
  constexpr std::size_t size = 3;
  WorkerPool pool(size, "gb-replace-");
  for (int i = 0; i < 5; ++i) {
    pool.submit([] { throw std::runtime_error("worker failure"); });
  }
  // These leave the queue after the failing ones and need `size` live threads at once, so
  // every thread that failed has been replaced by the time they meet.
  Rendezvous all(size);
  Results met;
  for (std::size_t i = 0; i < size; ++i) pool.submit([&] { met.add(all.arrive() ? 1 : 0); });
  EXPECT_EQ(met.wait_for(size), std::vector<int>(size, 1));
  EXPECT_EQ(pool.replaced(), 5u);
}

TEST_F(WorkerPoolTest, ThreadNamesFitLinuxsFifteenCharacters) {
  Rendezvous all(12 + 1 + 1);
  WorkerPool pool(12, "gb-worker-");
  WorkerPool long_named(1, "gb-a-very-long-prefix-");
  for (int i = 0; i < 12; ++i) pool.submit([&] { all.arrive(); });
  long_named.submit([&] { all.arrive(); });
  ASSERT_TRUE(all.arrive());  // every worker has started and named itself
  std::set<std::string> names = thread_names();
  EXPECT_TRUE(names.contains("gb-worker-0"));
  EXPECT_TRUE(names.contains("gb-worker-11"));
  EXPECT_TRUE(names.contains("gb-a-very-long-"));
}

TEST_F(WorkerPoolTest, AClosedPoolRefusesTasksButRunsTheQueuedOnes) {
  Results results;
  Rendezvous gate(2);
  {
    WorkerPool pool(1, "gb-close-");
    pool.submit([&] { gate.arrive(); });  // keeps the worker busy while the next ones queue
    for (int i = 0; i < 3; ++i) pool.submit([&results, i] { results.add(i); });
    pool.close();
    EXPECT_FALSE(pool.submit([&results] { results.add(99); }));
    gate.arrive();
  }  // the destructor waits for the queue to drain
  EXPECT_EQ(results.wait_for(3), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace gornbrim::bridge
