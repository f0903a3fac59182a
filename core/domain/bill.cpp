/*
 * Turns positioned text lines of a bill into items, charges and a total, by geometry and
 * arithmetic. parse_bill drives it: layout removes the tilt and gathers amounts into rows and
 * records, totals finds the record where the items end, name_lines and align_names name the items
 * above it, and quantities come last. A line's level is its height with the tilt taken out; it
 * grows towards the top of the page, and sorting, grouping and alignment run from top to bottom.
 * The steps share one tolerance, based on the median line height. Labels are compared in folded
 * form, lowercase and without Vietnamese marks.
 */
#include "core/domain/bill.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "core/domain/internal/bill_steps.h"
#include "core/domain/lowercase.h"
#include "core/domain/utf8.h"

namespace gornbrim::bill {
namespace {

using steps::Layout;
using steps::Parsed;
using steps::Totals;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// Amounts are below 10^12, yet a page may hold any number of them.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // An overflow needs two operands of the same sign, so the sign of b alone tells which limit was
  // passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? i64_max : std::numeric_limits<std::int64_t>::min();
  return sum;
}

// The IEEE total order: NaN and infinities sort too, and no comparison is undefined.
bool before(double a, double b) { return std::strong_order(a, b) < 0; }
double total_max(double a, double b) { return before(a, b) ? b : a; }
double total_min(double a, double b) { return before(b, a) ? b : a; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Counts code points, not bytes: "Cà phê" has 5 letters in 8 bytes. row_label and name_lines ask
// for at least 3, which keeps out cells such as "SL" or "x2".
std::size_t alphabetic_count(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : utf8::Scalars(text)) n += u_isUAlphabetic(static_cast<UChar32>(c)) ? 1 : 0;
  return n;
}

bool is_header(std::string_view folded) { return folded.starts_with("ten mon") || folded.starts_with("ten hang"); }

// A line's centre, right edge, folded text and amounts: what the tilt and the lines are made of.
struct Measured {
  double cx = 0;
  double cy = 0;
  double right = 0;
  std::string folded;
  std::vector<std::int64_t> amounts;
};

// Keeps the input's order, since take_lines pairs the two lists by index. Amounts are read from
// the raw text, not the folded one.
std::vector<Measured> measure(std::span<const OcrLine> lines) {
  std::vector<Measured> out;
  out.reserve(lines.size());
  for (const OcrLine &line : lines) {
    out.push_back({line.x + line.w * 0.5, line.y + line.h * 0.5, line.x + line.w,
                   std::string(utf8::trim(fold(line.text))), money_tokens(line.text)});
  }
  return out;
}

// The slope of a printed row, as height gained per unit of width. The name header and the
// rightmost amount header give it when both are found: centres (0.2, 0.80) and (0.8, 0.83) give
// 0.03 / 0.6 = 0.05, and both then get the level 0.79. Without them, pairs of amounts decide.
double tilt_of(std::span<const Measured> lines) {
  auto header = std::find_if(lines.begin(), lines.end(), [](const Measured &m) { return is_header(m.folded); });
  if (header != lines.end()) {
    const Measured *chosen = nullptr;
    for (const Measured &m : lines) {
      const std::string_view f = m.folded;
      const bool amount_header = f == "tt" || f == "tien" || f.starts_with("thanh") || f.starts_with("t.tien");
      // The comparisons are negated so that a NaN coordinate fails them and the line is passed
      // over; the same form recurs below. The 0.2 minimum also keeps the divisor of the slope well
      // away from zero.
      if (!amount_header || !(m.cx - header->cx > 0.2) || !(std::fabs(m.cy - header->cy) < 0.12)) continue;
      if (chosen == nullptr || !before(m.cx, chosen->cx)) chosen = &m;
    }
    if (chosen != nullptr) return (chosen->cy - header->cy) / (chosen->cx - header->cx);
  }
  // Two amounts at nearly the same height, the right one a multiple of the left by at most 20,
  // look like a line total and its unit price: 75.000 to the right of 25.000 gives 3. The median
  // of their slopes keeps a few chance pairs from deciding the tilt.
  std::vector<double> slopes;
  for (const Measured &a : lines) {
    if (a.amounts.empty()) continue;
    for (const Measured &b : lines) {
      if (b.amounts.empty()) continue;
      if (!(a.cx - b.cx > 0) || !(a.right - b.right > 0.06) || !(std::fabs(a.cy - b.cy) < 0.04)) continue;
      const std::int64_t big = a.amounts.back(), small = b.amounts.back();
      // The remainder is defined because money_tokens returns no zero amounts.
      if (big % small == 0 && big / small <= 20) slopes.push_back((a.cy - b.cy) / (a.cx - b.cx));
    }
  }
  if (slopes.empty()) return 0;
  std::ranges::sort(slopes, before);
  return slopes[slopes.size() / 2];
}

// Where a name starts once bullets, dots and dashes are gone; numbers from U+00B2 on
// (superscripts, circled digits …) may start one too.
bool starts_name(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '(';
  const auto scalar = static_cast<UChar32>(c);
  return u_isUAlphabetic(scalar) || (c >= 0xB2 && u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

std::string join(const std::vector<std::string> &parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += parts[i];
  }
  return out;
}

// Moves the text and amounts out of the measured lines, so these are spent afterwards. Subtracting
// tilt times the centre's x gives lines of one printed row nearly the same level.
std::vector<Line> take_lines(std::span<const OcrLine> input, std::vector<Measured> measured, double tilt) {
  std::vector<Line> lines;
  lines.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    Measured &m = measured[i];
    lines.push_back(
        {input[i].text, std::move(m.folded), std::move(m.amounts), input[i].x, m.right, m.cy - tilt * m.cx});
  }
  return lines;
}

// How far apart two levels may be and still count as one row: a little over half the median
// height, so 0.02 gives 0.011. The floor of 0.006 also keeps the tolerance above zero, which
// names_cost needs because it divides by it.
double row_tolerance(std::span<const OcrLine> lines) {
  if (lines.empty()) return 0.006;
  std::vector<double> heights;
  heights.reserve(lines.size());
  for (const OcrLine &line : lines) heights.push_back(line.h);
  std::ranges::sort(heights, before);
  return total_max(0.55 * heights[heights.size() / 2], 0.006);
}

// Reads each row as a unit price and a line total. With two or more amounts these are the last
// two; a single amount counts as a line total if it ends within 0.09 of the rightmost edge,
// otherwise as a unit price. Rows must hold at least one amount, which layout ensures by grouping
// only lines that have some.
std::vector<Parsed> records_of(const std::vector<Row> &rows, double tol) {
  double max_right = 0;
  for (const Row &row : rows) max_right = total_max(max_right, row.right);
  // A NaN edge is no edge in the column.
  auto in_column = [&](const Row &row) { return max_right - row.right <= 0.09; };
  std::vector<Parsed> records;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    Parsed p;
    p.level = row.level;
    p.left = row.left;
    p.amounts = row.amounts;
    if (row.amounts.size() >= 2) {
      p.unit = row.amounts[row.amounts.size() - 2];
      p.amount = row.amounts.back();
    } else if (in_column(row)) {
      p.amount = row.amounts.front();
    } else {
      // A unit price left of the column, perhaps printed above its line total.
      const std::int64_t a = row.amounts.front();
      p.unit = a;
      if (i + 1 < rows.size()) {
        const Row &next = rows[i + 1];
        const std::int64_t b = next.amounts.front();
        // Joins a lone unit price with the total printed just below it: 25.000 followed by 75.000
        // in the column becomes one record with unit 25000 and amount 75000. The test a > 0 must
        // come before the remainder. The extra increment keeps the second row from becoming a
        // record of its own.
        if (next.amounts.size() == 1 && in_column(next) && a > 0 && next.level > row.level - 3 * tol && b % a == 0) {
          p.amount = b;
          p.level = (row.level + next.level) / 2;
          ++i;
        }
      }
    }
    records.push_back(std::move(p));
  }
  return records;
}

