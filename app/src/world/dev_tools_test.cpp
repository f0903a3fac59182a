// The pretend day and the world's clocks.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/src/state/container.h"
#include "app/src/world/dev_tools.h"

namespace brimgorn {
namespace {

// The 750 ms of the clock must be gone from the result, while 14:05:09 is kept under the new date.
TEST(PretendNow, TakesTheDayAndTheWholeSecondsOfNow) {
  const dates::Now now = [] { return QDateTime(QDate(2024, 5, 6), QTime(14, 5, 9, 750)); };
  const QDateTime pretended = pretendNow("2025-01-29", now);
  EXPECT_EQ(pretended.date(), QDate(2025, 1, 29));
  EXPECT_EQ(pretended.time(), QTime(14, 5, 9));
}

// Leaves the answer to the test: pretend records the day asked for and returns a future that
// settles only when the test resolves or fails `answer`.
class ScriptedDevTools final : public DevToolsBackend {
 public:
  state::Promise<void> answer;
  std::optional<QString> asked;
  state::Future<void> jumpToMistForest() override { return answer.future(); }
  state::Future<QString> openNextGate() override { return state::Future<QString>::ready("two"); }
  state::Future<QList<bridge::PretendPresetDto>> presets() override {
    return state::Future<QList<bridge::PretendPresetDto>>::ready({});
  }
  state::Future<void> pretend(const std::optional<QString> &day, bool) override {
    asked = day;
    return answer.future();
  }
};

// Runs the same request twice, once accepted and once refused, each with its own container so that
// no day carries over.
TEST(PretendDay, ChangesOnlyOnceTheCoreTookItAndMovesTheWorldsClock) {
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    auto tools = std::make_shared<ScriptedDevTools>();
    state::Container container(
        {devToolsBackendProvider.overrideWithValue(std::static_pointer_cast<DevToolsBackend>(tools)),
         dates::clockProvider.overrideWithValue(
             dates::Now([] { return QDateTime(QDate(2024, 5, 6), QTime(9, 30, 1)); }))});
    EXPECT_EQ(container.read(pretendDayProvider), std::nullopt);
    auto set = container.notifier(pretendDayProvider)->set(QString("2025-01-29"), false);
    // The request reaches the backend within the call to set, before any answer exists.
    EXPECT_EQ(tools->asked, QString("2025-01-29"));
    EXPECT_EQ(container.read(pretendDayProvider), std::nullopt);  // not before the answer
    if (accepted) {
      tools->answer.resolve();
    } else {
      tools->answer.fail(std::runtime_error("developer tools are off"));
    }
    // A refusal has to reach the caller of set as an error, not only leave the day unchanged.
    EXPECT_EQ(set.hasError(), !accepted);
    // Flushed first, so the reads below see the state after the answer.
    container.flush();
    EXPECT_EQ(container.read(pretendDayProvider), accepted ? std::optional<QString>("2025-01-29") : std::nullopt);
    EXPECT_EQ(container.read(morningClockProvider)().date(), accepted ? QDate(2025, 1, 29) : QDate(2024, 5, 6));
    // The current day stays on the container's clock even when the pretend day was accepted; only
    // the morning clock moves.
    EXPECT_EQ(container.read(currentDayProvider), "2024-05-06");
  }
}

}  // namespace
}  // namespace brimgorn
