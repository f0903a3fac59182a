/*
 * Checks the receipt parser twice over: as a whole through parse_bill, and stage by stage through
 * the functions in steps. The stages run in the parser's order: the layout turns boxes into lines,
 * rows and records, the totals split items from summary amounts, and names are then aligned with
 * the items. Later stages take the results of earlier ones and hold pointers into them, so a test
 * keeps the layout alive while it reads the totals. Most receipts are drawn from two small helpers
 * whose fixed spacing is chosen against the row tolerance. Larger tests are tables of named cases,
 * traced so that a failure shows which case broke.
 */
#include "core/domain/bill.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/domain/internal/bill_steps.h"
#include "core/domain/testdata/example_receipt.h"
#include "tests/support/python.h"

namespace gornbrim::bill {

namespace bill_test {

OcrLine box(std::string text, double x, double y, double w, double h = 0.02) {
  return {std::move(text), x, y, w, h, 0.9f};
}

// One printed row of a simple receipt: a label at the left, perhaps a unit price in its own
// column, perhaps an amount in the amount column; rows 0.04 apart from the top down.
struct Printed {
  // An empty text in any of the three columns means no box is drawn there, not a box with blank
  // text.
  std::string label;
  std::string amount;
  // The default lets a row be written as label and amount alone, which is the usual form in the
  // tables.
  std::string unit = {};
};

// The step of 0.04 between rows exceeds both the row tolerance of 0.011 and the label search range
// of 3 × 0.011 = 0.033. A row without a label therefore cannot borrow its neighbour's, which the
// cases with blank labels depend on.
std::vector<OcrLine> simple_receipt(std::initializer_list<Printed> rows) {
  std::vector<OcrLine> lines;
  double y = 0.8;
  for (const Printed &row : rows) {
    // Boxes go in as label, unit price, amount, and rows from the top down. The parser settles
    // ties by input order, so this order is part of the input.
    if (!row.label.empty()) lines.push_back(box(row.label, 0.05, y, 0.30));
    if (!row.unit.empty()) lines.push_back(box(row.unit, 0.57, y, 0.10));
    if (!row.amount.empty()) lines.push_back(box(row.amount, 0.80, y, 0.12));
    y -= 0.04;
  }
  return lines;
}

// Follows one receipt through the intermediate results before checking the draft, so that a change
// in behaviour shows up at the stage that caused it.
TEST(BillParser, TheExampleReceiptStepByStep) {
  const std::vector<OcrLine> lines = testdata::example_lines();
  EXPECT_EQ(header_tilt(lines), 0);

  const steps::Layout layout = steps::layout(lines);
  EXPECT_EQ(layout.tilt, 0);
  // 0.55 times the box height of 0.02.
  EXPECT_DOUBLE_EQ(layout.tol, 0.011);
  EXPECT_DOUBLE_EQ(layout.top, 0.799);
  EXPECT_TRUE(layout.header_found);
  EXPECT_DOUBLE_EQ(layout.header_left, 0.05);
  std::vector<std::int64_t> tokens;
  for (const Line &line : layout.lines) {
    // The parsed lines keep the input's order and number, so a line's offset in the vector finds
    // its source box. With no tilt, the level is simply the box centre, y + 0.01.
    EXPECT_DOUBLE_EQ(line.level, lines[&line - layout.lines.data()].y + 0.01) << line.text;
    tokens.insert(tokens.end(), line.amounts.begin(), line.amounts.end());
  }
  EXPECT_EQ(tokens, (std::vector<std::int64_t>{25000, 50000, 30000, 30000, 80000, 8000, 88000}));

  // Rows run from the top down and amounts by right edge, so the unit price comes before the line
  // total in the first two rows.
  const std::vector<std::vector<std::int64_t>> rows = {{25000, 50000}, {30000, 30000}, {80000}, {8000}, {88000}};
  ASSERT_EQ(layout.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(layout.rows[i].amounts, rows[i]) << i;
  // Holds just the two fields compared here. A row with a single amount has no unit price, hence
  // the empty unit in the last three records.
  struct Record {
    std::optional<std::int64_t> unit;
    std::int64_t amount;
  };
  const std::vector<Record> records = {{25000, 50000}, {30000, 30000}, {{}, 80000}, {{}, 8000}, {{}, 88000}};
  // A fatal check, because the loop below indexes both vectors by the same range.
  ASSERT_EQ(layout.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(layout.records[i].unit, records[i].unit) << i;
    EXPECT_EQ(layout.records[i].amount, records[i].amount) << i;
  }

  const steps::Totals totals = steps::totals(layout.records, layout.lines, layout.tol);
  // Records 0 and 1 are the items, 50000 + 30000 = 80000. Record 2 prints that very sum, so it is
  // taken as the subtotal and the split falls before it.
  EXPECT_EQ(totals.split, 2u);
  EXPECT_TRUE(totals.subtotal_found);
  EXPECT_EQ(totals.items_sum, 80000);
  // The cut lies below the items' levels, 0.76 and 0.72, so their names stay on the item side.
  EXPECT_DOUBLE_EQ(totals.cut_level, 0.6555);
  ASSERT_EQ(totals.pairs.size(), 3u);
  // Zero-based positions in layout.lines. The pairs are compared by address, so they must point at
  // the layout's own lines and not at copies.
  const std::size_t labels[] = {13, 15, 17};  // lines 14, 16 and 18
  const std::int64_t amounts[] = {80000, 8000, 88000};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(totals.pairs[i].label, &layout.lines[labels[i]]) << i;
    EXPECT_EQ(totals.pairs[i].amount, amounts[i]) << i;
  }
  // The items' 80000 plus the VAT of 8000 gives the printed 88000, which makes the bill balanced.
  EXPECT_EQ(totals.vat, 8000);
  EXPECT_EQ(totals.total, 88000);
  EXPECT_TRUE(totals.balanced);

  // Lines 6 and 10 name the items, each at its own level.
  EXPECT_EQ(steps::name_lines(layout, totals), (std::vector<std::size_t>{5, 9}));
  const double item_levels[] = {0.76, 0.72}, name_levels[] = {0.76, 0.72};
  const steps::Alignment alignment = steps::align_names(item_levels, name_levels, layout.tol);
  EXPECT_EQ(alignment.shift, 0);
  EXPECT_EQ(alignment.lines, (std::vector<std::vector<std::size_t>>{{0}, {1}}));

  const BillDraft draft = parse_bill(lines);
  EXPECT_EQ(draft.items, testdata::example_draft().items);
  EXPECT_EQ(draft, testdata::example_draft());
}

// Malformed groupings must yield nothing at all, not the well-formed part of them.
TEST(BillParser, MoneyTokensAreGroupedDigitsOnly) {
  struct Case {
    std::string_view text;
    std::vector<std::int64_t> tokens;
  };
  // The limits at work: "1.234.56" does not give 1234, "0.000" falls below the minimum of 1, and
  // "1.000.000.000.000" is one above the maximum. The two separators may be mixed, as in
  // "1.234,567", and a trailing full stop does no harm, but "100.000,00" is refused because its
  // last group has two digits.
  for (const Case &c : std::initializer_list<Case>{
           {"-50.000", {}},
           {"150000", {}},
           {"12.50", {}},
           {"1.234.56", {}},
           {"2024", {}},
           {"1.2345", {}},
           {"1.234.5678", {}},
           {"100.000,00", {}},
           {"1,5", {}},
           {"0.000", {}},
           {"12/03 10:30", {}},
           {"12/03.000", {}},
           {"Tổng: 1.234.567đ", {1234567}},
           {"12,500 x 2", {12500}},
           {"1.234,567", {1234567}},
           {"150.000đ 150.000 VND", {150000, 150000}},
           {"999.999.999.999", {999999999999}},
           {"1.000.000.000.000", {}},
           {"x25.000y", {25000}},
           {"25.000.", {25000}},
           {"", {}},
       }) {
    EXPECT_EQ(money_tokens(c.text), c.tokens) << c.text;
  }
}

TEST(BillParser, FoldingAndSummaryLabels) {
  EXPECT_EQ(fold("ĐƠN GIÁ"), "don gia");
  EXPECT_EQ(fold("Thành Tiền"), "thanh tien");
  EXPECT_EQ(fold("Tổng Cộng"), "tong cong");
  // Å folds to "a", while Ä, Ë, Î, Ö and Ü are lowered and keep their marks: the table covers
  // chosen letters, not every accented vowel.
  EXPECT_EQ(fold("Hà Nội ÅÄËÎÖÜ"), "ha noi aäëîöü");
  EXPECT_EQ(fold("ca\xCC\x80 phe\xCC\x82"), "ca\xCC\x80 phe\xCC\x82") << "combining marks pass through";
  // The literal is split after \xFF because a hexadecimal escape takes in as many hex digits as
  // follow, and "B" is one.
  EXPECT_EQ(fold("a\xFF"
                 "B"),
            "a\xFF"
            "b")
      << "bytes that are no UTF-8 stay";
  // Two of these are imperfect readings that must still match: a leading plus sign, and "hanh
  // tien" without its first letter.
  for (std::string_view label : {"tong cong", "vat 10%", "thue gtgt", "+thanh toan", "so tien", "hanh tien"}) {
    EXPECT_TRUE(is_summary_label(label)) << label;
  }
  // The match is made at the start of the text, so "cong tong" fails, and " tong" shows that the
  // caller has to trim first.
  for (std::string_view label : {"ca phe", "cong tong", " tong", "thanh"})
    EXPECT_FALSE(is_summary_label(label)) << label;
}

// Every code point the fold table maps to a letter is that letter with marks, as Python's
// Unicode database decomposes it; đ alone has no decomposition.
TEST(BillParser, TheFoldTableAgreesWithUnicodeDecompositions) {
  // The code points go to the script in ascending order and the expected text is built in the same
  // order, one line per code point, so the outputs can be compared as whole strings. For đ
  // (U+0111) the script is expected to answer "-".
  std::vector<std::string> args;
  std::string expected;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (auto letter = steps::folded_letter(c)) {
      args.push_back(fmt::format("{:X}", static_cast<std::uint32_t>(c)));
      expected += fmt::format("{:X} {}\n", static_cast<std::uint32_t>(c), c == 0x111 ? '-' : *letter);
    }
  }
  // The script is asked only about code points the table already maps, so it could not notice an
  // entry that went missing. The fixed count does.
  EXPECT_EQ(args.size(), 68u);
  EXPECT_EQ(steps::folded_letter(0xE5), 'a');
  EXPECT_EQ(steps::folded_letter(0xE4), std::nullopt);
  EXPECT_EQ(steps::folded_letter(0xE7), std::nullopt);
  EXPECT_EQ(testing::python_output("core/domain/testdata/nfd_letters.py", args), expected);
}

TEST(BillParser, TiltFromTheHeadersElseFromAmountPairs) {
  // A: the amount header 0.715 right of "Tên món", 0.0232 higher.
  std::vector<OcrLine> headers = {box("Tên món", 0.05, 0.80, 0.15), box("Thành tiền", 0.75, 0.8232, 0.18),
                                  box("TT", 0.50, 0.85, 0.05), box("Tiền", 0.20, 0.80, 0.05)};
  // Slopes run between box centres: (0.125, 0.81) to (0.84, 0.8332), about 0.0324. "TT" and "Tiền"
  // are also on the page and must not be taken for the amount header, as either would give another
  // slope.
  EXPECT_NEAR(header_tilt(headers), (0.8332 - 0.81) / (0.84 - 0.125), 1e-12);
  // B: one line total beside its unit price (only the ordered pair with the total right of it).
  std::vector<OcrLine> pair = {box("25.000", 0.57, 0.75, 0.10), box("50.000", 0.80, 0.76, 0.12)};
  // The centres are (0.62, 0.76) and (0.86, 0.77), and 50.000 is twice 25.000, so the slope is
  // 0.01 / 0.24, about 0.042.
  EXPECT_NEAR(header_tilt(pair), (0.77 - 0.76) / (0.86 - 0.62), 1e-12);
  // A header without an amount header falls back to the pairs.
  pair.push_back(box("Tên món", 0.05, 0.80, 0.15));
  EXPECT_NEAR(header_tilt(pair), (0.77 - 0.76) / (0.86 - 0.62), 1e-12);
  struct Case {
    const char *name;
    std::vector<OcrLine> lines;
  };
  // Each case with boxes spoils one condition of a valid pair: 60.000 is 2.4 times 25.000; 21.000
  // is 21 times 1.000; the centres lie 0.05 apart in height; the right edges, 0.67 and 0.70, are
  // nearly the same. With no pair left, the tilt is exactly 0.
  for (const Case &c :
       {Case{"not a multiple", {box("25.000", 0.57, 0.75, 0.10), box("60.000", 0.80, 0.76, 0.12)}},
        Case{"over 20 times", {box("1.000", 0.57, 0.75, 0.10), box("21.000", 0.80, 0.76, 0.12)}},
        Case{"too far apart", {box("25.000", 0.57, 0.75, 0.10), box("50.000", 0.80, 0.80, 0.12)}},
        Case{"right edges too close", {box("25.000", 0.57, 0.75, 0.10), box("50.000", 0.58, 0.76, 0.12)}},
        Case{"no lines", {}}}) {
    EXPECT_EQ(header_tilt(c.lines), 0) << c.name;
  }
  // Three slopes: the middle one.
  std::vector<OcrLine> three = {box("10.000", 0.40, 0.50, 0.10), box("20.000", 0.60, 0.51, 0.10),
                                box("40.000", 0.80, 0.53, 0.10)};
  // The three pairs give 0.01 / 0.2 = 0.05, 0.02 / 0.2 = 0.1 and 0.03 / 0.4 = 0.075. The median is
  // the last, from the outer two boxes.
  EXPECT_NEAR(header_tilt(three), (0.54 - 0.51) / (0.85 - 0.45), 1e-12);
}

TEST(BillParser, TheRowToleranceHasAFloor) {
  const std::vector<OcrLine> small = {box("a", 0, 0.5, 0.1, 0.005), box("b", 0, 0.6, 0.1, 0.005)};
  // 0.55 × 0.005 is 0.00275, below the floor of 0.006, so the floor applies. An empty page has no
  // heights to measure and gets the same value.
  EXPECT_EQ(steps::layout(small).tol, 0.006);
  EXPECT_EQ(steps::layout({}).tol, 0.006);
  // The upper median of four heights.
  const std::vector<OcrLine> four = {box("a", 0, 0, 0, 0.01), box("b", 0, 0, 0, 0.04), box("c", 0, 0, 0, 0.02),
                                     box("d", 0, 0, 0, 0.03)};
  // Sorted, the heights are 0.01, 0.02, 0.03 and 0.04; with an even count the higher of the middle
  // two is taken.
  EXPECT_DOUBLE_EQ(steps::layout(four).tol, 0.55 * 0.03);
}

TEST(BillParser, RowsGroupByTheLevelOfTheirFirstLine) {
  const double tol = 0.01;
  // The arguments start with the level, while Line ends with it, so mind the order when adding
  // cases. Both texts stay empty because grouping is checked on positions and amounts.
  auto line = [](double level, double left, double right, std::int64_t amount) {
    return Line{"", "", {amount}, left, right, level};
  };
  struct Case {
    const char *name;
    std::vector<Line> lines;
    std::vector<std::vector<std::int64_t>> rows;
  };
  // In the last case each line is 0.008 from the one before, within the tolerance of 0.01, yet the
  // third is 0.016 from the first and opens a new row. Measuring from the opening line keeps a
  // slowly drifting run of lines from joining into one row.
  for (const Case &c : {
           Case{"half a tolerance: one row, ordered by right edge",
                {line(0.5, 0.8, 0.9, 2), line(0.495, 0.5, 0.6, 1)},
                {{1, 2}}},
           Case{"one and a half: two rows", {line(0.5, 0.8, 0.9, 2), line(0.485, 0.5, 0.6, 1)}, {{2}, {1}}},
           Case{"a third line near the second, far from the first",
                {line(0.5, 0.8, 0.9, 1), line(0.492, 0.5, 0.6, 2), line(0.484, 0.3, 0.4, 3)},
                {{2, 1}, {3}}},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<Row> rows = group_rows(c.lines, tol);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].amounts, c.rows[i]);
  }
  // The row keeps the level of its higher line, which opened it, but takes its left edge from the
  // lower line, which has the smaller right edge and so comes first. The right edge, 0.9, is that
  // of the opening line.
  const std::vector<Row> one = group_rows(std::vector<Line>{line(0.5, 0.8, 0.9, 2), line(0.495, 0.5, 0.6, 1)}, tol);
  EXPECT_EQ(one[0].level, 0.5);
  EXPECT_EQ(one[0].left, 0.5);
  EXPECT_EQ(one[0].right, 0.9);
}

