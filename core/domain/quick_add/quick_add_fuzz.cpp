// Typed lines at random moments: the parse never fails, and every chip lies inside the line,
// on character boundaries, in line order, with a part that was not switched off.
//
// Input: 8 header bytes, then the line.
//   0-1 year (int16, big-endian)   2 month (mod 12)   3 day (mod 31, clipped to the month)
//   4-5 minute of the day (mod 1440)   6 bit 0 day first, bits 1-5 parts switched off
//   7 which of the sample list names the context holds (one bit each)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/common/utf8.h"
#include "core/domain/quick_add/quick_add.h"

using namespace gornbrim;
using namespace gornbrim::quick_add;

namespace {

constexpr std::string_view sample_lists[] = {"Cá nhân", "Công việc", "work",   "Việc nhà bếp",
                                             "-",       "",          "ĐI CHỢ", "a b c d e"};

QuickAddContext context_from(const std::uint8_t *h) {
  using namespace std::chrono;
  QuickAddContext c;
  int y = static_cast<std::int16_t>((h[0] << 8) | h[1]);
  y = std::max(y, static_cast<int>(year::min()));
  year_month ym{year{y}, std::chrono::month{h[2] % 12u + 1}};
  unsigned last = static_cast<unsigned>(year_month_day_last{ym.year(), month_day_last{ym.month()}}.day());
  c.now.date = Date{ym.year(), ym.month(), day{std::min(h[3] % 31u + 1, last)}};
  c.now.time = minutes{((h[4] << 8) | h[5]) % 1440};
  c.day_first = h[6] & 1;
  for (unsigned p = 0; p < 5; ++p)
    if (h[6] & (2u << p)) c.ignored_parts.insert(static_cast<Part>(p));
  for (unsigned k = 0; k < 8; ++k)
    if (h[7] & (1u << k)) c.lists.emplace_back(sample_lists[k]);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 8) return 0;
  QuickAddContext context = context_from(data);
  std::string_view line(reinterpret_cast<const char *>(data + 8), size - 8);

  QuickAdd q = parse(line, context);

  std::vector<bool> boundary(line.size() + 1, false);
  for (std::size_t pos = 0; pos < line.size(); pos += utf8::decode(line, pos).length) boundary[pos] = true;
  boundary[line.size()] = true;

  std::size_t previous = 0;
  for (const Chip &c : q.chips) {
    if (!(c.start < c.end && c.end <= line.size())) std::abort();
    if (!boundary[c.start] || !boundary[c.end]) std::abort();
    if (c.start < previous) std::abort();
    if (context.ignored_parts.contains(c.part)) std::abort();
    previous = c.start;
  }
  if (!q.chips.empty() && q.title.empty()) std::abort();
  if (q.list && *q.list >= context.lists.size()) std::abort();
  if (q.date && !q.date->ok()) std::abort();
  if (q.time && (q.time->count() < 0 || q.time->count() >= 86400)) std::abort();
  if (utf8::is_valid(line) && !utf8::is_valid(q.title)) std::abort();
  return 0;
}
