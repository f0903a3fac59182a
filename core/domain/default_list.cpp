/*
 * Finds the default lists in a batch of records from their fields and stamps alone. defaults()
 * passes over the records once, asking marked() and candidate() about each, then joins the
 * unmarked Personal and Work candidates through partners() and sorts the result. live_list()
 * stands at the head of both paths, so deleted lists and other record kinds drop out first. No
 * state is kept between calls; field() and text_of() return pointers into the record, which must
 * outlive them.
 */
#include "core/domain/default_list.h"

#include <algorithm>
#include <cstdint>

namespace gornbrim::default_list {
namespace {

// Limits both the gap from a list's name to its colour and the gap between the two names of a
// pair. Exactly 5,000 ms still counts.
constexpr std::uint64_t pair_window_ms = 5'000;

enum class Language { English, Vietnamese };

struct Candidate {
  RecordId id;
  Kind kind;
  Language language;
  Hlc name_stamp;
};

const Stamped *field(const Record &r, std::string_view name) {
  auto it = r.fields.find(name);
  return it == r.fields.end() ? nullptr : &it->second;
}

const std::string *text_of(const Stamped *s) { return s ? std::get_if<std::string>(&s->value) : nullptr; }

bool live_list(const Record &r) {
  if (r.kind != RecordKind::List) return false;
  const Stamped *deleted = field(r, "deleted");
  const bool *flag = deleted ? std::get_if<bool>(&deleted->value) : nullptr;
  // A missing "deleted", or one that holds no bool, leaves the list live.
  return !(flag && *flag);
}

std::optional<Candidate> candidate(const Record &r) {
  // The mere presence of default_kind, even holding Null, rules a record out, so no record is both
  // marked and a candidate.
  if (!live_list(r) || field(r, "default_kind")) return std::nullopt;
  const Stamped *name = field(r, "name");
  const std::string *name_text = text_of(name);
  if (!name_text) return std::nullopt;
  Candidate c{r.id, Kind::Personal, Language::English, name->hlc};
  if (*name_text == "Personal") {
    c.kind = Kind::Personal;
  } else if (*name_text == "Work") {
    c.kind = Kind::Work;
  } else if (*name_text == "Cá nhân") {
    c = {r.id, Kind::Personal, Language::Vietnamese, name->hlc};
  } else if (*name_text == "Công việc") {
    c = {r.id, Kind::Work, Language::Vietnamese, name->hlc};
  } else {
    return std::nullopt;
  }
  const Stamped *icon = field(r, "icon");
  const std::string *icon_text = text_of(icon);
  // The icon must share the name's whole stamp: ms, counter and node. A non-null icon_text also
  // proves that icon is non-null.
  if (!icon_text || *icon_text != "list" || icon->hlc != name->hlc) return std::nullopt;
  const Stamped *color = field(r, "color");
  if (!text_of(color) || color->hlc.node != name->hlc.node) return std::nullopt;
  // The colour is set with the name or up to 5 s after it, never before.
  if (color->hlc.ms < name->hlc.ms || color->hlc.ms - name->hlc.ms > pair_window_ms) return std::nullopt;
  // Within one millisecond the counter decides the order: colour counter 4 against name counter 5
  // means the colour came first.
  if (color->hlc.ms == name->hlc.ms && color->hlc.counter < name->hlc.counter) return std::nullopt;
  return c;
}

bool partners(const Candidate &personal, const Candidate &work) {
  // The stamps are unsigned, so the smaller is taken from the larger; 1,000 - 3,000 would wrap to
  // a huge gap.
  std::uint64_t a = personal.name_stamp.ms, b = work.name_stamp.ms;
  return personal.language == work.language && personal.name_stamp.node == work.name_stamp.node &&
         (a > b ? a - b : b - a) <= pair_window_ms;
}

}  // namespace

std::string_view name(Kind kind) { return kind == Kind::Work ? "work" : "personal"; }

std::optional<Kind> parse(std::string_view text) {
  if (text == "personal") return Kind::Personal;
  if (text == "work") return Kind::Work;
  return std::nullopt;
}

std::optional<Kind> marked(const Record &record) {
  if (!live_list(record)) return std::nullopt;
  const Stamped *kind = field(record, "default_kind");
  const std::string *kind_text = text_of(kind);
  if (!kind_text) return std::nullopt;
  auto parsed = parse(*kind_text);
  if (!parsed) return std::nullopt;
  const Stamped *name = field(record, "name");
  // Equal stamps show that the name has not been written since the mark was.
  if (!text_of(name) || name->hlc != kind->hlc) return std::nullopt;
  return parsed;
}

std::vector<std::pair<RecordId, Kind>> defaults(std::span<const Record> records) {
  std::vector<std::pair<RecordId, Kind>> out;
  std::vector<Candidate> personal, work;
  for (const Record &r : records) {
    if (auto kind = marked(r)) out.emplace_back(r.id, *kind);
    if (auto c = candidate(r)) (c->kind == Kind::Personal ? personal : work).push_back(*c);
  }
  auto add = [&out](const Candidate &c) {
    // Two Personal lists can find the same Work list, which must be listed once.
    bool known = std::any_of(out.begin(), out.end(), [&](const auto &entry) { return entry.first == c.id; });
    if (!known) out.emplace_back(c.id, c.kind);
  };
  for (const Candidate &p : personal) {
    auto partner = std::find_if(work.begin(), work.end(), [&](const Candidate &w) { return partners(p, w); });
    if (partner == work.end()) continue;
    add(p);
    add(*partner);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<RecordId> merged_into(const Record &record) {
  const Stamped *merged = field(record, "merged_into");
  if (const RecordId *id = merged ? std::get_if<RecordId>(&merged->value) : nullptr) return *id;
  return std::nullopt;
}

}  // namespace gornbrim::default_list