// The cost of giving the item at `y` the name lines [from, to) of `v`, shifted by s: a missing
// name costs 6, each line past the first 0.2, plus the nearest of the first, mean and last level.
double names_cost(std::span<const double> v, std::size_t from, std::size_t to, double y, double s, double tol) {
  // Example with tol 0.01, no shift and an item at 0.49: name lines at 0.50 and 0.48 cost 0.2 for
  // the second line plus 0 for their mean, so a name wrapped around its amount is cheap.
  if (from == to) return 6;
  auto d = [&](double level) { return std::fabs(level + s - y) / tol; };
  double sum = 0;
  for (std::size_t j = from; j < to; ++j) sum += v[j];
  const double mean = sum / static_cast<double>(to - from);
  return static_cast<double>(to - from - 1) * 0.2 + total_min(total_min(d(v[from]), d(mean)), d(v[to - 1]));
}

}  // namespace

// Lowercasing comes first because folded_letter knows lowercase letters only. "Thành Tiền" becomes
// "thanh tien"; characters without a folded form are copied unchanged.
std::string fold(std::string_view text) {
  const std::string lower = text::lower(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    const utf8::Decoded d = utf8::decode(lower, pos);
    if (auto letter = steps::folded_letter(d.scalar)) {
      out.push_back(*letter);
    } else {
      out.append(lower, pos, d.length);
    }
    pos += d.length;
  }
  return out;
}

