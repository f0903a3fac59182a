/*
 * Checks the money-dividing functions and the sums of a bill against hand-worked numbers, the
 * edges of the 64-bit and 128-bit ranges, and a table computed by Python. The first two tests call
 * largest_remainder and share_out directly; the others go through SplitBody, mostly by changing
 * one thing in a fresh worked_example. SumsRow and its Schema serve the last test, which decodes
 * one row per line, compares the sums, and calls recompute_debts last because that call overwrites
 * the debts held in the body.
 */
#include "core/domain/split_sums.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/domain/split_body.h"

namespace gornbrim {
namespace {

// One row of testdata/split_sums.jsonl (make_split_sums.py, Python's integers).
struct SumsRow {
  SplitBody body;
  std::vector<std::int64_t> shares;
  std::int64_t unassigned = 0;
  std::int64_t total = 0;
  std::int64_t difference = 0;
  std::vector<Debt> debts;
};

}  // namespace
}  // namespace gornbrim

// The specialization must stand in a namespace that encloses json::Schema, which the unnamed
// namespace does not, so both namespaces are closed here and reopened below.
template <>
struct gornbrim::json::Schema<gornbrim::SumsRow> {
  static constexpr std::tuple fields{field("body", &SumsRow::body),
                                     field("shares", &SumsRow::shares),
                                     field("unassigned", &SumsRow::unassigned),
                                     field("total", &SumsRow::total),
                                     field("difference", &SumsRow::difference),
                                     field("debts", &SumsRow::debts)};
};

namespace gornbrim {
namespace {

using u128 = unsigned __int128;

// Keeps the low 64 bits of each value, so it suits the small portions of the case table; the
// 128-bit checks compare u128 values directly.
std::vector<std::uint64_t> low_words(const std::vector<u128> &values) {
  return std::vector<std::uint64_t>(values.begin(), values.end());
}

TEST(LargestRemainder, GivesTheFloorsAndTheLeftoverToTheLargestFractions) {
  struct Case {
    std::uint64_t amount;
    std::vector<u128> weights;
    std::vector<std::uint64_t> portions;
  };
  // In the row 3 over 2, 2, 1, 1 the total is 6, so the floors are 1, 1, 0, 0 with remainders 0,
  // 0, 3, 3; the one unit left goes to index 2, the lower of the equal pair. Weights that are
  // empty or sum to 0 return before any division.
  for (const Case &c : std::initializer_list<Case>{
           {10, {1, 1, 1}, {4, 3, 3}},
           {2, {1, 1, 1}, {1, 1, 0}},
           {1, {1, 2}, {0, 1}},
           {100, {3, 1}, {75, 25}},
           {7, {0, 0}, {0, 0}},
           {7, {}, {}},
           {0, {3, 1}, {0, 0}},
           {5, {0, 2, 0, 3}, {0, 2, 0, 3}},
           {1, {0, 1, 0}, {0, 1, 0}},
           {3, {2, 2, 1, 1}, {1, 1, 1, 0}},
       }) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(low_words(split::largest_remainder(c.amount, c.weights)), c.portions);
  }
  // The whole 128-bit range: a third each of 2^128 − 1, and weights whose products with the
  // remainder pass 2^128.
  const u128 all = ~u128{0};
  // 2^128 − 1 is a multiple of 3, so the three portions are equal and nothing is left over.
  const u128 third = all / 3;
  EXPECT_EQ(split::largest_remainder(all, std::vector<u128>{1, 1, 1}), (std::vector<u128>{third, third, third}));
  // The weights sum to 3·2^126 + 4, which still fits 128 bits, while weight times remainder is
  // near 2^252 and takes the 256-bit path. The exact shares of the first and last weight differ by
  // just under 4.
  const u128 big = u128{1} << 126;
  auto wide = split::largest_remainder(all - 1, std::vector<u128>{big, big + 1, big + 3});
  EXPECT_EQ(wide[0] + wide[1] + wide[2], all - 1);
  EXPECT_LE(wide[0], wide[1]);
  EXPECT_LE(wide[1], wide[2]);
  EXPECT_LE(wide[2] - wide[0], 4u);
}

TEST(ShareOut, DividesTheMagnitudeAndKeepsTheSign) {
  struct Case {
    std::int64_t amount;
    std::vector<std::uint64_t> weights;
    std::vector<std::int64_t> portions;
  };
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The smallest i64 has magnitude 2^63. Halved, it fits; given whole to one weight, it is capped
  // at 2^63 − 1 before the sign returns, hence −max.
  for (const Case &c : std::initializer_list<Case>{
           {10, {2, 1, 1}, {5, 3, 2}},
           {-10, {1, 1, 1}, {-4, -3, -3}},
           {min, {1, 1}, {min / 2, min / 2}},
           {min, {1}, {-max}},
           {max, {1, 0}, {max, 0}},
           {5, {}, {}},
       }) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(split::share_out(c.amount, c.weights), c.portions);
  }
}

