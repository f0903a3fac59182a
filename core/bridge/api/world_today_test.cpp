// Today's figures, the world switch, the spring tide and the light-gain previews through the
// testing library, its clock fixed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_calls_fixture.h"

namespace gornbrim::testing {
namespace {

using bridge::FocusGainDto;
using bridge::TodayDto;

class WorldToday : public WorldCalls {
 protected:
  // A failed call is reported here and gives default figures, so no value is read from an error
  // and the test continues.
  TodayDto figures(std::vector<std::string> simulated = {}) {
    auto got = core().call<fn::world_today>({.simulated = std::move(simulated)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : TodayDto{};
  }
  Reply<std::uint32_t> task_gain(const std::string &id, std::vector<std::string> simulated = {}) {
    return core().call<fn::world_light_gain>({.task_id = id, .simulated = std::move(simulated)});
  }
  Reply<FocusGainDto> focus_gain(const std::string &id, std::string date, std::uint32_t minutes) {
    return core().call<fn::world_focus_finish_gain>(
        {.task_id = id, .date = std::move(date), .minutes = minutes, .simulated = {}});
  }
  std::string subtask(const std::string &list, const std::string &parent) {
    return core()
        .call<fn::create_task>({.list_id = list,
                                .parent_id = parent,
                                .title = "Step",
                                .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
        .value()
        .id;
  }
};

// A plain task is worth 2 light. This one, with its lantern on today, gives 6 and lifts both
// limits by 6: taper_from goes from 6 to 12 and cap from 9 to 15.
TEST_F(WorldToday, TodaysFiguresCountTheLanternItsStepsAndTheSimulatedDays) {
  EXPECT_EQ(figures(), (TodayDto{.light = 0, .taper_from = 6, .cap = 9, .tasks = 0}));
  const std::string list = new_list();
  const TaskDto lit = task(list, "Lit", {.lantern = today});
  complete(lit.id);
  // Done and lit today: one task, six light.
  EXPECT_EQ(figures(), (TodayDto{.light = 6, .taper_from = 12, .cap = 15, .tasks = 1}));
  // A finished step adds 2 light and raises both limits by 2, but it is not counted as a task.
  complete(subtask(list, lit.id));
  EXPECT_EQ(figures(), (TodayDto{.light = 8, .taper_from = 14, .cap = 17, .tasks = 1}));
  // Simulated days are added to the stored completion: one for today makes 1 + 1 = 2 tasks, two
  // make 3, and 2026-03-09 leaves the count at 1.
  EXPECT_EQ(figures({today}).tasks, 2u);
  EXPECT_EQ(figures({"2026-03-09"}).tasks, 1u);
  EXPECT_EQ(figures({today, today}).tasks, 3u);
  EXPECT_EQ(core().call<fn::world_today>({.simulated = {today, "2026-13-01"}}).error(), invalid("malformed date"));
}

// Nothing is completed here, so the figures come from the simulated list alone. Repeated dates are
// not merged, and unlike a lit task they leave taper_from at 6 and cap at 9.
TEST_F(WorldToday, OnlyTodaysSimulatedDaysCountAndEachCountsOnce) {
  EXPECT_EQ(figures({today}), (TodayDto{.light = 2, .taper_from = 6, .cap = 9, .tasks = 1}));
  EXPECT_EQ(figures({"2026-03-11"}), (TodayDto{.light = 0, .taper_from = 6, .cap = 9, .tasks = 0}));
  EXPECT_EQ(figures({today, today}), (TodayDto{.light = 4, .taper_from = 6, .cap = 9, .tasks = 2}));
}

TEST_F(WorldToday, TheSwitchCreatesTheWorldRecordWithAFreshSeed) {
  const auto world = [] { return core().call<fn::get_world>({.simulated = {}, .region = {}}).value(); };
  EXPECT_EQ(world().seed, 0);
  EXPECT_TRUE(world().enabled);
  ASSERT_TRUE(core().call<fn::world_set_enabled>({.enabled = false}).ok());
  EXPECT_NE(world().seed, 0);
  EXPECT_FALSE(world().enabled);
  // Kept to show that switching on again changes the flag and does not draw a new seed.
  const std::int64_t seed = world().seed;
  ASSERT_TRUE(core().call<fn::world_set_enabled>({.enabled = true}).ok());
  EXPECT_TRUE(world().enabled);
  EXPECT_EQ(world().seed, seed);
}

// Lunar month 2 of 2026 begins on 2026-03-19 (its new moon), month 3 on 2026-04-17.
TEST_F(WorldToday, TheSpringTideHoldsAroundTheNewAndTheFullMoon) {
  struct Case {
    const char *day;
    bool low;
  };
  // Low water still holds on 2026-03-23, four days after the new moon, and is over on the 24th. It
  // is still absent on 2026-04-12 and back on the 13th, four days before the next new moon. The
  // window around the full moon ends with 2026-04-07.
  for (const Case &c : {Case{"2026-03-19", true},
                        {"2026-03-23", true},
                        {"2026-03-24", false},
                        {"2026-03-29", false},
                        {"2026-04-02", true},
                        {"2026-04-07", true},
                        {"2026-04-08", false},
                        {"2026-04-12", false},
                        {"2026-04-13", true},
                        {"2026-04-17", true}}) {
    SCOPED_TRACE(c.day);
    at_noon(c.day);
    EXPECT_EQ(core().call<fn::world_low_water>().value(), c.low);
  }
}

TEST_F(WorldToday, ADoneTaskGainsWhatMovingItsCompletionToNowChanges) {
  const std::string list = new_list();
  const std::string open_one = task(list, "Open").id;
  EXPECT_EQ(task_gain(open_one).value(), 2u);
  const std::string done = task(list, "Done yesterday").id;
  complete_on(done, "2026-03-09");
  // Yesterday it was the seventh task and gave nothing; today it is the first.
  const std::vector<std::string> six_yesterday(6, "2026-03-09");
  // Six tasks at 2 each would make 12, past the cap of 9, so a seventh adds nothing that day. The
  // gain is today's rise less yesterday's loss: 2 - 0 = 2.
  EXPECT_EQ(task_gain(done, six_yesterday).value(), 2u);
  // Today is full already: moving it loses yesterday's 2 and adds nothing.
  const std::vector<std::string> six_today(6, today);
  // The difference would be 0 - 2 = -2, but the gain is unsigned and stops at 0.
  EXPECT_EQ(task_gain(done, six_today).value(), 0u);
}

TEST_F(WorldToday, ARepeatingTaskWithNothingToStepPastCannotRepeat) {
  const std::string list = new_list();
  const std::string daily = task(list, "Daily", {.due = on("2026-03-09"), .rrule = "FREQ=DAILY"}).id;
  EXPECT_EQ(task_gain(daily).value(), 2u);
  rewrite(daily, [](Task &t) { t.due.reset(); });
  EXPECT_EQ(task_gain(daily).error(), invalid("cannot repeat"));
  // COUNT=2 from 2026-03-08 covers the 8th and the 9th. The first completion steps to the 9th and
  // the second uses up the rule, so no date is left.
  const std::string ended = task(list, "Twice", {.due = on("2026-03-08"), .rrule = "FREQ=DAILY;COUNT=2"}).id;
  complete(ended);
  complete(ended);
  EXPECT_EQ(task_gain(ended).error(), invalid("cannot repeat"));
  EXPECT_EQ(focus_gain(ended, today, 25).error(), invalid("cannot repeat"));
}

TEST_F(WorldToday, TheFocusPreviewSplitsSessionTaskAndBonus) {
  const std::string id = task(new_list(), "Write").id;
  // 2 units of focus; the task's 2 and the day's second kind; the focused task's 2 and a third kind.
  EXPECT_EQ(focus_gain(id, today, 25).value(), (FocusGainDto{.session = 2, .task = 3, .bonus = 3}));
  // With 0 minutes there is no session to date, so the text is not rejected and only the task's
  // own 2 remains. With 25 minutes the same text is an error.
  EXPECT_EQ(focus_gain(id, "not a date", 0).value(), (FocusGainDto{.session = 0, .task = 2, .bonus = 0}));
  EXPECT_EQ(focus_gain(id, "not a date", 25).error(), invalid("malformed date"));
  struct Case {
    std::uint32_t minutes;
    std::uint32_t session;
  };
  // Ten minutes make one unit: 9 give 0, 10 give 1, and the 25 above gave 2. Units stop at 4. The
  // last case exceeds the signed 32-bit maximum of 2'147'483'647, so a conversion to int would
  // turn it negative.
  for (const Case &c : {Case{9, 0}, {10, 1}, {180, 4}, {200, 4}, {4'000'000'000u, 4}}) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(focus_gain(id, today, c.minutes).value().session, c.session);
  }
}

TEST_F(WorldToday, AHabitPreviewAcceptsAnyWellFormedIdAndNoOtherText) {
  auto gain = [](std::string id, std::string date) {
    return core().call<fn::world_habit_light_gain>(
        {.habit_id = std::move(id), .date = std::move(date), .simulated = {}});
  };
  // The id belongs to no habit and still gains 2: its form is checked but the habit is not looked
  // up, unlike the task previews, which answer not found.
  EXPECT_EQ(gain(unknown_id, today).value(), 2u);
  EXPECT_EQ(gain("habit", today).error(), invalid("malformed id"));
  EXPECT_EQ(gain(unknown_id, "2026-02-30").error(), invalid("malformed date"));
}

TEST_F(WorldToday, APreviewOfNoTaskIsNotFoundAndABadIdIsMalformed) {
  const FfiError missing = FfiError::of(ErrorCode::notFound, "task not found");
  EXPECT_EQ(task_gain(unknown_id).error(), missing);
  EXPECT_EQ(focus_gain(unknown_id, today, 25).error(), missing);
  EXPECT_EQ(task_gain("task").error(), invalid("malformed id"));
  EXPECT_EQ(focus_gain("task", today, 25).error(), invalid("malformed id"));
}

TEST_F(WorldToday, APreviewWritesNothing) {
  const std::string id = task(new_list(), "Write").id;
  ASSERT_TRUE(task_gain(id).ok());
  ASSERT_TRUE(focus_gain(id, today, 25).ok());
  EXPECT_FALSE(core().call<fn::get_task>({.task_id = id}).value().done);
  EXPECT_EQ(core().call<fn::focus_minutes_for_task>({.task_id = id}).value(), 0u);
  // Seed 0 shows that the previews did not create the world record either.
  EXPECT_EQ(core().call<fn::get_world>({.simulated = {}, .region = {}}).value().seed, 0);
}

}  // namespace
}  // namespace gornbrim::testing
