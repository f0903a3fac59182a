/*
 * Turns a typed line into the parts of a task in four steps: scan collects hits from left to
 * right, remove_ambiguous marks those that compete for a part, parse merges the rest and derives a
 * start date, and title_without builds the title from the text that no kept hit covers. The steps
 * share one vector of Recorded hits. Dropped hits are flagged, not erased, so their words return
 * to the title.
 */
#include "core/domain/quick_add/quick_add.h"

#include <array>

#include "core/domain/quick_add/internal/parser.h"

namespace gornbrim::quick_add {
namespace {

using namespace std::chrono;

struct Recorded {
  Hit hit;
  std::size_t first;  // index of the hit's first word
  std::size_t count;  // number of words
  bool removed = false;
};

// The index jumps past a hit's words once it is recorded, so hits never overlap and stay in line
// order, which title_without relies on.
std::vector<Recorded> scan(const Parser &parser, const QuickAddContext &context) {
  std::vector<Recorded> hits;
  hits.reserve(parser.size());
  for (std::size_t i = 0; i < parser.size();) {
    if (std::size_t n = parser.tonight(i)) {
      // This path bypasses best_at, so the switched-off date part has to be checked here.
      if (context.ignored_parts.contains(Part::date) || parser.marker_before(i)) {
        ++i;
        continue;
      }
      Hit hit;
      hit.date = parser.today();
      hit.evening = true;
      hits.push_back({hit, i, n});
      i += n;
      continue;
    }
    auto kept = parser.best_at(i);
    if (!kept) {
      ++i;
      continue;
    }
    // "before Friday", "từ thứ 2": a date or repeat right after a marker stays in the title.
    if ((kept->hit.date || kept->hit.repeat) && parser.marker_before(i)) {
      // Only one word is skipped, so a shorter reading may still start inside the one held back.
      ++i;
      continue;
    }
    hits.push_back({kept->hit, i, kept->words});
    i += kept->words;
  }
  return hits;
}

// A part recognised by more than one hit is a guess either way: every hit carrying it goes.
void remove_ambiguous(std::vector<Recorded> &hits) {
  // Indexed by the numeric value of Part, so its size must cover the enumerators.
  std::array<unsigned, 5> count{};
  for (const Recorded &r : hits)
    for (Part p : r.hit.parts()) ++count[static_cast<std::size_t>(p)];
  PartSet ambiguous;
  for (std::size_t p = 0; p < count.size(); ++p)
    if (count[p] > 1) ambiguous.insert(static_cast<Part>(p));
  for (Recorded &r : hits)
    if (r.hit.parts().intersects(ambiguous)) r.removed = true;
}

std::string rrule_text(const Repeat &repeat) {
  static constexpr std::array<std::string_view, 7> codes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::string rule = "FREQ=";
  rule += repeat.freq;
  // RFC 5545 takes a missing INTERVAL as 1, so 1 is not written.
  if (repeat.interval >= 2) {
    rule += ";INTERVAL=";
    rule += std::to_string(repeat.interval);
  }
  if (!repeat.by_day.empty()) {
    rule += ";BYDAY=";
    bool first = true;
    for (weekday d : repeat.by_day) {
      if (!first) rule += ',';
      // iso_encoding runs from 1 for Monday to 7 for Sunday.
      rule += codes[d.iso_encoding() - 1];
      first = false;
    }
  }
  return rule;
}

bool only_punctuation(std::string_view piece) {
  for (char c : piece)
    if (c != ',' && c != '.' && c != ':' && c != ';') return false;
  return true;
}

// The line with every span replaced by one space, then cut at white space, bare punctuation
// dropped, joined with single spaces and trimmed.
std::string title_without(std::string_view line, std::span<const std::pair<std::size_t, std::size_t>> spans) {
  std::string replaced;
  replaced.reserve(line.size());
  std::size_t at = 0;
  for (auto [start, end] : spans) {
    // Needs sorted spans that do not overlap: with start below at, the unsigned subtraction would
    // wrap.
    replaced.append(line.substr(at, start - at));
    replaced.push_back(' ');
    at = end;
  }
  replaced.append(line.substr(at));

  std::string title;
  title.reserve(replaced.size());
  std::string_view text = replaced;
  std::size_t pos = 0;
  while (auto run = next_run(text, pos)) {
    std::string_view piece = text.substr(run->start, run->end - run->start);
    // Drops what a removed span leaves behind: without "tomorrow", "call mom tomorrow, then shop"
    // holds a lone comma.
    if (only_punctuation(piece)) continue;
    if (!title.empty()) title.push_back(' ');
    title.append(piece);
  }

  // Pieces hold no white space, so the only one left at the ends is the ASCII space.
  auto trimmed = [](char c) { return c == ' ' || c == ',' || c == '-' || c == ';'; };
  std::size_t b = 0, e = title.size();
  while (b < e && trimmed(title[b])) ++b;
  while (e > b && trimmed(title[e - 1])) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t k = b; k < e; ++k) {
    // Closes the gap before a comma that opens a piece: "milk ,eggs" becomes "milk,eggs".
    if (title[k] == ' ' && k + 1 < e && title[k + 1] == ',') continue;
    out.push_back(title[k]);
  }
  return out;
}

std::string_view trim_white_space(std::string_view line) {
  std::size_t pos = 0;
  auto first = next_run(line, pos);
  if (!first) return {};
  std::size_t end = first->end;
  while (auto run = next_run(line, pos)) end = run->end;
  return line.substr(first->start, end - first->start);
}

}  // namespace

