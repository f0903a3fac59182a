/*
 * Checks festival gifts from calendar day to received list: which gift a year brings, which stored
 * ids are read, where a festival's window begins, and how an offer changes as completions and
 * finds are added. Dates of real festivals are written out, most of them from 2026, so a change in
 * the lunar calendar code can fail these tests too. The offer tests alter one fixture step by
 * step, and the order of their statements matters.
 */
#include "core/world/festival.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/world_test_support.h"

namespace gornbrim {
namespace festival {
// Readable failures for gifts, offers and received lists.
void PrintTo(const Gift &g, std::ostream *out) { *out << g.id() << " kind " << static_cast<int>(g.kind); }
void PrintTo(const Offer &o, std::ostream *out) {
  *out << "status " << static_cast<int>(o.status) << " " << (o.gift ? o.gift->id() : "no gift");
}
void PrintTo(const ReceivedGift &r, std::ostream *out) { *out << r.region << ":" << r.gift.id(); }
}  // namespace festival

namespace {

using festival::Gift;
using festival::Kind;
using festival::Offer;
using world_testing::date;
using world_testing::done;
using world_testing::lit;

// The tables have four, four and three entries, so Tet returns to its first gift in 2030 but the
// solstice already in 2029.
TEST(FestivalGifts, FollowTheTablesYearByYear) {
  struct Case {
    Kind kind;
    std::int32_t year;
    std::string_view id;
  };
  // The years before 2026 test the wrap of negative remainders: 999 - 2026 = -1027, whose
  // remainder by 3 is -1, which becomes index 2, "frost_star". The smallest int32 would overflow
  // if the subtraction were done in 32 bits; its remainder by 4 is -2, so index 2 again.
  for (const Case &c : std::initializer_list<Case>{
           {Kind::Tet, 2025, "kumquat_2025"},
           {Kind::MidAutumn, 2025, "lion_mask_2025"},
           {Kind::Solstice, 2025, "frost_star_2025"},
           {Kind::Tet, 2026, "banh_chung_2026"},
           {Kind::MidAutumn, 2026, "star_lantern_2026"},
           {Kind::Solstice, 2026, "rice_balls_2026"},
           {Kind::Tet, 2027, "apricot_branch_2027"},
           {Kind::MidAutumn, 2027, "mooncake_2027"},
           {Kind::Solstice, 2027, "long_night_candle_2027"},
           {Kind::Tet, 2028, "lucky_envelope_2028"},
           {Kind::Tet, 2030, "banh_chung_2030"},
           {Kind::Solstice, 2029, "rice_balls_2029"},
           {Kind::Solstice, 2023, "rice_balls_2023"},
           {Kind::Solstice, 999, "frost_star_999"},
           {Kind::MidAutumn, std::numeric_limits<std::int32_t>::min(), "carp_lantern_-2147483648"},
       }) {
    SCOPED_TRACE(c.id);
    const Gift gift = Gift::of(c.kind, c.year);
    EXPECT_EQ(gift.id(), c.id);
    EXPECT_EQ(gift.kind, c.kind);
    EXPECT_EQ(gift.year, c.year);
  }
  // The gift of a festival day is that of its Gregorian year, whatever the lunar year.
  EXPECT_EQ(festival::gift(date("2026-02-17")), Gift::of(Kind::Tet, 2026));
  // The eve of mid-autumn already carries the gift of the day.
  EXPECT_EQ(festival::gift(date("2025-10-05")), Gift::of(Kind::MidAutumn, 2025));
  EXPECT_EQ(festival::gift(date("2026-12-22")), Gift::of(Kind::Solstice, 2026));
  EXPECT_EQ(festival::gift(date("2026-12-21")), std::nullopt);
}

TEST(FestivalGifts, ParseOnlyTheStoredForm) {
  struct Case {
    std::string_view text;
    std::optional<Gift> gift;
  };
  // "kumquat_2026" is accepted although the table gives Tet 2026 another gift, as parse checks the
  // name and not the pairing. "mooncake__2031" is cut at its last "_", leaving the unknown name
  // "mooncake_". The text with a zero byte passes its length of 14, because a plain literal would
  // end at that byte and test only "mooncake".
  for (const Case &c : std::initializer_list<Case>{
           {"mooncake_2031", Gift{"mooncake", 2031, Kind::MidAutumn}},
           {"long_night_candle_0999", Gift{"long_night_candle", 999, Kind::Solstice}},
           {"banh_chung_0000", Gift{"banh_chung", 0, Kind::Tet}},
           {"frost_star_9999", Gift{"frost_star", 9999, Kind::Solstice}},
           {"kumquat_2026", Gift{"kumquat", 2026, Kind::Tet}},
           {"mooncake_31", {}},
           {"mooncake_20311", {}},
           {"mooncake-2031", {}},
           {"moon_cake_2031", {}},
           {"tea_2031", {}},
           {"mooncake__2031", {}},
           {"mooncake_2031_", {}},
           {"_2031", {}},
           {"", {}},
           {"mooncake_+031", {}},
           {"mooncake_-031", {}},
           {"mooncake_203a", {}},
           {"mooncake_2031\n", {}},
           {"Mooncake_2031", {}},
           {" mooncake_2031", {}},
           {std::string_view("mooncake\0_2031", 14), {}},
           {"mooncake_\xd9\xa2\xd9\xa0\xd9\xa3\xd9\xa1", {}},  // Arabic-Indic digits
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Gift::parse(c.text), c.gift);
    EXPECT_EQ(festival::is_gift(c.text), c.gift.has_value());
  }
  // The name points into the tables, never into the parsed text.
  std::string text = "carp_lantern_2040";
  const auto gift = Gift::parse(text);
  // Overwrites the characters in place, so a name that still pointed into the text would now read
  // as a row of x.
  text.assign(text.size(), 'x');
  ASSERT_TRUE(gift);
  EXPECT_EQ(gift->name, "carp_lantern");
}

// Each run is tested with the days just outside it, where an error of one day in window_start
// would show. Days without a festival are their own window start.
TEST(FestivalDays, KindSceneAndWindow) {
  struct Case {
    std::string_view day;
    std::optional<Kind> kind;
    std::string_view scene;
    std::string_view window_start;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"2026-02-16", {}, "", "2026-02-16"},
           {"2026-02-17", Kind::Tet, "tet", "2026-02-17"},
           {"2026-02-18", Kind::Tet, "tet", "2026-02-17"},
           {"2026-02-19", Kind::Tet, "tet", "2026-02-17"},
           {"2026-02-20", {}, "", "2026-02-20"},
           {"2026-09-23", {}, "", "2026-09-23"},
           {"2026-09-24", Kind::MidAutumn, "moon", "2026-09-24"},
           {"2026-09-25", Kind::MidAutumn, "moon", "2026-09-24"},
           {"2026-12-22", Kind::Solstice, "frost", "2026-12-22"},
           {"2026-12-23", {}, "", "2026-12-23"},
           // A leap eighth month has no mid-autumn.
           {"1995-10-07", {}, "", "1995-10-07"},
           {"1995-10-08", {}, "", "1995-10-08"},
           {"1995-09-09", Kind::MidAutumn, "moon", "1995-09-08"},
           // Only the solstice outside the lunar calendar's years.
           {"2250-02-01", {}, "", "2250-02-01"},
       }) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(festival::kind(date(c.day)), c.kind);
    EXPECT_EQ(festival::scene(date(c.day)), c.scene);
    EXPECT_EQ(festival::gift(date(c.day)).has_value(), c.kind.has_value());
    EXPECT_EQ(format_date(festival::window_start(date(c.day))), c.window_start);
  }
  // Outside the lunar calendar's years only the solstice, one day a year.
  for (int year : {1850, 2500}) {
    SCOPED_TRACE(year);
    // Scans the whole of December, so the test does not depend on which day the solstice falls on,
    // just that there is exactly one.
    int solstices = 0;
    for (unsigned day = 1; day <= 31; ++day) {
      const Date d{std::chrono::year{year}, std::chrono::December, std::chrono::day{day}};
      if (!festival::kind(d)) continue;
      ++solstices;
      EXPECT_EQ(festival::kind(d), Kind::Solstice);
      EXPECT_EQ(festival::scene(d), "frost");
      EXPECT_EQ(festival::window_start(d), d);
    }
    EXPECT_EQ(solstices, 1);
  }
  // The calendar's first day has no day before it to look at.
  const Date first{std::chrono::year{-32767}, std::chrono::January, std::chrono::day{1}};
  EXPECT_EQ(festival::window_start(first), first);
}

