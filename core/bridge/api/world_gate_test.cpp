// Gates through the testing library, its clock fixed: the three states, the candidates and their
// names, the gate test, opening (also two openings at once), and the regions this build does
// not know.
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_calls_fixture.h"

namespace gornbrim::testing {
namespace {

using bridge::GateCandidateDto;
using bridge::GateDenyDto;
using bridge::GateDto;
using bridge::UnknownRegionsDto;

// Sends the gate calls to the testing library and compares whole replies. Milestones are made and
// finished through bridge calls, while the gate tile is revealed by a direct store write, so no
// light has to be earned first. In these tests a gate goes from hidden to revealed to open and
// stays open. The check call answers with the reason for a refusal, and the opening call reports
// the same reason as an invalid error, whose text this helper rebuilds for comparison.
FfiError cannot_open(GateDenyDto why) { return invalid("cannot open gate: " + std::string(bridge::name(why))); }

class WorldGate : public WorldCalls {
 protected:
  // With no region given the answer is about region "one", even after its gate is open.
  GateDto gate(std::optional<std::string> region = {}) {
    auto got = core().call<fn::world_gate>({.region = std::move(region)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : GateDto{};
  }
  std::vector<GateCandidateDto> candidates() { return core().call<fn::world_gate_candidates>({.region = {}}).value(); }
  // The reply has two layers: an error when the id or region itself is refused, and otherwise an
  // optional reason. An empty optional means that the task may open the gate.
  Reply<std::optional<GateDenyDto>> check(const std::string &id) {
    return core().call<fn::world_check_gate>({.task_id = id, .region = {}});
  }
  Reply<GateDto> open_gate(const std::string &id, std::optional<std::string> region = {}) {
    return core().call<fn::world_open_gate>({.task_id = id, .region = std::move(region)});
  }
  // A milestone task done at noon of `day`.
  std::string milestone(const std::string &list, std::string title, const std::string &day) {
    const std::string id = task(list, std::move(title), {.milestone = true}).id;
    complete_on(id, day);
    return id;
  }
  // (6, 2) is the gate tile of region "one"; revealing it is all that takes the gate from hidden
  // to waiting.
  void reveal_gate() {
    prepare([](Store &s) {
      const std::vector<Tile> gate_tile = {{6, 2}};
      written_ok(store::world_reveal(s, "one", gate_tile));
    });
  }
};

TEST_F(WorldGate, AGateIsHiddenThenWaitingThenOpen) {
  const std::string list = new_list();
  const std::string first = milestone(list, "Ship the book", "2026-03-08");
  EXPECT_EQ(
      gate(),
      (GateDto{
          .region_id = "one", .revealed = false, .open = false, .name = {}, .opened_on = {}, .next_region = "two"}));
  // A finished milestone already exists, yet nothing is offered and the check gives NotRevealed: a
  // hidden gate has no candidates.
  EXPECT_EQ(candidates(), std::vector<GateCandidateDto>{});
  EXPECT_EQ(check(first).value(), GateDenyDto::NotRevealed);
  EXPECT_EQ(open_gate(first).error(), cannot_open(GateDenyDto::NotRevealed));

  reveal_gate();
  EXPECT_EQ(
      gate(),
      (GateDto{
          .region_id = "one", .revealed = true, .open = false, .name = {}, .opened_on = {}, .next_region = "two"}));
  EXPECT_EQ(check(first).value(), std::nullopt);
  const GateDto opened = open_gate(first).value();
  // opened_on is the day of the opening, not 8 March, when the milestone was finished.
  EXPECT_EQ(opened, (GateDto{.region_id = "one",
                             .revealed = true,
                             .open = true,
                             .name = "Ship the book",
                             .opened_on = today,
                             .next_region = "two"}));
  EXPECT_EQ(gate("one"), opened);
  EXPECT_EQ(candidates(), std::vector<GateCandidateDto>{});
  EXPECT_EQ(check(first).value(), GateDenyDto::Opened);
  // A fresh milestone that would otherwise qualify is refused as well, and the gate keeps its
  // first name and day.
  const std::string second = milestone(list, "Run the race", today);
  EXPECT_EQ(open_gate(second).error(), cannot_open(GateDenyDto::Opened));
  EXPECT_EQ(gate(), opened);
}

TEST_F(WorldGate, OnlyFinishedMilestonesMayOpenItNewestFirst) {
  reveal_gate();
  const std::string list = new_list();
  const std::string older = milestone(list, "Older", "2026-03-08");
  const std::string plain = task(list, "Plain").id;
  complete(plain);
  const std::string open_one = task(list, "Not done", {.milestone = true}).id;
  const std::string newer = milestone(list, "Newer", "2026-03-09");
  // Ordered by the day of finishing, 9 March before 8 March, not by the order in which the tasks
  // were made.
  EXPECT_EQ(candidates(), (std::vector<GateCandidateDto>{{newer, "Newer"}, {older, "Older"}}));
  // Each of the two tasks misses just one condition: `plain` is done but no milestone, `open_one`
  // is a milestone but not done.
  EXPECT_EQ(check(plain).value(), GateDenyDto::NotMilestone);
  EXPECT_EQ(check(open_one).value(), GateDenyDto::NotDone);
  EXPECT_EQ(open_gate(plain).error(), cannot_open(GateDenyDto::NotMilestone));
  EXPECT_EQ(open_gate(open_one).error(), cannot_open(GateDenyDto::NotDone));
  EXPECT_EQ(check(unknown_id).error(), FfiError::of(ErrorCode::notFound, "task not found"));
  EXPECT_EQ(open_gate(unknown_id).error(), FfiError::of(ErrorCode::notFound, "task not found"));
  // An id that cannot be read is invalid, whereas a well-formed id of no task is notFound.
  EXPECT_EQ(check("gate").error(), invalid("malformed id"));
  EXPECT_FALSE(gate().open);
}

TEST_F(WorldGate, TheGatesNameIsTheTitlesWordsAtMostSixtyCharacters) {
  reveal_gate();
  const std::string list = new_list();
  const std::string eighty(80, 'a');
  const std::string long_one = milestone(list, eighty, "2026-03-07");
  const std::string spaced = milestone(list, "x", "2026-03-08");
  // The raw title is set on the task after it was made. Each run of spaces, tabs and newlines
  // becomes one space and the ends are trimmed, which leaves "Climb the hill".
  rewrite(spaced, [](Task &t) { t.title = "  Climb\tthe   hill \n"; });
  const std::string blank = milestone(list, "x", "2026-03-09");
  // Control characters count as no text, so no word is left. The task is dropped from the
  // candidates although it was finished last, and opening with it is refused.
  rewrite(blank, [](Task &t) { t.title = " \x01\t\x7f "; });
  EXPECT_EQ(candidates(),
            (std::vector<GateCandidateDto>{{spaced, "Climb the hill"}, {long_one, eighty.substr(0, 60)}}));
  EXPECT_EQ(open_gate(blank).error(), invalid("task has no title"));
  EXPECT_FALSE(gate().open);
  EXPECT_EQ(open_gate(long_one).value().name, eighty.substr(0, 60));
}

TEST_F(WorldGate, EachRegionNamesTheNextAndAnUnknownOneIsRefused) {
  // Region four is split in two: "three" leads to "four_a", that to "four_b", and only then comes
  // "five", which has no next region.
  const std::vector<std::pair<std::string, std::optional<std::string>>> chain = {
      {"one", "two"}, {"two", "three"}, {"three", "four_a"}, {"four_a", "four_b"}, {"four_b", "five"}, {"five", {}}};
  for (const auto &[region, next] : chain) {
    SCOPED_TRACE(region);
    EXPECT_EQ(gate(region).region_id, region);
    EXPECT_EQ(gate(region).next_region, next);
  }
  // "One" shows that region ids are matched by case.
  for (const char *bad : {"One", "six"}) {
    SCOPED_TRACE(bad);
    const FfiError unknown = invalid("unknown region");
    EXPECT_EQ(core().call<fn::world_gate>({.region = bad}).error(), unknown);
    EXPECT_EQ(core().call<fn::world_gate_candidates>({.region = bad}).error(), unknown);
    // The task id is unknown too, which alone would give notFound. Getting the region's error
    // shows that the region is judged first.
    EXPECT_EQ(core().call<fn::world_check_gate>({.task_id = unknown_id, .region = bad}).error(), unknown);
    EXPECT_EQ(open_gate(unknown_id, bad).error(), unknown);
  }
}

TEST_F(WorldGate, UnknownRegionsAreListedAndOnlyTheirTilesMakeTheBalanceUncertain) {
  const auto unknown = [] { return core().call<fn::world_unknown_regions>().value(); };
  EXPECT_EQ(unknown(), (UnknownRegionsDto{.region_ids = {}, .balance_uncertain = false}));
  // A find in an unknown region lists that region but leaves the balance certain; the find in
  // "one" shows that known regions are not listed.
  prepare([](Store &s) {
    written_ok(store::world_find(s, "seven", "shell"));
    written_ok(store::world_find(s, "one", "glowcap"));
  });
  EXPECT_EQ(unknown(), (UnknownRegionsDto{.region_ids = {"seven"}, .balance_uncertain = false}));
  prepare([](Store &s) {
    // A revealed tile costs light, so one in an unknown region makes the balance uncertain.
    // "eight" is listed before "seven" although it was written later.
    const std::vector<Tile> tiles = {{1, 1}};
    written_ok(store::world_reveal(s, "eight", tiles));
  });
  EXPECT_EQ(unknown(), (UnknownRegionsDto{.region_ids = {"eight", "seven"}, .balance_uncertain = true}));
}

// The opening held between its check and its write finds the gate open when it writes.
TEST_F(WorldGate, OfTwoOpeningsAtOnceTheFirstToWriteKeepsTheNameAndTheDay) {
  reveal_gate();
  const std::string list = new_list();
  const std::string held_task = milestone(list, "Held", "2026-03-08");
  const std::string first_task = milestone(list, "First", "2026-03-09");
  Gate gate_hold;
  Port held = core().open_port();
  held.hold_before_write(gate_hold);
  // Sent on a port of its own without waiting for the reply, as the held call cannot answer until
  // the hold is lifted.
  core().send<fn::world_open_gate>(held, {.task_id = held_task, .region = {}});
  // Waits until the held call has passed its check with the gate still closed. Without this the
  // second opening could finish first, and the held call would be refused at its check, never
  // reaching the case under test.
  ASSERT_TRUE(gate_hold.wait_for_arrivals(1));
  // Moves the clock on a day, so that the opening day as well as the name tells which call won.
  at_noon("2026-03-11");
  const GateDto first = open_gate(first_task).value();
  EXPECT_EQ(first.name, "First");
  EXPECT_EQ(first.opened_on, "2026-03-11");
  gate_hold.open();
  // The held call passed its check earlier, so this refusal must come from looking at the gate
  // again at the write.
  EXPECT_EQ(held.next_reply<GateDto>().error(), cannot_open(GateDenyDto::Opened));
  EXPECT_EQ(gate(), first);
}

}  // namespace
}  // namespace gornbrim::testing