// Tests prefixes, so "tong cong" and "thue gtgt 8%" both match. totals uses it to prefer a
// labelled subtotal, and name_lines to drop the line as a name.
bool is_summary_label(std::string_view folded) {
  static constexpr std::array<std::string_view, 15> prefixes = {
      "tong", "thanh tien", "hanh tien", "thanh ten",   "tam tinh",   "tien hang",   "tien truoc thue", "thue",
      "vat",  "khuyen mai", "giam gia",  "phi phuc vu", "thanh toan", "+thanh toan", "so tien"};
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return folded.starts_with(p); });
}

// Reads grouped amounts: one to three digits, then one to three groups of a dot or comma and
// exactly three digits. "125.000" gives 125000 and "1.250.000" gives 1250000, while "2024", "12.5"
// and "-50.000" give nothing. The group limit keeps values below 10^12, so the sum of digits
// cannot overflow.
std::vector<std::int64_t> money_tokens(std::string_view text) {
  std::vector<std::int64_t> out;
  const std::size_t n = text.size();
  auto digit_at = [&](std::size_t i) { return i < n && is_digit(text[i]); };
  auto separator_at = [&](std::size_t i) { return i < n && (text[i] == '.' || text[i] == ','); };
  // Every character that may come before a start is ASCII, so the byte before tells.
  auto may_start = [&](std::size_t i) {
    if (i == 0) return true;
    const char before_c = text[i - 1];
    return !is_digit(before_c) && before_c != '.' && before_c != ',' && before_c != '-' && before_c != '/' &&
           before_c != ':';
  };
  std::size_t i = 0;
  while (i < n) {
    if (!is_digit(text[i]) || !may_start(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j - i < 3 && digit_at(j)) ++j;
    int groups = 0;
    while (groups < 3 && separator_at(j) && digit_at(j + 1) && digit_at(j + 2) && digit_at(j + 3) && !digit_at(j + 4)) {
      j += 4;
      ++groups;
    }
    // A token that goes on after its last full group is refused whole: "1.000.5" must not be read
    // as 1000.
    const bool rejected = groups == 0 || digit_at(j) || (separator_at(j) && digit_at(j + 1));
    if (rejected) {
      while (digit_at(i)) ++i;
      // The rest of a refused token cannot start an amount of its own, because may_start turns
      // down a digit that follows a separator.
      continue;
    }
    std::int64_t value = 0;
    for (std::size_t k = i; k < j; ++k) {
      if (is_digit(text[k])) value = value * 10 + (text[k] - '0');
    }
    if (value > 0) out.push_back(value);
    i = j;
  }
  return out;
}

double header_tilt(std::span<const OcrLine> lines) { return tilt_of(measure(lines)); }

// Expects the lines sorted by falling level, as layout passes them, since a line is compared with
// the latest group alone.
std::vector<Row> group_rows(std::span<const Line> amount_lines, double tol) {
  std::vector<std::vector<const Line *>> groups;
  for (const Line &line : amount_lines) {
    // The group's first line is the reference, not its last, so a run of small steps cannot
    // stretch a row beyond the tolerance.
    if (groups.empty() || !(std::fabs(groups.back().front()->level - line.level) < tol)) groups.emplace_back();
    groups.back().push_back(&line);
  }
  std::vector<Row> rows;
  rows.reserve(groups.size());
  for (auto &group : groups) {
    const double level = group.front()->level;
    // Ordering by right edge makes the row's last amount the line total and the one before it the
    // unit price, as records_of reads them.
    std::ranges::stable_sort(group, [](const Line *a, const Line *b) { return before(a->right, b->right); });
    Row row{{}, level, group.back()->right, group.front()->left};
    for (const Line *line : group) row.amounts.insert(row.amounts.end(), line->amounts.begin(), line->amounts.end());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Picks the line nearest in level that starts left of `left` and has at least three letters; on a
// tie the earlier line stays. The result points into `lines`, so that storage must outlive it, and
// it is null when nothing lies within three tolerances.
const Line *row_label(std::span<const Line> lines, double left, double level, double tol) {
  const Line *best = nullptr;
  double best_distance = 0;
  for (const Line &line : lines) {
    const double distance = std::fabs(line.level - level);
    if (!(line.left < left) || !(distance < 3 * tol) || alphabetic_count(line.text) < 3) continue;
    if (best == nullptr || distance < best_distance) {
      best = &line;
      best_distance = distance;
    }
  }
  return best;
}

namespace steps {

// Covers precomposed lowercase Vietnamese letters. From U+1EA1 on, lowercase letters have odd code
// points and their capitals the even ones just before, hence the parity test: U+1EC1 folds to 'e'
// while U+1EC0 gives no result.
std::optional<char> folded_letter(char32_t c) {
  auto odd_in = [c](char32_t first, char32_t last) { return c >= first && c <= last && (c & 1) == 1; };
  if ((c >= 0xE0 && c <= 0xE3) || c == 0xE5 || c == 0x103 || odd_in(0x1EA1, 0x1EB7)) return 'a';
  if ((c >= 0xE8 && c <= 0xEA) || odd_in(0x1EB9, 0x1EC7)) return 'e';
  if (c == 0xEC || c == 0xED || c == 0x129 || c == 0x1EC9 || c == 0x1ECB) return 'i';
  if ((c >= 0xF2 && c <= 0xF5) || c == 0x1A1 || odd_in(0x1ECD, 0x1EE3)) return 'o';
  if (c == 0xF9 || c == 0xFA || c == 0x169 || c == 0x1B0 || odd_in(0x1EE5, 0x1EF1)) return 'u';
  if (c == 0xFD || odd_in(0x1EF3, 0x1EF9)) return 'y';
  if (c == 0x111) return 'd';
  return std::nullopt;
}

Layout layout(std::span<const OcrLine> input) {
  Layout out;
  std::vector<Measured> measured = measure(input);
  out.tilt = tilt_of(measured);
  out.lines = take_lines(input, std::move(measured), out.tilt);
  out.tol = row_tolerance(input);

  std::vector<const Line *> amount_lines;
  for (const Line &line : out.lines) {
    if (!line.amounts.empty()) amount_lines.push_back(&line);
  }
  std::ranges::stable_sort(amount_lines, [](const Line *a, const Line *b) { return before(b->level, a->level); });
  // Leaves the records empty, which parse_bill answers with an empty draft.
  if (amount_lines.empty()) return out;

  std::optional<double> header_top;
  for (const Line &line : out.lines) {
    if (!is_header(line.folded)) continue;
    header_top = header_top ? total_max(*header_top, line.level) : line.level;
    out.header_left = out.header_found ? total_min(out.header_left, line.left) : line.left;
    out.header_found = true;
  }
  // Amounts at or above this level are ignored, such as numbers printed over the header. Without a
  // header the limit sits two tolerances above the highest amount, which leaves room for a name
  // slightly higher than its price.
  out.top = header_top ? *header_top - out.tol : amount_lines.front()->level + 2 * out.tol;

  std::vector<Line> kept;
  for (const Line *line : amount_lines) {
    if (line->level < out.top) kept.push_back(*line);
  }
  out.rows = group_rows(kept, out.tol);
  out.records = records_of(out.rows, out.tol);
  return out;
}

// Splits the records into items and summary, then explains the printed total. A record whose
// amount equals the sum of the records before it may be the subtotal: for 50000, 30000, 80000 that
// is index 2. The labels stored in the pairs point into `lines`.
Totals totals(std::span<const Parsed> records, std::span<const Line> lines, double tol) {
  Totals out;
  const std::size_t n = records.size();
  struct Candidate {
    std::size_t k;
    bool summary;
  };
  std::vector<Candidate> candidates;
  if (n >= 2) {
    std::int64_t running = records[0].amount;
    for (std::size_t k = 1; k < n; ++k) {
      const Parsed &p = records[k];
      if (running > 0 && running == p.amount) {
        const Line *label = row_label(lines, p.left, p.level, tol);
        const bool summary = label != nullptr && is_summary_label(label->folded);
        // Two equal items also satisfy the sum, as 50000 followed by 50000 does. A record with a
        // unit price that divides its amount is therefore taken as an item, unless its label names
        // a summary.
        const bool item_line = p.unit && *p.unit > 0 && !summary && p.amount % *p.unit == 0;
        if (!item_line) candidates.push_back({k, summary});
      }
      running = add_saturating(running, p.amount);
    }
  }
  if (!candidates.empty()) {
    auto summary = std::ranges::find_if(candidates, [](const Candidate &c) { return c.summary; });
    // A candidate with a summary label beats an earlier one without.
    out.split = summary != candidates.end() ? summary->k : candidates.front().k;
    out.subtotal_found = true;
  } else {
    // With no subtotal the last record is taken as the total, and the records before it as the
    // items.
    out.split = n == 0 ? 0 : n - 1;
  }
  for (std::size_t i = 0; i < out.split; ++i) out.items_sum = add_saturating(out.items_sum, records[i].amount);
  // Half a tolerance above the first summary record, so that name_lines leaves out the text on
  // that row and below.
  out.cut_level = n == 0 ? -std::numeric_limits<double>::infinity() : records[out.split].level + tol * 0.5;

  for (std::size_t i = out.split; i < n; ++i) {
    const Line *label = row_label(lines, records[i].left, records[i].level, tol);
    for (std::int64_t amount : records[i].amounts) out.pairs.push_back({label, amount});
  }
  auto printed = [&](std::int64_t amount) {
    return std::ranges::any_of(out.pairs, [&](const SummaryPair &p) { return p.amount == amount; });
  };

  // Without a subtotal there is no sum to check the charges against, so the largest summary amount
  // becomes the total and the charges are left alone.
  if (!out.subtotal_found) {
    for (const SummaryPair &p : out.pairs) out.total = std::max(out.total.value_or(0), p.amount);
    if (out.total && *out.total <= 0) out.total.reset();
    return out;
  }

  std::optional<std::int64_t> vat, service, discount;
  auto any_of = [](std::string_view text, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return contains(text, w); });
  };
  for (const SummaryPair &p : out.pairs) {
    if (p.label == nullptr) continue;
    const std::string_view f = p.label->folded;
    // "truoc thue" marks an amount before tax; it contains "thue" and would otherwise be taken for
    // the tax itself.
    if (contains(f, "truoc thue")) continue;
    if (!vat && any_of(f, {"vat", "thue", "gtgt"})) {
      vat = p.amount;
    } else if (!service && any_of(f, {"phuc vu", "service"})) {
      service = p.amount;
    } else if (!discount && any_of(f, {"giam gia", "khuyen mai", "chiet khau", "discount"})) {
      discount = p.amount;
    }
  }
  // No label named the tax, so arithmetic looks for it: with items of 80000 and printed amounts
  // 6400 and 86400, 80000 + 6400 is printed too, which makes 6400 the tax.
  if (!vat) {
    for (const SummaryPair &p : out.pairs) {
      const std::int64_t with = add_saturating(out.items_sum, p.amount);
      if (p.amount != out.items_sum && with > out.items_sum && printed(with)) {
        vat = p.amount;
        break;
      }
    }
  }

  std::int64_t total = out.items_sum;
  int best = 0;
  bool matched = false;
  // Tries each combination of tax (bit 0), service (bit 1) and discount (bit 2) on top of the item
  // sum, and accepts those whose result is printed. With items 100000, tax 8000, service 5000 and
  // 113000 printed, mask 3 matches.
  for (unsigned mask = 0; mask < 8; ++mask) {
    if (((mask & 1) && !vat) || ((mask & 2) && !service) || ((mask & 4) && !discount)) continue;
    std::int64_t candidate = out.items_sum;
    if (mask & 1) candidate = add_saturating(candidate, *vat);
    if (mask & 2) candidate = add_saturating(candidate, *service);
    if (mask & 4) candidate = add_saturating(candidate, -*discount);
    if (candidate <= 0 || !printed(candidate)) continue;
    const int bits = std::popcount(mask);
    // More charges explained wins, and on a tie the lower mask stays. Mask 0 comes first, so a
    // printed subtotal is accepted at once and then gives way to a fuller match.
    if (bits <= best && mask != 0) continue;
    total = candidate;
    out.vat = (mask & 1) ? *vat : 0;
    out.service = (mask & 2) ? *service : 0;
    out.discount = (mask & 4) ? *discount : 0;
    best = bits;
    matched = true;
  }
  if (total > 0) out.total = total;
  // Only a printed amount that one combination reproduces makes the bill balanced.
  out.balanced = matched;
  return out;
}

// Returns indices into layout.lines of the texts that may name an item: between the header and the
// summary, with three letters or more, no amount, and starting left of the items' amounts. They
// are sorted from top to bottom, the order align_names depends on.
std::vector<std::size_t> name_lines(const Layout &layout, const Totals &totals) {
  double leftmost = 1.0;
  for (std::size_t i = 0; i < totals.split; ++i) {
    leftmost = i == 0 ? layout.records[i].left : total_min(leftmost, layout.records[i].left);
  }
  static constexpr std::array<std::string_view, 8> headings = {"sl",   "gia",  "don",   "stt",
                                                               "phan", "tien", "thanh", "don gia"};
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const Line &line = layout.lines[i];
    const std::string_view trimmed = utf8::trim(line.text);
    const std::string_view folded = line.folded;
    if (!(layout.top > line.level) || !(line.level > totals.cut_level)) continue;
    if (trimmed.empty() || alphabetic_count(trimmed) < 3 || !line.amounts.empty()) continue;
    // Notes and discounts under an item often look like this. Lines with a leading dash get a
    // second chance in parse_bill when an item stays without a name.
    if (trimmed.starts_with('-') || trimmed.starts_with('*') || trimmed.starts_with('+') || contains(trimmed, "%")) {
      continue;
    }
    if (std::ranges::find(headings, folded) != headings.end() || folded.starts_with("phan ")) continue;
    if (is_summary_label(folded)) continue;
    // Drops text that ends left of the name header, such as a narrow column before the names.
    if (layout.header_found && !(line.right >= layout.header_left)) continue;
    if (!(line.left < leftmost)) continue;
    out.push_back(i);
  }
  std::ranges::stable_sort(
      out, [&](std::size_t a, std::size_t b) { return before(layout.lines[b].level, layout.lines[a].level); });
  return out;
}

// Gives each item a run of up to four consecutive name lines by dynamic programming; cell (i, j)
// holds the least cost for the first i items and first j lines. Both level lists must run from top
// to bottom, because matches never cross. A skipped line costs 4 and a nameless item 6, so one
// line is still paired with one item up to 10 tolerances apart.
Alignment align_names(std::span<const double> y, std::span<const double> v, double tol) {
  const std::size_t m = y.size(), k = v.size();
  // Per cell: 0 when leaving a name line out won, else 1 + the item step's count of lines.
  using Steps = std::vector<std::uint8_t>;
  Steps best_steps;
  int best_shift = 0;
  double best_score = 0;
  std::vector<double> cost((m + 1) * (k + 1));
  Steps step((m + 1) * (k + 1));
  auto at = [k](std::size_t i, std::size_t j) { return i * (k + 1) + j; };
  // Names may sit higher or lower than their amounts all down the page, so the whole alignment is
  // repeated with a common shift from -4 to +4 tolerances in half steps.
  for (int g = -8; g <= 8; ++g) {
    const double s = g * tol / 2;
    for (std::size_t j = 0; j <= k; ++j) cost[at(0, j)] = 4.0 * static_cast<double>(j);
    for (std::size_t i = 1; i <= m; ++i) {
      for (std::size_t j = 0; j <= k; ++j) {
        double best = 0;
        std::uint8_t won = 0;
        bool any = false;
        auto offer = [&](double option, std::uint8_t how) {
          // An equal cost does not replace the earlier offer, so leaving a line out is preferred
          // to an item step, and fewer lines to more.
          if (!any || before(option, best)) {
            best = option;
            won = how;
            any = true;
          }
        };
        if (j >= 1) offer(cost[at(i, j - 1)] + 4, 0);
        for (std::size_t t = 0; t <= std::min<std::size_t>(j, 4); ++t) {
          offer(cost[at(i - 1, j - t)] + names_cost(v, j - t, j, y[i - 1], s, tol), static_cast<std::uint8_t>(t + 1));
        }
        cost[at(i, j)] = best;
        step[at(i, j)] = won;
      }
    }
    // The small charge on the shift settles near ties in favour of the smallest displacement.
    const double score = cost[at(m, k)] + std::abs(g) * 0.01;
    if (g == -8 || before(score, best_score)) {
      best_score = score;
      best_shift = g;
      best_steps = step;
    }
  }
  Alignment out{best_shift, std::vector<std::vector<std::size_t>>(m)};
  std::size_t i = m, j = k;
  // Walks back from the last cell. An item step of value won covers won - 1 lines ending at j, so
  // 3 means lines j - 2 and j - 1; lines remaining when the items run out stay unassigned.
  while (i > 0) {
    const std::uint8_t won = best_steps[at(i, j)];
    if (won > 0) {
      const std::size_t t = won - 1u;
      for (std::size_t line = j - t; line < j; ++line) out.lines[i - 1].push_back(line);
      --i;
      j -= t;
    } else if (j > 0) {
      --j;
    } else {
      --i;
    }
  }
  return out;
}

std::string clean_name(std::string_view text) {
  std::string_view name = utf8::trim(text);
  std::size_t start = 0;
  while (start < name.size()) {
    const utf8::Decoded d = utf8::decode(name, start);
    if (starts_name(d.scalar)) break;
    start += d.length;
  }
  name = utf8::trim(name.substr(start));
  // Numbering ("1. Cà phê", "A. Trà"), but not a decimal number ("1.5L Nước").
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view before_dot = name.substr(0, dot), after = utf8::trim(name.substr(dot + 1));
    const bool numbering =
        std::ranges::all_of(before_dot, [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c); });
    const bool decimal = dot + 1 < name.size() && is_digit(name[dot + 1]);
    // The part before the dot must be capitals and digits, and something must follow it, so a name
    // is not reduced to nothing.
    if (numbering && !decimal && !after.empty()) return std::string(after);
  }
  return std::string(name);
}