// Covers a unit price and its total that are too far apart to share a row but still belong
// together.
TEST(BillParser, AUnitPriceAboveItsTotalMergesElseItsAmountIsZero) {
  // 1.000 stands 0.2 left of the column; 1.5 tolerances lower stands 30.000 (or 25.500). (Over 20
  // times the price, the two give the page no tilt.)
  for (const auto &[lower, merged] : {std::pair{"30.000", true}, std::pair{"25.500", false}}) {
    SCOPED_TRACE(lower);
    // The centres are 0.71 and 0.6935, which is 0.0165 or 1.5 tolerances apart, so they form
    // separate rows. 30.000 is 30 times 1.000 and may be its total; 25.500 is no whole multiple.
    const std::vector<OcrLine> lines = {box("Tổng cộng", 0.05, 0.90, 0.3), box("99.000", 0.80, 0.90, 0.12),
                                        box("1.000", 0.60, 0.70, 0.12), box(lower, 0.80, 0.7 - 0.0165, 0.12)};
    const steps::Layout layout = steps::layout(lines);
    // The rows stay three in both cases: merging happens between records and leaves the rows as
    // they were.
    ASSERT_EQ(layout.rows.size(), 3u);
    const steps::Parsed &unit = layout.records[1];
    EXPECT_EQ(unit.unit, 1000);
    // Even when merged, the record lists only the amounts of its upper row; the total from the
    // lower row appears in the amount field alone. The balance test further down relies on this.
    EXPECT_EQ(unit.amounts, std::vector<std::int64_t>{1000});
    EXPECT_EQ(unit.left, 0.60);
    if (merged) {
      ASSERT_EQ(layout.records.size(), 2u);
      EXPECT_EQ(unit.amount, 30000);
      // A merged record lies midway between its two rows, at 0.70175.
      EXPECT_NEAR(unit.level, (0.71 + 0.71 - 0.0165) / 2, 1e-12);
    } else {
      ASSERT_EQ(layout.records.size(), 3u);
      // A price left of the amount column with no matching total stays a record of its own, with
      // amount 0, so it adds nothing to the items' sum.
      EXPECT_EQ(unit.amount, 0);
      EXPECT_EQ(layout.records[2].amount, 25500);
    }
  }
}

