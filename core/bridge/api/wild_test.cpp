// Module wild through the testing library: the patches earned and waiting, a board's cells and
// next patch, the refusals in their order, a placement read back, two placements raced between
// their check and their write; and in this process, a placement whose reads after its write
// would fail.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world_keep_fixture.h"
#include "core/bridge/call_hook.h"
#include "core/storage/db.h"
#include "core/storage/habit_store.h"
#include "core/world/wild.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing::wild_api {
namespace {

using bridge::WildCellDto;
using bridge::WildDto;

const std::string first_day = "2026-03-10";

class Wilds : public WorldKeep {
 protected:
  void SetUp() override {
    WorldKeep::SetUp();
    start_on(first_day);
    // Region "one"'s gate open: region "two", and board "wild_a", are open.
    prepare([](Store &s) {
      const std::vector<Tile> gate = {{6, 2}};
      must_write(store::world_reveal(s, "one", gate));
      must_write(store::world_open_gate(s, "one", "North", parse_date("2026-03-01").value()));
    });
  }
  std::vector<WildDto> wilds(const std::string &date = first_day) {
    auto got = core().call<fn::world_wilds>({.date = date});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::vector<WildDto>{};
  }
  Reply<std::vector<WildDto>> place(std::uint16_t x, std::uint16_t y, std::uint8_t turn = 0,
                                    std::string wild = "wild_a") {
    return core().call<fn::world_wild_place>(
        {.wild = std::move(wild), .x = x, .y = y, .turn = turn, .date = first_day});
  }
  void focus_on(const std::string &day) {
    auto saved = core().call<fn::save_focus_session>({.date = day, .minutes = 10, .finished = true, .task_id = {}});
    ASSERT_TRUE(saved.ok()) << saved.describe();
  }
  std::uint32_t waiting() {
    const std::vector<WildDto> all = wilds();
    EXPECT_EQ(all.size(), 3u);
    for (const WildDto &w : all) EXPECT_EQ(w.waiting, all.front().waiting) << w.id;
    return all.empty() ? 0 : all.front().waiting;
  }
  gornbrim::wild::Layout layout(const std::string &board) { return gornbrim::wild::layout(stored_world().seed, board); }
  gornbrim::world::WildPlacements stored_placements(const std::string &board) {
    gornbrim::world::WildPlacements out;
    close();
    in_process([&](Store &s) { out = store::world_wild_placements(s, board).value(); });
    open();
    return out;
  }
};

Bytes edges(const gornbrim::wild::Edges &e) { return Bytes(e.begin(), e.end()); }

TEST_F(Wilds, OnePatchIsEarnedPerDayOfFinishedWorkFocusOrCheckIn) {
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(place(3, 2).error(), invalid("no patch to place"));

  const std::string habit = core().call<fn::add_habit>({.name = "Walk", .weekly_goal = 3}).value();
  ASSERT_TRUE(core().call<fn::set_habit_day>({.habit_id = habit, .day = first_day, .done = true}).ok());
  EXPECT_EQ(waiting(), 1u);  // a check-in alone
  focus_on("2026-03-01");
  EXPECT_EQ(waiting(), 2u);  // a focus session alone
  start_on("2026-03-11");
  finish_task();
  finish_task();
  focus_on("2026-03-11");
  EXPECT_EQ(waiting(), 3u);  // two tasks and a session: one day
  // A day with only a wild patch on it earns nothing.
  prepare([](Store &s) {
    must_write(
        store::world_wild_place(s, "wild_b", 0, gornbrim::wild::encode(3, 2, 0, parse_date("2026-03-05").value())));
  });
  EXPECT_EQ(waiting(), 2u);
  // Nor does the Monday of a kept expedition: the milestone was finished today.
  const std::string list = new_list();
  const TaskDto milestone = task(list, "Ship", {.milestone = true});
  complete(milestone.id);
  prepare([&](Store &s) { must_write(store::world_expedition_choose(s, "2026_2", milestone.id)); });
  EXPECT_EQ(waiting(), 2u);
}

TEST_F(Wilds, AFreshBoardListsItsCentreAndNextPatchAndAPlacementLowersWaitingEverywhere) {
  focus_on("2026-03-01");
  focus_on("2026-03-02");
  const std::vector<WildDto> fresh = wilds();
  const gornbrim::wild::Layout a = layout("wild_a");
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ(fresh[0].id, "wild_a");
  EXPECT_TRUE(fresh[0].open);
  EXPECT_EQ(fresh[0].size, 6);
  const WildCellDto centre{.x = 3, .y = 3, .edges = edges(a.centre), .matched = true, .marked = false};
  EXPECT_EQ(fresh[0].cells, std::vector<WildCellDto>{centre});
  EXPECT_EQ(fresh[0].next, edges(a.patches[0]));
  EXPECT_EQ(fresh[0].left, a.patches.size());
  EXPECT_EQ(fresh[0].waiting, 2u);
  // Region "three" is closed: its board is listed, and refuses.
  EXPECT_EQ(fresh[1].id, "wild_b");
  EXPECT_FALSE(fresh[1].open);
  EXPECT_EQ(place(3, 2, 0, "wild_b").error(), invalid("wild not open"));
  EXPECT_EQ(place(3, 2, 0, "wild_z").error(), invalid("unknown wild"));

  const std::vector<WildDto> placed = place(3, 2, 1).value();
  EXPECT_EQ(placed, wilds());
  for (const WildDto &w : placed) EXPECT_EQ(w.waiting, 1u) << w.id;
  ASSERT_EQ(placed[0].cells.size(), 2u);
  const WildCellDto &laid = placed[0].cells[1];
  EXPECT_EQ(std::tie(laid.x, laid.y), std::tuple(3, 2));
  EXPECT_EQ(laid.edges, edges(gornbrim::wild::turned(a.patches[0], 1)));
  EXPECT_EQ(laid.marked, a.is_marked({3, 2}));
  EXPECT_EQ(placed[0].next, edges(a.patches[1]));
  EXPECT_EQ(placed[0].left, a.patches.size() - 1);
  EXPECT_EQ(stored_placements("wild_a"),
            (gornbrim::world::WildPlacements{{0, gornbrim::wild::encode(3, 2, 1, parse_date(first_day).value())}}));
}

TEST_F(Wilds, RefusesACellThatIsNoSlotOrATurnOfFour) {
  focus_on("2026-03-01");
  focus_on("2026-03-02");
  ASSERT_TRUE(place(3, 2).ok());
  struct Case {
    std::uint16_t x, y;
    std::uint8_t turn;
  };
  for (const Case &c : std::initializer_list<Case>{{3, 4, 4}, {6, 3, 0}, {3, 6, 0}, {3, 3, 0}, {3, 2, 0}, {0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " turn " + std::to_string(c.turn));
    EXPECT_EQ(place(c.x, c.y, c.turn).error(), invalid("cannot place there"));
  }
  EXPECT_EQ(
      core().call<fn::world_wild_place>({.wild = "wild_a", .x = 3, .y = 4, .turn = 0, .date = "2026-3-10"}).error(),
      invalid("malformed date"));
}

TEST_F(Wilds, AWholeBoardSaysSoOnlyWhenAPatchIsWaiting) {
  // Every patch of board "wild_a" laid, one cell each, on 2026-03-01.
  (void)wilds();
  const std::size_t patches = layout("wild_a").patches.size();
  prepare([&](Store &s) {
    std::uint16_t index = 0;
    for (std::uint16_t x = 0; x < 6; ++x) {
      for (std::uint16_t y = 0; y < 6; ++y) {
        if (x == 3 && y == 3) continue;
        must_write(store::world_wild_place(s, "wild_a", index++,
                                           gornbrim::wild::encode(x, y, 0, parse_date("2026-03-01").value())));
      }
    }
  });
  const std::vector<WildDto> whole = wilds();
  EXPECT_EQ(whole[0].left, 0u);
  EXPECT_EQ(whole[0].next, Bytes{});
  EXPECT_EQ(whole[0].cells.size(), patches + 1);
  EXPECT_EQ(place(3, 2).error(), invalid("no patch to place"));
  for (int d = 0; d <= static_cast<int>(patches); ++d)
    focus_on(format_date(add_days(parse_date("2025-01-01").value(), d).value()));
  EXPECT_EQ(waiting(), 1u);
  EXPECT_EQ(place(3, 2).error(), invalid("wild is whole"));
}

// Both calls read patch index 0 as next; the first is held between its check and its write
// while the second lays its patch. Checked again inside its write, the first is refused rather
// than overwriting the second's patch under the same key.
TEST_F(Wilds, TwoPlacementsAtOnceNeverShareAPatchIndex) {
  focus_on("2026-03-01");
  focus_on("2026-03-02");
  Gate gate;
  Port held = core().open_port();
  held.hold_before_write(gate);
  core().send<fn::world_wild_place>(held, {.wild = "wild_a", .x = 3, .y = 2, .turn = 0, .date = first_day});
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  ASSERT_TRUE(place(2, 3).ok());
  gate.open();
  EXPECT_EQ(held.next_reply<std::vector<WildDto>>().error(), invalid("cannot place there"));
  const std::vector<WildDto> after = wilds();
  ASSERT_EQ(after[0].cells.size(), 2u);
  EXPECT_EQ(std::tie(after[0].cells[1].x, after[0].cells[1].y), std::tuple(2, 3));
  EXPECT_EQ(after[0].waiting, 1u);
  // Placed again, it lands as the next patch.
  EXPECT_EQ(place(3, 2).value()[0].cells.size(), 3u);
}

// In this process, with the call hook of a running call: at the point between its checks and
// its write, the tasks' table goes, so every read of the tasks after the write fails. The reply
// is built from what the write read: the placement is stored and reported as such, never stored
// while the call answers a failure (which a retry would lay a second time).
std::function<void()> at_write;
void run_at_write(std::int32_t, std::int64_t, std::int32_t stage) {
  if (stage == static_cast<std::int32_t>(bridge::CallStage::before_write) && at_write) at_write();
}

TEST(WildInProcess, APlacementIsAnsweredWithoutReadingAfterItsWrite) {
  TempDir dir;
  const std::filesystem::path file = dir / "world.db";
  api::fix_clock(static_cast<std::uint64_t>(ms(first_day + "T10:00:00")));
  ASSERT_TRUE(api::replace_store(file, [&]() -> std::expected<Store, FfiError> {
    auto bytes = TempStore::file_key();
    auto database = Database::open(file, DbKey::from_bytes(bytes));
    if (!database) return std::unexpected(invalid("open"));
    auto made = Store::open_with_clock(std::move(*database), api::now_ms);
    if (!made) return std::unexpected(invalid(message(made.error())));
    return std::move(*made);
  }));
  Store &s = *api::store().value();
  const std::vector<Tile> gate = {{6, 2}};
  must_write(store::world_reveal(s, "one", gate));
  must_write(store::world_open_gate(s, "one", "North", parse_date("2026-03-01").value()));
  ASSERT_TRUE(
      store::save_focus(s, FocusSession::for_task(parse_date("2026-03-01").value(), 10, true, test_id(9)).value()));

  at_write = [&] {
    auto conn = s.database().conn();
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(sqlite3_exec(conn->handle(), "DROP TABLE tasks", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  bridge::set_call_hook(run_at_write);
  std::expected<std::vector<WildDto>, FfiError> placed;
  {
    bridge::RunningCall call(fn::world_wild_place, 1);
    placed = api::wild::world_wild_place("wild_a", 3, 2, 0, first_day);
  }
  bridge::set_call_hook(nullptr);
  at_write = nullptr;

  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  ASSERT_EQ(placed->front().cells.size(), 2u);
  EXPECT_EQ(placed->front().waiting, 0u);
  EXPECT_EQ(store::world_wild_placements(s, "wild_a").value().size(), 1u);
  EXPECT_FALSE(api::wild::world_wilds(first_day).has_value());  // the tasks' table is gone
  EXPECT_TRUE(api::clear_store());
  api::fix_clock(std::nullopt);
}

}  // namespace
}  // namespace gornbrim::testing::wild_api
