/*
 * Tests of Observable: which listeners hear a change, and what happens when a listener acts on the
 * observable or on its own registration during a call.
 */
#include "app/src/state/observable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brimgorn::state {
namespace {

TEST(Observable, TellsListenersOfChangesOnlyUntilTheirListeningIsDropped) {
  Observable<int> counter(0);
  std::vector<int> first;
  std::vector<int> second;
  Listening a = counter.listen([&](const int &v) { first.push_back(v); });
  Listening b = counter.listen([&](const int &v) { second.push_back(v); });
  counter.set(1);
  counter.set(1);  // unchanged: nobody hears
  b.reset();
  counter.set(2);
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
  EXPECT_EQ(second, std::vector<int>{1});
  EXPECT_EQ(counter.value(), 2);
}

// set(1) reaches the first listener, which records 1 and drops itself; then echo sets 2 from
// inside the call. Neither 2 nor the later 3 is recorded.
TEST(Observable, AListenerMayDropItselfOrSetAgainWhileItRuns) {
  Observable<std::optional<int>> value;
  Listening self;
  std::vector<std::optional<int>> seen;
  self = value.listen([&](const std::optional<int> &v) {
    seen.push_back(v);
    self.reset();
  });
  Listening echo = value.listen([&](const std::optional<int> &v) {
    if (v == 1) value.set(2);
  });
  value.set(1);
  value.set(3);
  EXPECT_EQ(seen, std::vector<std::optional<int>>{1});
  EXPECT_EQ(value.value(), 3);
}

}  // namespace
}  // namespace brimgorn::state