TEST(BillParser, ALabelStartsLeftOfTheRecordOnly) {
  const double tol = 0.01;
  auto line = [](std::string text, double left, double level) {
    return Line{std::move(text), fold(text), money_tokens(text), left, left + 0.3, level};
  };
  // 0.5078125 and 0.4921875 are 0.5 plus and minus 1/128, which binary floating point holds
  // exactly, so the two distances from 0.50 are truly equal. Decimal values such as 0.508 and
  // 0.492 might differ in the last bit and hide the tie. "ab" sits right at 0.50 but has too few
  // letters to be a label.
  const std::vector<Line> lines = {line("Tổng 80.000", 0.8, 0.50), line("Tổng cộng", 0.05, 0.5078125),
                                   line("VAT", 0.05, 0.4921875), line("ab", 0.05, 0.50), line("Cà phê", 0.05, 0.531)};
  EXPECT_EQ(row_label(lines, 0.8, 0.50, tol), &lines[1]) << "equal distance: the earlier line";
  // "Cà phê" is 0.006 away and "Tổng cộng" about 0.017; both are in range and the nearer wins.
  EXPECT_EQ(row_label(lines, 0.8, 0.525, tol), &lines[4]);
  EXPECT_EQ(row_label(lines, 0.05, 0.50, tol), nullptr) << "no line starts left of 0.05";
  EXPECT_EQ(row_label(lines, 0.8, 0.6, tol), nullptr) << "none within 3 tolerances";
  // A text and its amount in one box are no label of their own record.
  const std::vector<Line> alone = {line("Tổng 80.000", 0.8, 0.50)};
  // The comparison is strict: a line starting at 0.8 is not left of 0.8.
  EXPECT_EQ(row_label(alone, 0.8, 0.50, tol), nullptr);
}

