/*
 * Checks futures by settling promises by hand and reading the outcome straight after, as callbacks
 * run inside the settling call. The cases go from a single future, through chains of then and
 * recover and dropped promises, to whenAll. Errors are compared by message, which shows that the
 * original exception is passed along rather than replaced.
 */
#include "app/src/state/future.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace brimgorn::state {
namespace {

// An exception_ptr can be read only by rethrowing it. The pointer must not be null, and an
// exception not derived from std::exception leaves this function.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return e.what();
  }
}

TEST(Future, SettlesOnceAndRunsCallbacksInOrder) {
  Promise<int> promise;
  Future<int> future = promise.future();
  std::vector<std::string> seen;
  future.onSettled([&](const Future<int> &f) { seen.push_back("a" + std::to_string(f.get())); });
  future.onSettled([&](const Future<int> &f) { seen.push_back("b" + std::to_string(f.get())); });
  EXPECT_FALSE(future.isSettled());
  EXPECT_THROW(future.get(), std::logic_error);

  // Runs the first two callbacks before it returns. The two calls after it give false and leave 7
  // in place.
  EXPECT_TRUE(promise.resolve(7));
  EXPECT_FALSE(promise.resolve(8));
  EXPECT_FALSE(promise.fail(std::runtime_error("late")));
  // A callback added after settling runs at once.
  future.onSettled([&](const Future<int> &f) { seen.push_back("c" + std::to_string(f.get())); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a7", "b7", "c7"}));
  EXPECT_EQ(future.get(), 7);
}

TEST(Future, ThenMapsChainsAndPassesErrorsOn) {
  Promise<int> source;
  Promise<std::string> inner;
  bool skipped = true;
  // Traced with 5: the first step gives 10, the second returns a future that is still pending, so
  // the chain waits there; "done" then becomes "done!". The int settles the source, yet chained
  // stays open until inner settles.
  auto chained = source.future()
                     .then([](int v) { return v * 2; })
                     .then([&](int v) {
                       EXPECT_EQ(v, 10);
                       return inner.future();
                     })
                     .then([](const std::string &s) { return s + "!"; });
  source.resolve(5);
  EXPECT_FALSE(chained.isSettled());
  inner.resolve("done");
  EXPECT_EQ(chained.get(), "done!");

  Promise<int> failing;
  // The lambda would clear skipped, so the flag staying true proves that then() never called it.
  auto failed = failing.future().then([&](int) {
    skipped = false;
    return 1;
  });
  failing.fail(std::runtime_error("boom"));
  EXPECT_TRUE(skipped);
  EXPECT_EQ(messageOf(failed.error()), "boom");

  // An exception thrown inside then() becomes the error; recover() turns it back into a value.
  auto thrown = Future<int>::ready(1).then([](int) -> int { throw std::runtime_error("inside"); });
  EXPECT_EQ(messageOf(thrown.error()), "inside");
  EXPECT_EQ(thrown.recover([](std::exception_ptr) { return 42; }).get(), 42);
}

TEST(Future, VoidFuturesChainLikeOthers) {
  Promise<void> promise;
  int calls = 0;
  // The first lambda returns nothing, so the next is called with no argument; calls goes from 1 to
  // 2, and that 2 is the result.
  auto next = promise.future().then([&] { ++calls; }).then([&] { return ++calls; });
  promise.resolve();
  EXPECT_EQ(next.get(), 2);
  EXPECT_EQ(calls, 2);
}

TEST(Future, DroppedPromiseFailsItsFuture) {
  std::optional<Future<int>> future;
  {
    // Leaving the block drops the only Promise on the source state. Its future fails, and then()
    // passes the error on to the future kept outside.
    Promise<int> promise;
    future = promise.future().then([](int v) { return v; });
  }
  ASSERT_TRUE(future->hasError());
  EXPECT_THROW(future->get(), BrokenPromise);
}

TEST(WhenAll, KeepsInputOrderAndFailsOnTheFirstError) {
  Promise<int> a, b, c;
  // The type is spelled out because a braced list cannot deduce it.
  auto all = whenAll<int>({a.future(), b.future(), c.future()});
  // Settled in the order c, a, b: each value goes to its input's slot and the missing count falls
  // 3, 2, 1, 0, so the result is still 1, 2, 3.
  c.resolve(3);
  a.resolve(1);
  EXPECT_FALSE(all.isSettled());
  b.resolve(2);
  EXPECT_EQ(all.get(), (std::vector<int>{1, 2, 3}));

  Promise<int> d, e, f;
  auto failing = whenAll<int>({d.future(), e.future(), f.future()});
  // Fails the whole while d and f are still pending.
  e.fail(std::runtime_error("second list"));
  EXPECT_EQ(messageOf(failing.error()), "second list");
  d.fail(std::runtime_error("first list"));  // later failures change nothing
  EXPECT_EQ(messageOf(failing.error()), "second list");

  // With no input, no callback would ever complete the result, so whenAll gives a ready empty
  // vector.
  EXPECT_TRUE(whenAll<int>({}).get().empty());
}

}  // namespace
}  // namespace brimgorn::state