// The worked example: people 0 (the user, who paid), 1 and 2.
SplitBody worked_example() {
  SplitBody body;
  body.people = {{"Me", true}, {"B", false}, {"C", false}};
  body.items = {{.name = "first", .qty = 1, .amount = 100'000, .shares = {{0, 1}, {1, 1}, {2, 1}}},
                {.name = "second", .qty = 1, .amount = 25'000, .shares = {{1, 2}, {2, 1}}}};
  body.charges = {.vat = 10'000, .service = 5'000, .discount = 2'000};
  body.bill_total = 140'000;
  return body;
}

TEST(SplitSums, FollowTheWorkedExampleNumberForNumber) {
  SplitBody body = worked_example();
  // The charges net 13,000, so 138,000 is divided over item weights of about 33,333.33, 50,000 and
  // 41,666.67. The floors are 36,800, 55,200 and 45,999, and the unit left goes to person 2, whose
  // fraction is the largest.
  EXPECT_EQ(body.shares(), (ShareTotals{.shares = {36'800, 55'200, 46'000}, .unassigned = 0, .total = 138'000}));
  EXPECT_EQ(body.bill_difference(), 2'000);
  body.recompute_debts();
  EXPECT_EQ(body.debts, (std::vector<Debt>{{.person = 1, .amount = 55'200, .adjusted = false, .task_id = {}},
                                           {.person = 2, .amount = 46'000, .adjusted = false, .task_id = {}}}));

  const RecordId task{RecordId::Bytes{1, 2, 3, 4, 5, 6, 0x40, 8, 0x80, 10, 11, 12, 13, 14, 15, 16}};
  SplitBody adjusted = worked_example();
  // An adjusted debt keeps its typed amount and its task id, although the share computed for
  // person 1 is 55,200.
  adjusted.debts = {{.person = 1, .amount = 50'000, .adjusted = true, .task_id = task}};
  adjusted.recompute_debts();
  EXPECT_EQ(adjusted.debts, (std::vector<Debt>{{.person = 1, .amount = 50'000, .adjusted = true, .task_id = task},
                                               {.person = 2, .amount = 46'000, .adjusted = false, .task_id = {}}}));

  // When someone else paid, the user is the one debtor recorded; what person 2 owes the payer is
  // not listed.
  SplitBody someone_else_paid = worked_example();
  someone_else_paid.payer = 1;
  someone_else_paid.recompute_debts();
  EXPECT_EQ(someone_else_paid.debts,
            (std::vector<Debt>{{.person = 0, .amount = 36'800, .adjusted = false, .task_id = {}}}));

  SplitBody unshared = worked_example();
  unshared.items.push_back({.name = "third", .qty = 1, .amount = 30'000, .shares = {}});
  EXPECT_EQ(unshared.shares(),
            (ShareTotals{.shares = {36'800, 55'200, 46'000}, .unassigned = 30'000, .total = 168'000}));
}

TEST(SplitSums, HandleDiscountsMissingPeopleAndKeptDebts) {
  SplitBody discounted = worked_example();
  // Net charges of −485,000 outweigh the 125,000 of items, so the amount to divide is held at 0
  // while the total keeps its negative value.
  discounted.charges.discount = 500'000;
  EXPECT_EQ(discounted.shares(),
            (ShareTotals{.shares = {0, 0, 0}, .unassigned = 0, .total = 125'000 + 15'000 - 500'000}));
  discounted.recompute_debts();
  EXPECT_TRUE(discounted.debts.empty());
  discounted.debts = {{.person = 2, .amount = 7, .adjusted = true, .task_id = {}},
                      {.person = 1, .amount = 9, .adjusted = false, .task_id = {}}};
  discounted.recompute_debts();
  EXPECT_EQ(discounted.debts, (std::vector<Debt>{{.person = 2, .amount = 7, .adjusted = true, .task_id = {}}}))
      << "an adjusted debt stays while its person's share is 0; another is dropped";

  SplitBody no_total = worked_example();
  no_total.bill_total.reset();
  EXPECT_EQ(no_total.bill_difference(), 0);
  no_total.bill_total = 100'000;
  EXPECT_EQ(no_total.bill_difference(), -38'000);

  SplitBody missing_person = worked_example();
  // Person 7 is outside the three people, so the item counts as unassigned. The 13,000 of charges
  // then has no weights to fall on and appears in the total alone.
  missing_person.items = {{.name = "ghost", .qty = 1, .amount = 40'000, .shares = {{7, 3}}}};
  EXPECT_EQ(missing_person.shares(), (ShareTotals{.shares = {0, 0, 0}, .unassigned = 40'000, .total = 53'000}));

  SplitBody typed = SplitBody::typed_debt("Me", "Lan", true, 50'000);
  const std::vector<Debt> before = typed.debts;
  typed.recompute_debts();
  EXPECT_EQ(typed.debts, before);

  SplitBody nobody = worked_example();
  // With nobody marked as the user, no person passes the owing test, so even an adjusted debt
  // goes.
  nobody.people[0].me = false;
  nobody.debts = {{.person = 1, .amount = 5, .adjusted = true, .task_id = {}}};
  nobody.recompute_debts();
  EXPECT_TRUE(nobody.debts.empty());

  SplitBody twice = worked_example();
  twice.debts = {{.person = 1, .amount = 1, .adjusted = false, .task_id = {}},
                 {.person = 1, .amount = 2, .adjusted = true, .task_id = {}}};
  twice.recompute_debts();
  EXPECT_EQ(twice.debts[0], (Debt{.person = 1, .amount = 55'200, .adjusted = false, .task_id = {}}))
      << "the first old debt of a person counts; a later one is dropped";
}

// Unvalidated bodies reach the sums: an item near 2^63 makes the final stage's products pass
// 2^128, which must not wrap.
TEST(SplitSums, StayExactFarBeyondTheLimits) {
  SplitBody body;
  body.people = {{"A", true}, {"B", false}, {"C", false}};
  body.items = {{.name = "all",
                 .qty = 1,
                 .amount = std::numeric_limits<std::int64_t>::max(),
                 .shares = {{0, 1}, {1, 1}, {2, 1}}}};
  EXPECT_EQ(body.shares().shares, (std::vector<std::int64_t>{3'074'457'345'618'258'603, 3'074'457'345'618'258'602,
                                                             3'074'457'345'618'258'602}));
}

TEST(SplitSums, EqualPythonsIntegersOnTwoThousandBodies) {
  std::ifstream in(GB_SOURCE_DIR "/core/domain/testdata/split_sums.jsonl");
  ASSERT_TRUE(in) << "make_split_sums.py writes the table";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    SCOPED_TRACE(rows);
    auto row = json::decode<SumsRow>(line, json::document_depth);
    ASSERT_TRUE(row) << row.error().detail;
    // Python wrote the body as the body's writer does.
    const std::string_view body_text = std::string_view(line).substr(8, line.rfind(R"(,"shares":[)") - 8);
    // The slice skips the 8 characters of the leading body key and ends at the last shares key,
    // since the body's own text may hold the same key earlier. This has to run before
    // recompute_debts changes the body.
    EXPECT_EQ(row->body.encode(), body_text);
    const ShareTotals totals = row->body.shares();
    EXPECT_EQ(totals.shares, row->shares);
    EXPECT_EQ(totals.unassigned, row->unassigned);
    EXPECT_EQ(totals.total, row->total);
    EXPECT_EQ(row->body.bill_difference(), row->difference);
    row->body.recompute_debts();
    EXPECT_EQ(row->body.debts, row->debts);
    if (HasFailure()) break;
  }
  // Catches a table cut short, which would otherwise pass on the rows it still has.
  EXPECT_EQ(rows, 2000);
}

}  // namespace
}  // namespace gornbrim