// Holds the inputs of an offer. The offer is computed afresh on each call, so a change to world or
// completions shows in the next one.
struct OfferFixture {
  World world;
  std::vector<Completion> completions;
  Offer on(std::string_view day) const { return festival::offer(world, completions, date(day)); }
};

Offer offer_of(Offer::Status status, Kind kind, std::int32_t year) { return {status, Gift::of(kind, year)}; }

// The window for 2026-02-19 runs from the 17th to the 19th, both included. Completions are placed
// one day outside each end first and then on its first day.
TEST(FestivalOffer, IsReadyAfterACompletionWithinTheWindow) {
  OfferFixture f;
  // Without a festival the offer equals the default one: status None and no gift.
  EXPECT_EQ(f.on("2026-02-20"), Offer{});
  EXPECT_EQ(f.on("2026-02-19"), offer_of(Offer::Status::NeedTask, Kind::Tet, 2026));

  // The day before the window does not count, nor a day after the date asked.
  f.completions = {done(1, "2026-02-16"), lit(2, "2026-02-20")};
  EXPECT_EQ(f.on("2026-02-19"), offer_of(Offer::Status::NeedTask, Kind::Tet, 2026));
  // The window's first day does, for every day of the run, and so does any kind of completion.
  f.completions.push_back(world_testing::step(3, "2026-02-17"));
  // The completion on the 17th lies in the window of all three days, so a gift that is ready on
  // the first day stays ready for the run.
  for (std::string_view day : {"2026-02-17", "2026-02-18", "2026-02-19"}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(f.on(day), offer_of(Offer::Status::Ready, Kind::Tet, 2026));
  }
  f.completions = {done(1, "2026-09-24")};
  // Done on the eve, asked on the day: the two share one window.
  EXPECT_EQ(f.on("2026-09-25"), offer_of(Offer::Status::Ready, Kind::MidAutumn, 2026));
  // The solstice window is a single day, so the September completion does not reach it.
  EXPECT_EQ(f.on("2026-12-22"), offer_of(Offer::Status::NeedTask, Kind::Solstice, 2026));
}

