// The receipt parser's stages one by one, as bill::parse_bill runs them, for its tests and
// benchmark. Internal to core/domain: callers use bill::parse_bill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/bill.h"

namespace gornbrim::bill::steps {

// The letter a precomposed Vietnamese vowel (lower case) or "đ" folds to; none for any other.
std::optional<char> folded_letter(char32_t c);

// One row, or a unit price merged with the line total below it.
struct Parsed {
  std::optional<std::int64_t> unit;
  std::optional<std::int64_t> qty;
  std::vector<std::string> names;
  std::vector<std::int64_t> amounts;
  double level = 0;
  std::int64_t amount = 0;  // 0 when unknown
  double left = 0;
};

// Everything up to the per-row records.
struct Layout {
  double tilt = 0;
  double tol = 0.006;
  std::vector<Line> lines;  // input order
  double top = 0;
  bool header_found = false;
  double header_left = 0;
  std::vector<Row> rows;
  std::vector<Parsed> records;
};
Layout layout(std::span<const OcrLine> lines);

struct SummaryPair {
  const Line *label = nullptr;
  std::int64_t amount = 0;
};

struct Totals {
  std::size_t split = 0;  // records before it are items
  bool subtotal_found = false;
  std::int64_t items_sum = 0;
  double cut_level = 0;
  std::vector<SummaryPair> pairs;
  std::int64_t vat = 0;
  std::int64_t service = 0;
  std::int64_t discount = 0;
  std::optional<std::int64_t> total;
  bool balanced = false;
};
Totals totals(std::span<const Parsed> records, std::span<const Line> lines, double tol);

// The indices into layout.lines of the name lines, from the highest level down.
std::vector<std::size_t> name_lines(const Layout &layout, const Totals &totals);

struct Alignment {
  int shift = 0;                                // g: the offset is g × tol / 2
  std::vector<std::vector<std::size_t>> lines;  // per item, positions in the name levels
};
Alignment align_names(std::span<const double> item_levels, std::span<const double> name_levels, double tol);

// A name line's text made a name part: bullets, numbering and the like removed.
std::string clean_name(std::string_view text);

// A quantity cell: an optional sign and ASCII digits, read as 1 … 99; none otherwise.
std::optional<std::int64_t> quantity_cell(std::string_view trimmed);

}  // namespace gornbrim::bill::steps