QuickAdd parse(std::string_view line, const QuickAddContext &context) {
  std::string storage;
  std::vector<Word> words = cut_words(line, storage);
  restore_accents(words);
  Parser parser(words, context);

  std::vector<Recorded> hits = scan(parser, context);
  remove_ambiguous(hits);

  // Each part now comes from one hit at most.
  std::optional<Date> date;
  std::optional<TimeOfDay> time;
  std::optional<Repeat> repeat;
  std::optional<std::uint8_t> priority;
  std::optional<std::size_t> list;
  for (const Recorded &r : hits) {
    if (r.removed) continue;
    if (!date) date = r.hit.date;
    if (!time) time = r.hit.time;
    if (r.hit.repeat) repeat = r.hit.repeat;
    if (!priority) priority = r.hit.priority;
    if (!list) list = r.hit.list;
  }

  // A date that falls on none of the weekly days contradicts the repeat: keep neither.
  if (date && repeat && !repeat->by_day.empty() && !repeat->by_day.contains(weekday{sys_days{*date}})) {
    for (Recorded &r : hits)
      if (r.hit.date || r.hit.repeat) r.removed = true;
    date.reset();
    repeat.reset();
  }

  QuickAdd result;
  if (!time) {
    // A clock time from a hit suppresses the evening flag. The time that comes with a repeat, such
    // as 08:00 for "mỗi sáng", is used only when no hit gave one.
    for (const Recorded &r : hits) result.evening = result.evening || (!r.removed && r.hit.evening);
    if (repeat) time = repeat->time;
  }
  if (repeat) result.rrule = rrule_text(*repeat);

  if (!date && (time || repeat)) {
    // A time equal to now counts as past. On Tuesday at 14:00, "every monday and wednesday at
    // 10am" therefore starts looking from Wednesday.
    bool past = time && nanoseconds(*time) <= context.now.time;
    std::optional<Date> start = add_days(context.now.date, past ? 1 : 0);
    if (start && repeat && !repeat->by_day.empty()) {
      // At most six steps reach a wanted weekday. add_days can give nothing, which ends the loop
      // and leaves the date empty.
      for (int k = 0; k < 7 && start && !repeat->by_day.contains(weekday{sys_days{*start}}); ++k)
        start = add_days(*start, 1);
    }
    date = start;
  }

  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(hits.size());
  result.chips.reserve(hits.size() * 2);
  for (const Recorded &r : hits) {
    if (r.removed) continue;
    std::size_t start = words[r.first].start, end = words[r.first + r.count - 1].end;
    spans.emplace_back(start, end);
    for (Part p : r.hit.parts()) result.chips.push_back({start, end, p});
  }

  result.title = title_without(line, spans);
  if (result.title.empty()) {
    // A fresh result, so the chips and the rule already stored in `result` are given up too.
    QuickAdd plain;
    plain.title = std::string(trim_white_space(line));
    return plain;
  }
  result.date = date;
  result.time = time;
  result.priority = priority;
  result.list = list;
  return result;
}

}  // namespace gornbrim::quick_add
