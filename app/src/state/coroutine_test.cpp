/*
 * Three small coroutines drive these tests: one adds two awaited ints and logs its progress, one
 * waits on a void future, one turns an int into text or throws. The tests settle a Promise by hand
 * and check the outcome right after, with no event loop, because the body resumes inside resolve,
 * fail or the promise's destructor.
 */
#include "app/src/state/coroutine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace brimgorn::state {
namespace {

// The futures are taken by value and live in the coroutine's frame; trace is a plain pointer, so
// the vector must outlive the last resume.
Future<int> sum(Future<int> a, Future<int> b, std::vector<std::string> *trace) {
  trace->push_back("start");
  const int first = co_await a;
  trace->push_back("first " + std::to_string(first));
  const int second = co_await b;
  co_return first + second;
}

Future<void> waitFor(Future<void> f, bool *after) {
  co_await f;
  *after = true;
}

Future<std::string> failing(Future<int> f) {
  const int value = co_await f;
  if (value < 0) throw std::runtime_error("negative");
  co_return std::to_string(value);
}

TEST(Coroutine, ResumesWhenEachAwaitedFutureSettles) {
  Promise<int> a;
  Promise<int> b;
  std::vector<std::string> trace;
  Future<int> total = sum(a.future(), b.future(), &trace);
  // The body ran up to its first wait on a pending future.
  EXPECT_EQ(trace, std::vector<std::string>{"start"});
  EXPECT_FALSE(total.isSettled());
  a.resolve(2);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "first 2"}));
  b.resolve(40);
  EXPECT_EQ(total.get(), 42);

  // Settled futures are taken without suspending.
  Future<int> ready = sum(Future<int>::ready(1), Future<int>::ready(2), &trace);
  EXPECT_EQ(ready.get(), 3);
}

TEST(Coroutine, ErrorsOfAwaitedFuturesAndOfTheBodyFailTheResult) {
  Promise<int> source;
  Future<std::string> text = failing(source.future());
  source.fail(std::logic_error("refused"));
  EXPECT_THROW(text.get(), std::logic_error);

  EXPECT_THROW(failing(Future<int>::ready(-1)).get(), std::runtime_error);
  EXPECT_EQ(failing(Future<int>::ready(5)).get(), "5");

  // A dropped promise reaches the coroutine as BrokenPromise instead of leaving it waiting.
  Future<std::string> broken = [] {
    Promise<int> dropped;
    // The body suspends on the pending future; dropped is destroyed as the lambda returns, which
    // resumes the body with the error before broken is read.
    return failing(dropped.future());
  }();
  EXPECT_THROW(broken.get(), BrokenPromise);
}

TEST(Coroutine, VoidCoroutinesWaitAndComplete) {
  Promise<void> gate;
  bool after = false;
  Future<void> done = waitFor(gate.future(), &after);
  EXPECT_FALSE(after);
  gate.resolve();
  EXPECT_TRUE(after);
  EXPECT_TRUE(done.hasValue());
}

}  // namespace
}  // namespace brimgorn::state