TEST(FestivalOffer, IsReceivedOnlyForThisYearsGift) {
  OfferFixture f;
  f.completions = {done(1, "2026-02-17")};
  // Last time the same gift came, four years before; and another festival's gift of the year.
  f.world.region_mut("one").found = {"banh_chung_2022", "star_lantern_2026", "shell"};
  // 2022 - 2026 = -4 is a whole turn of the four Tet gifts, so the name is the same and the year
  // in the id alone tells them apart.
  EXPECT_EQ(f.on("2026-02-17"), offer_of(Offer::Status::Ready, Kind::Tet, 2026));
  // In any region.
  f.world.region_mut("four_b").found.insert("banh_chung_2026");
  // The completion of the 17th would make this Ready; the find takes precedence.
  EXPECT_EQ(f.on("2026-02-18"), offer_of(Offer::Status::Received, Kind::Tet, 2026));
  // No completion lies in this window, yet the gift counts as received because its id was among
  // the finds from the start.
  EXPECT_EQ(f.on("2026-09-24"), offer_of(Offer::Status::Received, Kind::MidAutumn, 2026));
  // The next year asks for "apricot_branch_2027", so last year's find has no effect.
  EXPECT_EQ(f.on("2027-02-06"), offer_of(Offer::Status::NeedTask, Kind::Tet, 2027));
}

// Two gifts lie in two regions each: "banh_chung_2026" is listed under "one" and "rice_balls_2025"
// under "five", the smaller region ids as text. Finds that are no gift ids, such as "shell" and
// "mooncake_31", are left out.
TEST(FestivalReceived, ListsEachGiftOnceInOrder) {
  World world;
  world.region_mut("two").found = {"banh_chung_2026", "shell", "rice_balls_2025", "mooncake_31"};
  world.region_mut("one").found = {"banh_chung_2026", "star_lantern_2026", "kumquat_2026", "lion_mask_2025"};
  world.region_mut("five").found = {"rice_balls_2025", "long_night_candle_0999"};
  world.region_mut("three").found = {"rice_balls_2026"};
  // Year comes before kind, and kind before name: the 2025 solstice gift precedes the Tet gifts of
  // 2026, which are in turn ordered by name.
  const std::vector<festival::ReceivedGift> want{
      {"five", Gift{"long_night_candle", 999, Kind::Solstice}},
      {"one", Gift{"lion_mask", 2025, Kind::MidAutumn}},
      {"five", Gift{"rice_balls", 2025, Kind::Solstice}},
      {"one", Gift{"banh_chung", 2026, Kind::Tet}},
      {"one", Gift{"kumquat", 2026, Kind::Tet}},
      {"one", Gift{"star_lantern", 2026, Kind::MidAutumn}},
      {"three", Gift{"rice_balls", 2026, Kind::Solstice}},
  };
  EXPECT_EQ(festival::received(world), want);
  EXPECT_EQ(festival::received(World{}), std::vector<festival::ReceivedGift>{});
}

}  // namespace

}  // namespace gornbrim