// The charges are tried in combinations, each added to or subtracted from the items' sum, and a
// combination counts when its result is printed.
TEST(BillParser, ChargesAndTheTotalFollowTheMaskThatUsesMostCharges) {
  struct Case {
    const char *name;
    std::vector<OcrLine> lines;
    std::int64_t vat, service, discount;
    std::optional<std::int64_t> total;
    bool balanced;
    // The number of items only; their names and quantities have a test of their own.
    std::size_t items;
  };
  // In the first case 100.000 + 5.000 − 5.000 equals the printed 100.000, but so does no charge at
  // all; the combination with more charges wins. With VAT included, 110.000 is printed nowhere, so
  // the VAT is reported as 0 although a line shows it. The unlabelled 8.000 becomes VAT because it
  // completes 108.000. In the last two cases the second amount equals the sum before it, like a
  // subtotal would; the summary label that follows, or its own unit price, keeps it an item.
  for (const Case &c : std::initializer_list<Case>{
           {"service and discount: mask 6",
            simple_receipt({{"Phở bò", "60.000"},
                            {"Bún chả", "40.000"},
                            {"Tạm tính", "100.000"},
                            {"Phí phục vụ", "5.000"},
                            {"Giảm giá", "5.000"},
                            {"Tổng cộng", "100.000"}}),
            0, 5000, 5000, 100000, true, 2},
           {"VAT included in the prices: mask 0",
            simple_receipt({{"Phở bò", "60.000"},
                            {"Bún chả", "40.000"},
                            {"Tổng tiền hàng", "100.000"},
                            {"VAT 10% (đã gồm)", "10.000"},
                            {"Tổng cộng", "100.000"}}),
            0, 0, 0, 100000, true, 2},
           {"a tax line without its label",
            simple_receipt({{"Phở bò", "60.000"},
                            {"Bún chả", "40.000"},
                            {"Tạm tính", "100.000"},
                            {"", "8.000"},
                            {"Tổng cộng", "108.000"}}),
            8000, 0, 0, 108000, true, 2},
           {"no subtotal, a tip in the total",
            simple_receipt({{"Phở bò", "50.000"}, {"Bún chả", "30.000"}, {"Tổng cộng", "90.000"}}), 0, 0, 0, 90000,
            false, 2},
           {"a single amount row", simple_receipt({{"Tổng cộng", "90.000"}}), 0, 0, 0, 90000, false, 0},
           {"two vat labels: the second is a service charge",
            simple_receipt({{"Phở bò", "60.000"},
                            {"Bún chả", "40.000"},
                            {"Tạm tính", "100.000"},
                            {"VAT 8%", "8.000"},
                            {"VAT phí phục vụ", "5.000"},
                            {"Tổng cộng", "113.000"}}),
            8000, 5000, 0, 113000, true, 2},
           {"tiền trước thuế sets no charge",
            simple_receipt({{"Phở bò", "60.000"},
                            {"Bún chả", "40.000"},
                            {"Tiền trước thuế", "100.000"},
                            {"Thuế GTGT", "8.000"},
                            {"Tổng cộng", "108.000"}}),
            8000, 0, 0, 108000, true, 2},
           {"equal items stay items before a summary label",
            simple_receipt({{"Phở bò", "20.000"}, {"Bún chả", "20.000"}, {"Tổng cộng", "40.000"}}), 0, 0, 0, 40000,
            true, 2},
           {"an item equal to the sum so far by its unit price",
            simple_receipt({{"Phở bò", "25.000"}, {"Bún chả", "25.000", "25.000"}, {"Tổng cộng", "50.000"}}), 0, 0, 0,
            50000, true, 2},
       }) {
    SCOPED_TRACE(c.name);
    const BillDraft draft = parse_bill(c.lines);
    EXPECT_EQ(draft.vat, c.vat);
    EXPECT_EQ(draft.service, c.service);
    EXPECT_EQ(draft.discount, c.discount);
    EXPECT_EQ(draft.total, c.total);
    EXPECT_EQ(draft.balanced, c.balanced);
    EXPECT_EQ(draft.items.size(), c.items);
  }
}

