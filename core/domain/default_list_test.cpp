/*
 * Checks the default-list functions against records built in memory. list() gives every field one
 * shared stamp, and marked() adds a default_kind with that same stamp; each test then restamps or
 * replaces a single field to break one rule at a time. The stamps are offsets from t0, so a case
 * can sit right on the 5,000 ms limit or one millisecond past it.
 */
#include "core/domain/default_list.h"

#include <gtest/gtest.h>

namespace gornbrim {
namespace {

using default_list::Kind;

// Distinct values of n give distinct ids; the expected results below rely on a larger n sorting
// later.
RecordId id_of(std::uint8_t n) {
  return RecordId{RecordId::Bytes{n, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n}};
}

constexpr std::uint64_t t0 = 1'700'000'000'000;
// The arguments run ms, node, counter, unlike the order of the Hlc initialiser: at(t0, 3, 5) is
// node 3 with counter 5.
Hlc at(std::uint64_t ms, std::uint16_t node = 3, std::uint16_t counter = 0) {
  return Hlc{.ms = ms, .counter = counter, .node = node};
}

// A list as one device writes it: name, icon and colour in one write unless told otherwise.
Record list(std::uint8_t n, std::string name, Hlc stamp) {
  Record r{.id = id_of(n), .kind = RecordKind::List, .fields = {}};
  r.set("name", std::move(name), stamp);
  r.set("icon", std::string("list"), stamp);
  r.set("color", std::string("#4F7CFF"), stamp);
  r.set("sort_key", std::string("V"), stamp);
  r.set("deleted", false, stamp);
  return r;
}

// The name is "Mine", not a default name, so a hit can come only from the mark and not from the
// name's text.
Record marked(std::uint8_t n, std::string kind, Hlc stamp) {
  Record r = list(n, "Mine", stamp);
  r.set("default_kind", std::move(kind), stamp);
  return r;
}

TEST(DefaultList, KindParseIsExact) {
  EXPECT_EQ(default_list::parse("personal"), Kind::Personal);
  EXPECT_EQ(default_list::parse("work"), Kind::Work);
  // Capitals, empty text and a trailing space are all refused, since parse() neither folds case
  // nor trims.
  for (std::string_view text : {"Personal", "WORK", "", "personal "})
    EXPECT_EQ(default_list::parse(text), std::nullopt);
  EXPECT_EQ(default_list::name(Kind::Work), "work");
}

TEST(DefaultList, MarkedOnlyWhileTheNameKeepsItsFirstStamp) {
  Record fresh = marked(1, "work", at(t0));
  EXPECT_EQ(default_list::marked(fresh), Kind::Work);

  Record renamed = fresh;
  renamed.set("name", std::string("Job"), at(t0 + 10));
  EXPECT_EQ(default_list::marked(renamed), std::nullopt);
  // The text matches again but the stamp is t0 + 20 while default_kind still has t0, so the mark
  // stays ended.
  renamed.set("name", std::string("Mine"), at(t0 + 20));  // back to the first name
  EXPECT_EQ(default_list::marked(renamed), std::nullopt);

  Record deleted = fresh;
  deleted.set("deleted", true, at(t0 + 5));
  EXPECT_EQ(default_list::marked(deleted), std::nullopt);

  // The stamps agree here; the capital letter alone makes parse() refuse the kind.
  Record capital = marked(1, "Work", at(t0));
  EXPECT_EQ(default_list::marked(capital), std::nullopt);

  Record task = fresh;
  task.kind = RecordKind::Task;
  EXPECT_EQ(default_list::marked(task), std::nullopt);

  Record other_node = fresh;
  // Same ms and counter, but node 4 against the name's node 3: stamps must agree in every part.
  other_node.set("default_kind", std::string("work"), at(t0, 4));
  EXPECT_EQ(default_list::marked(other_node), std::nullopt);
}

TEST(DefaultList, PairsUnmarkedDefaultsMadeTogetherByOneDevice) {
  using Result = std::vector<std::pair<RecordId, Kind>>;
  const Result both{{id_of(1), Kind::Personal}, {id_of(2), Kind::Work}};
  struct Case {
    std::string_view what;
    std::vector<Record> records;
    Result want;
  };
  // The variants below each spoil the Work half of a pair that would otherwise match, 3 s after
  // its Personal half. Several set an older stamp over a newer one, so they rely on set() storing
  // it all the same.
  Record colour_early = list(2, "Công việc", at(t0 + 3'000));
  colour_early.set("color", std::string("#4F7CFF"), at(t0 + 2'999));
  Record colour_late = list(2, "Công việc", at(t0 + 3'000));
  // 8,001 - 3,000 = 5,001 ms, one past the window.
  colour_late.set("color", std::string("#4F7CFF"), at(t0 + 8'001));
  Record colour_counter = list(2, "Công việc", at(t0 + 3'000, 3, 5));
  // Same millisecond and node, but counter 4 is below the name's 5, so the colour counts as
  // earlier than the name.
  colour_counter.set("color", std::string("#4F7CFF"), at(t0 + 3'000, 3, 4));
  Record icon_apart = list(2, "Công việc", at(t0 + 3'000));
  icon_apart.set("icon", std::string("list"), at(t0 + 3'001));
  Record colour_other_node = list(2, "Công việc", at(t0 + 3'000));
  colour_other_node.set("color", std::string("#4F7CFF"), at(t0 + 3'000, 9));
  Record with_null_kind = list(2, "Công việc", at(t0 + 3'000));
  // Null is no text, so marked() refuses the list, yet the field exists, so candidate() refuses it
  // too.
  with_null_kind.set("default_kind", Null{}, at(t0 + 3'000));
  Record deleted = list(2, "Công việc", at(t0 + 3'000));
  deleted.set("deleted", true, at(t0 + 4'000));
  // An empty result means that neither half is reported, not even the sound one. "English, work
  // first" sits exactly on the 5,000 ms limit and shows that input order does not matter. In "one
  // work for two personal", both Personal lists are 1,000 ms from list 2, which still appears
  // once.
  const Case cases[] = {
      {"Vietnamese 3 s apart", {list(1, "Cá nhân", at(t0)), list(2, "Công việc", at(t0 + 3'000))}, both},
      {"English, work first", {list(2, "Work", at(t0 + 5'000)), list(1, "Personal", at(t0))}, both},
      {"6 s apart", {list(1, "Cá nhân", at(t0)), list(2, "Công việc", at(t0 + 6'000))}, {}},
      {"languages differ", {list(1, "Personal", at(t0)), list(2, "Công việc", at(t0 + 1'000))}, {}},
      {"nodes differ", {list(1, "Personal", at(t0, 3)), list(2, "Work", at(t0, 4))}, {}},
      {"alone", {list(1, "Personal", at(t0))}, {}},
      {"other name", {list(1, "personal", at(t0)), list(2, "Work", at(t0))}, {}},
      {"colour before name", {list(1, "Cá nhân", at(t0)), colour_early}, {}},
      {"colour 5 s after name", {list(1, "Cá nhân", at(t0)), colour_late}, {}},
      {"colour lower counter", {list(1, "Cá nhân", at(t0)), colour_counter}, {}},
      {"icon stamped apart", {list(1, "Cá nhân", at(t0)), icon_apart}, {}},
      {"colour from another node", {list(1, "Cá nhân", at(t0)), colour_other_node}, {}},
      {"default_kind present", {list(1, "Cá nhân", at(t0)), with_null_kind}, {}},
      {"deleted", {list(1, "Cá nhân", at(t0)), deleted}, {}},
      {"one work for two personal",
       {list(3, "Personal", at(t0)), list(2, "Work", at(t0 + 1'000)), list(1, "Personal", at(t0 + 2'000))},
       {{id_of(1), Kind::Personal}, {id_of(2), Kind::Work}, {id_of(3), Kind::Personal}}},
      {"marked with a pair, sorted by id",
       {marked(9, "personal", at(t0)), list(5, "Work", at(t0 + 100)), list(4, "Personal", at(t0))},
       {{id_of(4), Kind::Personal}, {id_of(5), Kind::Work}, {id_of(9), Kind::Personal}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(default_list::defaults(c.records), c.want);
  }
}

TEST(DefaultList, MergedIntoReadsOnlyAnId) {
  Record r = list(1, "Work", at(t0));
  EXPECT_EQ(default_list::merged_into(r), std::nullopt);
  r.set("merged_into", id_of(7), at(t0 + 1));
  EXPECT_EQ(default_list::merged_into(r), id_of(7));
  // Text that looks like an id is not converted; the field must hold a RecordId value.
  r.set("merged_into", std::string("00000000-0000-4000-8000-000000000007"), at(t0 + 2));
  EXPECT_EQ(default_list::merged_into(r), std::nullopt);
  r.set("merged_into", Null{}, at(t0 + 3));
  EXPECT_EQ(default_list::merged_into(r), std::nullopt);
}

}  // namespace
}  // namespace gornbrim
