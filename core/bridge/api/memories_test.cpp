// Module memories through the testing library: memories, books and the year map.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_keep_fixture.h"
#include "core/world/region.h"

namespace gornbrim::testing::memories_api {
namespace {

using bridge::BookDto;
using bridge::MemoryDto;

class Memories : public WorldKeep {
 protected:
  std::vector<BookDto> books() { return core().call<fn::world_books>().value(); }
  // Finished at 10:00 of `day`.
  void finish_on(const std::string &day) {
    start_on(day);
    finish_task();
  }
};

TEST_F(Memories, ListNamedLandmarksWithTheirGatesOpeningDayInKnownRegionsOnly) {
  start_on("2026-03-10");
  EXPECT_EQ(core().call<fn::world_memories>().value(), std::vector<MemoryDto>{});
  prepare([](Store &s) {
    must_write(store::world_name(s, "one", "well", "Old well"));
    must_write(store::world_name(s, "one", "gate", "North"));
    must_write(store::world_name(s, "two", "gate", "Mist"));
    must_write(store::world_name(s, "seven", "gate", "Beyond"));
    must_write(store::world_open_gate(s, "two", "Mist", parse_date("2026-03-02").value()));
  });
  EXPECT_EQ(core().call<fn::world_memories>().value(),
            (std::vector<MemoryDto>{{"one", "gate", "North", std::nullopt},
                                    {"one", "well", "Old well", std::nullopt},
                                    {"two", "gate", "Mist", "2026-03-02"}}));
}

TEST_F(Memories, BooksAreISOWeeksCountingDaysWithCompletions) {
  start_on("2026-03-10");
  EXPECT_EQ(books(), std::vector<BookDto>{});
  for (const std::string day : {"2020-12-31", "2021-01-01", "2026-03-02", "2026-03-08"}) finish_on(day);
  start_on("2026-03-10");
  finish_task();
  finish_task();
  finish_task();
  // 2020-12-31 and 2021-01-01 fall in week 53 of ISO year 2020.
  EXPECT_EQ(books(), (std::vector<BookDto>{{2020, 53, 2}, {2026, 10, 2}, {2026, 11, 1}}));
}

TEST_F(Memories, TheYearMapHasSixPicturesWithRevealedThenFreeTiles) {
  start_on("2026-03-10");
  reveal_in_store("one", {{3, 16}, {2, 16}});
  const std::vector<bridge::RegionPictureDto> map = core().call<fn::world_year_map>().value();
  ASSERT_EQ(map.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const RegionDef &def = region::REGIONS[i];
    EXPECT_EQ(map[i].region, def.id);
    EXPECT_EQ(map[i].rows.size(), def.rows.size());
  }
  EXPECT_EQ(map[1].tiles.size(), 18u);
  const std::vector<std::uint16_t> head(map[0].tiles.begin(), map[0].tiles.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::uint16_t>{2, 16, 3, 16, 4, 15}));
  EXPECT_EQ(map[0].tiles.size(), 22u);
}

}  // namespace
}  // namespace gornbrim::testing::memories_api