// A subtotal row merged with a unit price carries only that price among the summary amounts,
// so no combination is printed: the bill is not balanced, though the total is the items' sum.
TEST(BillParser, BalancedOnlyWhenAPrintedAmountIsReproduced) {
  // The centres of "1.000" and the lower "30.000" are 0.71 and 0.694, more than one tolerance
  // apart, so they become two rows and then one merged record with amount 30000. That equals the
  // single item, which makes it the subtotal.
  const std::vector<OcrLine> lines = {box("Cơm gà", 0.05, 0.75, 0.3), box("30.000", 0.80, 0.75, 0.12),
                                      box("Tổng cộng", 0.05, 0.70, 0.3), box("1.000", 0.50, 0.70, 0.10),
                                      box("30.000", 0.80, 0.684, 0.12)};
  const steps::Layout layout = steps::layout(lines);
  const steps::Totals totals = steps::totals(layout.records, layout.lines, layout.tol);
  EXPECT_TRUE(totals.subtotal_found);
  EXPECT_EQ(totals.split, 1u);
  ASSERT_EQ(totals.pairs.size(), 1u);
  // The pair carries the unit price and not the merged 30000, so the items' sum has nothing
  // printed to match.
  EXPECT_EQ(totals.pairs[0].amount, 1000);
  const BillDraft draft = parse_bill(lines);
  EXPECT_EQ(draft.items, (std::vector<BillItem>{{"Cơm gà", 30000, 1, true}}));
  EXPECT_EQ(draft.total, 30000);
  EXPECT_FALSE(draft.balanced);
}