// Accepts a whole cell of digits from 1 to 99, with an optional plus sign: "+5" gives 5 and "02"
// gives 2, while "0", "100" and "2x" give nothing.
std::optional<std::int64_t> quantity_cell(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') {
      // "-0" and "-00" read as 0, and every other negative is out of range too.
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits stops here before the value can overflow.
    if (value > 99) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

}  // namespace steps

// The order of the stages matters: the split must be known before names are sought, and names must
// be final before items of the same name can lend each other a unit price.
BillDraft parse_bill(std::span<const OcrLine> input) {
  Layout layout = steps::layout(input);
  if (layout.records.empty()) return {};
  const Totals totals = steps::totals(layout.records, layout.lines, layout.tol);
  const double tol = layout.tol;
  // A view into the layout, not a copy: names and quantities written below land in layout.records.
  std::span<Parsed> items(layout.records.data(), totals.split);

  // Names by alignment.
  const std::vector<std::size_t> candidates = steps::name_lines(layout, totals);
  std::vector<double> item_levels, name_levels;
  for (const Parsed &p : items) item_levels.push_back(p.level);
  for (std::size_t index : candidates) name_levels.push_back(layout.lines[index].level);
  const steps::Alignment alignment = steps::align_names(item_levels, name_levels, tol);
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t position : alignment.lines[i]) {
      // Two index steps: the alignment holds positions among the candidates, and a candidate holds
      // the index of its line.
      items[i].names.push_back(steps::clean_name(layout.lines[candidates[position]].text));
    }
  }

  // Dash names, then quantities.
  for (Parsed &p : items) {
    // name_lines turns down lines with a leading dash, so items still nameless collect them here,
    // with the dashes removed. A line of dashes alone adds an empty name, which marks the item
    // uncertain later.
    if (!p.names.empty() || p.amount <= 0) continue;
    for (const Line &line : layout.lines) {
      const std::string_view trimmed = utf8::trim(line.text);
      if (!line.amounts.empty() || !(std::fabs(line.level - p.level) < 1.6 * tol) || !trimmed.starts_with('-')) {
        continue;
      }
      const std::size_t dashes = trimmed.find_first_not_of('-');
      p.names.emplace_back(utf8::trim(dashes == std::string_view::npos ? std::string_view() : trimmed.substr(dashes)));
    }
  }
  for (Parsed &p : items) {
    // An amount that is a whole multiple of its unit price gives the quantity: 75000 / 25000 = 3.
    // Otherwise a separate cell is sought on the same row, ending at most 0.12 left of the
    // amounts.
    if (p.unit && *p.unit > 0 && p.amount > 0 && p.amount % *p.unit == 0 && p.amount / *p.unit <= 1000) {
      p.qty = p.amount / *p.unit;
      continue;
    }
    for (const Line &line : layout.lines) {
      if (!(std::fabs(line.level - p.level) < tol) || !(p.left - 0.12 < line.right) || !(line.right < p.left)) continue;
      if (auto cell = steps::quantity_cell(utf8::trim(line.text))) {
        p.qty = cell;
        break;
      }
    }
  }

  // Items whose quantity is known, kept to work out the unit price for others with the same folded
  // name.
  struct Known {
    std::string folded;
    std::int64_t amount;
    std::int64_t qty;
  };
  std::vector<std::string> names, folded;
  std::vector<Known> known;
  for (const Parsed &p : items) {
    names.push_back(join(p.names));
    folded.push_back(fold(names.back()));
    if (p.qty) known.push_back({folded.back(), p.amount, *p.qty});
  }

  BillDraft draft;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Parsed &p = items[i];
    BillItem item{names[i], p.amount, 1, utf8::trim(names[i]).empty()};
    std::int64_t quantity = 1;
    if (p.qty) {
      quantity = *p.qty;
    } else {
      std::optional<std::int64_t> again;
      if (p.amount > 0 && !folded[i].empty()) {
        for (const Known &entry : known) {
          // A quantity above the amount would make the unit price 0 and the remainder below
          // undefined. Example: 3 for 30000 gives a unit of 10000, so the same name at 20000 is
          // counted as 2.
          if (entry.folded != folded[i] || entry.amount <= 0 || entry.qty <= 0 || entry.qty > entry.amount) continue;
          const std::int64_t unit = entry.amount / entry.qty;
          if (p.amount % unit == 0) {
            again = p.amount / unit;
            break;
          }
        }
      }
      if (again) {
        quantity = *again;
      } else if (folded[i].empty()) {
        item.uncertain = true;
      } else {
        item.uncertain = true;
        std::size_t same = 0;
        std::optional<std::int64_t> smallest;
        for (std::size_t other = 0; other < items.size(); ++other) {
          if (folded[other] != folded[i]) continue;
          ++same;
          if (items[other].amount > 0) smallest = std::min(smallest.value_or(items[other].amount), items[other].amount);
        }
        // The last resort takes the smallest amount under the same name as the price of one: 15000
        // and 45000 give quantities 1 and 3. The item stays marked uncertain, since that smallest
        // amount may itself cover several pieces.
        if (smallest && same >= 2 && p.amount > 0) quantity = p.amount % *smallest == 0 ? p.amount / *smallest : 1;
      }
    }
    // The clamp keeps the value within 1 to 1000 before it is narrowed to 32 bits.
    item.qty = static_cast<std::uint32_t>(std::clamp<std::int64_t>(quantity, 1, 1000));
    draft.items.push_back(std::move(item));
  }
  draft.vat = totals.vat;
  draft.service = totals.service;
  draft.discount = totals.discount;
  draft.total = totals.total;
  draft.balanced = totals.balanced;
  return draft;
}

}  // namespace gornbrim::bill
