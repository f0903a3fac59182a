// The receipt parser: the text lines recognised on a photographed receipt become a bill draft
// (items with name, amount and quantity, VAT, service charge, discount, the printed total and
// whether the figures add up). Pure functions without state, on any thread; they never fail.
// Boxes are fractions of the image, y growing upward; money is whole đồng and never passes
// through a floating type. Any coordinates are taken, NaN and infinities included: every
// ordering of them is the IEEE total order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::bill {

// One recognised line as the host reports it: the text as read (not trimmed) and its box.
struct OcrLine {
  std::string text;
  double x = 0;  // left edge
  double y = 0;  // bottom edge
  double w = 0;
  double h = 0;
  float conf = 0;  // carried, never used
  bool operator==(const OcrLine &) const = default;
};

// One input line as the parser sees it, after the page is deskewed.
struct Line {
  std::string text;
  std::string folded;  // fold(text), white space trimmed at both ends
  std::vector<std::int64_t> amounts;
  double left = 0;
  double right = 0;
  double level = 0;  // deskewed vertical centre
};

// Amount lines at one height, ordered by their right edges.
struct Row {
  std::vector<std::int64_t> amounts;
  double level = 0;  // the level of the line that opened the row
  double right = 0;  // of its last line
  double left = 0;   // of its first line
};

struct BillItem {
  std::string name;  // possibly empty
  std::int64_t amount = 0;
  std::uint32_t qty = 1;   // 1 … 1000
  bool uncertain = false;  // the name is blank or the quantity was guessed
  bool operator==(const BillItem &) const = default;
};

struct BillDraft {
  std::vector<BillItem> items;  // top to bottom
  std::int64_t vat = 0;
  std::int64_t service = 0;
  std::int64_t discount = 0;          // subtracted
  std::optional<std::int64_t> total;  // present only when above 0
  bool balanced = false;              // a combination of items and charges is printed
  bool operator==(const BillDraft &) const = default;
};

// Lower case (full Unicode mapping), then the Vietnamese vowels with diacritics to their bare
// vowel and "đ" to "d"; every other character is kept, bytes that are no UTF-8 as well.
std::string fold(std::string_view text);

// Whether a folded, trimmed text starts like a total, subtotal, tax, discount or payment label.
bool is_summary_label(std::string_view folded);

// The money amounts written in a text, left to right: digits grouped by "." or "," in threes
// (*150.000đ*, *12,500*); plain digit runs, decimals and signed numbers give nothing. Each is
// 1 … 999,999,999,999.
std::vector<std::int64_t> money_tokens(std::string_view text);

// The slope dy/dx of the printed rows: from the column headers, else the median of the slopes
// between line totals and their unit prices, else 0.
double header_tilt(std::span<const OcrLine> lines);

// Amount lines sorted from the highest level down become rows: a line joins the last row when
// it lies within `tol` of the level of the line that opened it.
std::vector<Row> group_rows(std::span<const Line> amount_lines, double tol);

// The nearest line with at least three letters that starts left of `left` within 3 × tol of
// `level` (the earlier line on equal distance); none when there is no such line.
const Line *row_label(std::span<const Line> lines, double left, double level, double tol);

// The draft of a receipt; the lines' order decides every tie. Empty input, or input without a
// money amount, gives the empty draft.
BillDraft parse_bill(std::span<const OcrLine> lines);

}  // namespace gornbrim::bill