TEST(BillParser, NameCleaning) {
  struct Case {
    std::string_view line, name;
  };
  // A leading number or letter index goes with its full stop, with or without a space after it,
  // but a digit after the stop marks a decimal: "1.Cà phê" loses its prefix and "1.5L Nước" keeps
  // it. "1." alone is kept, whereas a text made of bullets or stops alone ends up empty.
  for (const Case &c : std::initializer_list<Case>{
           {"1. Cà phê đen", "Cà phê đen"},
           {"1.Cà phê", "Cà phê"},
           {"A. Trà", "Trà"},
           {"12B. Bún", "Bún"},
           {"• Bánh mì", "Bánh mì"},
           {"  -- * Nem rán ", "Nem rán"},
           {"Cà phê 2.0", "Cà phê 2.0"},
           {"(L) Trà sữa", "(L) Trà sữa"},
           {"²nd Cà phê", "²nd Cà phê"},
           {"1.5L Nước", "1.5L Nước"},
           {"0.5L Trà", "0.5L Trà"},
           {"2.5kg Thịt", "2.5kg Thịt"},
           {"1.", "1."},
           {". Trà", "Trà"},
           {"...", ""},
       }) {
    EXPECT_EQ(steps::clean_name(c.line), c.name) << c.line;
  }
}

TEST(BillParser, QuantityCells) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> qty;
  };
  // Accepted are 1 to 99, with an optional plus and leading zeros, and nothing else in the text,
  // not even a trailing space. The two long runs check that value counts and not length: 26 zeros
  // and a 3 give 3, while a number too large for 64 bits gives none instead of wrapping round.
  for (const Case &c : std::initializer_list<Case>{{"3", 3},
                                                   {"+3", 3},
                                                   {"99", 99},
                                                   {"07", 7},
                                                   {"1", 1},
                                                   {"0", {}},
                                                   {"-3", {}},
                                                   {"100", {}},
                                                   {"2x", {}},
                                                   {"+", {}},
                                                   {"", {}},
                                                   {"-0", {}},
                                                   {"3 ", {}},
                                                   {"000000000000000000000000003", 3},
                                                   {"99999999999999999999999", {}}}) {
    EXPECT_EQ(steps::quantity_cell(c.text), c.qty) << c.text;
  }
}

TEST(BillParser, NamesAndQuantities) {
  struct Case {
    const char *name;
    std::vector<OcrLine> lines;
    std::vector<BillItem> items;
  };
  // Names one line (two tolerances) above their amounts, under a column header.
  std::vector<OcrLine> above = {box("Tên món", 0.05, 0.85, 0.15)};
  // Amount centres are 0.76, 0.70 and 0.64, and each name sits 0.022 higher, which is outside the
  // row tolerance of 0.011. The names can be matched only by shifting the whole column.
  for (int i = 0; i < 3; ++i) {
    const double y = 0.75 - 0.06 * i;
    above.push_back(box(std::array{"Cà phê sữa", "Bạc xỉu", "Trà đào"}[i], 0.05, y + 0.022, 0.3));
    above.push_back(box(std::array{"29.000", "32.000", "35.000"}[i], 0.80, y, 0.12));
  }
  above.push_back(box("Tổng cộng", 0.05, 0.55, 0.3));
  above.push_back(box("96.000", 0.80, 0.55, 0.12));
  // The shift of −4 makes up for an offset of two tolerances, so one step is half a tolerance,
  // 0.0055, and negative means the names move down.
  EXPECT_EQ(steps::align_names(std::array{0.76, 0.70, 0.64}, std::array{0.782, 0.722, 0.662}, 0.011).shift, -4);

  // The amount's centre is 0.81 and the two name lines lie at 0.816 and 0.804, one just above and
  // one just below, so both belong to the item and are joined from the top down.
  std::vector<OcrLine> two_lines = simple_receipt({{"", "45.000"}, {"Tổng cộng", "45.000"}});
  two_lines.push_back(box("Trà sữa", 0.05, 0.806, 0.2));
  two_lines.push_back(box("trân châu", 0.05, 0.794, 0.2));

  // The first dash line shares its height with a proper name and must be ignored; the second
  // stands at the item that has no other name, and is used with its dashes removed.
  std::vector<OcrLine> dash = simple_receipt({{"Bánh mì", "20.000"}, {"", "15.000"}, {"Tổng cộng", "35.000"}});
  dash.push_back(box("- Thêm trứng", 0.10, 0.80, 0.2));
  dash.push_back(box("-- Sữa tươi", 0.10, 0.76, 0.2));

  // A lone number between the name and the amount, at the same height; a quantity read from such a
  // cell is not marked uncertain.
  std::vector<OcrLine> cell = simple_receipt({{"Trà đá", "15.000"}, {"Tổng cộng", "15.000"}});
  cell.push_back(box("3", 0.70, 0.80, 0.02));

  // Quantities in figures: "Bia" at 60.000 counts 3 because an earlier row prints its unit price
  // of 20.000, and that is certain. "Khăn lạnh" at 4.000 against 2.000 gives 2, but no unit price
  // is printed, so it stays a guess. 60.000.000 / 30.000 is 2000, above the limit of 1000, so the
  // quantity falls back to 1; the guess of 2.000.000 / 1.000 is also 2000 and is cut to 1000.
  for (const Case &c : {
           Case{"names one line above",
                above,
                {{"Cà phê sữa", 29000, 1, true}, {"Bạc xỉu", 32000, 1, true}, {"Trà đào", 35000, 1, true}}},
           Case{"a name over two lines", two_lines, {{"Trà sữa trân châu", 45000, 1, true}}},
           Case{"numbering, bullets, decimals",
                simple_receipt({{"1. Cà phê đen", "20.000"},
                                {"• Bánh mì", "15.000"},
                                {"Cà phê 2.0", "30.000"},
                                {"1.5L Nước", "10.000"},
                                {"Tổng cộng", "75.000"}}),
                {{"Cà phê đen", 20000, 1, true},
                 {"Bánh mì", 15000, 1, true},
                 {"Cà phê 2.0", 30000, 1, true},
                 {"1.5L Nước", 10000, 1, true}}},
           Case{"a dash name where no name is", dash, {{"Bánh mì", 20000, 1, true}, {"Sữa tươi", 15000, 1, true}}},
           Case{"a quantity cell left of the amount", cell, {{"Trà đá", 15000, 3, false}}},
           Case{
               "the same dish again",
               simple_receipt(
                   {{"Bia", "20.000", "20.000"}, {"Mực nướng", "80.000"}, {"Bia", "60.000"}, {"Tổng cộng", "160.000"}}),
               {{"Bia", 20000, 1, false}, {"Mực nướng", 80000, 1, true}, {"Bia", 60000, 3, false}}},
           Case{"a guessed quantity",
                simple_receipt({{"Khăn lạnh", "2.000"}, {"Khăn lạnh", "4.000"}, {"Tổng cộng", "6.000"}}),
                {{"Khăn lạnh", 2000, 1, true}, {"Khăn lạnh", 4000, 2, true}}},
           Case{"over 1000 units: no unit rule; a guess is clamped",
                simple_receipt({{"Nước", "60.000.000", "30.000"},
                                {"Đá bào", "1.000"},
                                {"Đá bào", "2.000.000"},
                                {"Tổng cộng", "62.001.000"}}),
                {{"Nước", 60000000, 1, true}, {"Đá bào", 1000, 1, true}, {"Đá bào", 2000000, 1000, true}}},
           Case{"no names",
                simple_receipt({{"", "20.000"}, {"", "15.000"}, {"Tổng cộng", "35.000"}}),
                {{"", 20000, 1, true}, {"", 15000, 1, true}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_bill(c.lines).items, c.items);
  }
}

TEST(BillParser, WithoutAmountsOrRowsTheDraftIsEmpty) {
  // A default draft has no items, no total and is not balanced, so a page with nothing to add up
  // does not count as balanced.
  const BillDraft empty;
  EXPECT_EQ(parse_bill({}), empty);
  EXPECT_EQ(parse_bill(std::vector<OcrLine>{box("Cảm ơn quý khách", 0.1, 0.2, 0.5)}), empty);
  // Every amount above the column header.
  EXPECT_EQ(parse_bill(std::vector<OcrLine>{box("50.000", 0.8, 0.9, 0.1), box("Tên món", 0.05, 0.8, 0.15),
                                            box("Cà phê", 0.05, 0.7, 0.15)}),
            empty);
}

TEST(BillParser, AnyCoordinatesAreTaken) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<OcrLine> lines = testdata::example_lines();
  // Includes NaN of both signs, since the parser's ordering tells them apart while ordinary
  // comparison does not order them at all.
  const double odd[] = {nan, -nan, inf, -inf, -0.0, std::numeric_limits<double>::denorm_min(), 1e308};
  // The field is picked by i mod 4 and the value by i mod 7. As 4 and 7 share no factor, a pairing
  // of field and value comes back only after 28 lines.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    OcrLine &line = lines[i];
    (i % 4 == 0 ? line.x : i % 4 == 1 ? line.y : i % 4 == 2 ? line.w : line.h) = odd[i % std::size(odd)];
  }
  const BillDraft draft = parse_bill(lines);
  // A draft holds no floating-point member, so a NaN in the input cannot make two equal drafts
  // compare unequal.
  EXPECT_EQ(parse_bill(lines), draft);
  // With coordinates this broken no particular draft is expected, only that the bounds on quantity
  // and total hold.
  for (const BillItem &item : draft.items) {
    EXPECT_GE(item.qty, 1u);
    EXPECT_LE(item.qty, 1000u);
  }
  if (draft.total) {
    EXPECT_GT(*draft.total, 0);
  }
}

}  // namespace bill_test
}  // namespace gornbrim::bill
