/*
 * Keeps a game world as flat fields of one record and translates between them and typed values.
 * World::from_record and to_record convert the seed, the settings and the regions' tiles, finds,
 * buildings, names and kept items. Gate, lantern, decoration, wild and expedition fields stay
 * outside that view and have their own readers. The edits write straight to the record with the
 * caller's stamp and check their ids and ranges before the first write. Reading is lenient
 * instead: a field with a bad key or a value of the wrong type is skipped.
 */
#include "core/domain/world.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace gornbrim {
namespace {

using Code = ValidationError::Code;

constexpr std::string_view tile_prefix = "tile/";
constexpr std::string_view found_prefix = "found/";
constexpr std::string_view built_prefix = "built/";
constexpr std::string_view name_prefix = "name/";
constexpr std::string_view kept_prefix = "kept/";
constexpr std::string_view kept_on_prefix = "kept_on/";
constexpr std::string_view gate_prefix = "gate/";
constexpr std::string_view lantern_prefix = "lantern/";
constexpr std::string_view deco_prefix = "deco/";
constexpr std::string_view wild_prefix = "wild/";
constexpr std::string_view expedition_prefix = "expedition/";
constexpr std::string_view found_word = "found";
constexpr std::string_view kept_word = "kept";
constexpr std::string_view gate_landmark = "gate";

// Binds reveal only. Reading accepts coordinates up to 65535, so tiles beyond the limit still show
// if a record holds them.
constexpr std::uint16_t map_limit = 1024;  // tiles the reveal edit writes lie below it
constexpr std::uint64_t name_limit = 60;
constexpr std::uint64_t choice_limit = 36;

std::unexpected<ValidationError> refuse(Code code, std::string_view field) {
  return std::unexpected(ValidationError{code, field});
}

std::expected<void, ValidationError> check_id(std::string_view text, std::string_view field) {
  if (!world::valid_id(text)) return refuse(Code::InvalidFormat, field);
  return {};
}

// The region segment of the keys that leave it out for region "one".
std::string segment(std::string_view region) {
  if (region == "one") return {};
  std::string out(region);
  out += '/';
  return out;
}

std::string join(std::string_view prefix, std::string_view middle, std::string_view last) {
  std::string out;
  out.reserve(prefix.size() + middle.size() + last.size());
  out.append(prefix).append(middle).append(last);
  return out;
}

std::string regional_key(std::string_view prefix, std::string_view region, std::string_view item) {
  return join(prefix, segment(region), item);
}

// Always spells the region out, even "one", as in "kept/one/shell". With an empty item it gives
// the prefix that the readers scan, such as "deco/one/".
std::string kept_key(std::string_view prefix, std::string_view region, std::string_view item) {
  std::string out = join(prefix, region, "/");
  out.append(item);
  return out;
}

std::string tile_item(Tile tile) { return fmt::format("{},{}", tile.x, tile.y); }

// The pointer leads into the record, so use it before the next change to that record.
const FieldValue *value_of(const Record &record, std::string_view key) {
  auto field = record.fields.find(key);
  return field == record.fields.end() ? nullptr : &field->second.value;
}

// Only a stored bool counts; the number 1 or a text is not true.
bool is_true(const FieldValue &value) {
  const bool *flag = std::get_if<bool>(&value);
  return flag != nullptr && *flag;
}

// Calls `visit(key, rest, field)` for every field whose key begins with `prefix`, in key order.
template <typename Visit>
void each_with_prefix(const Record &record, std::string_view prefix, Visit visit) {
  // Keys that share a prefix stand next to each other in the ordered map, so the scan starts at
  // the first possible key and stops at the first that doesn't match.
  for (auto field = record.fields.lower_bound(prefix);
       field != record.fields.end() && std::string_view(field->first).starts_with(prefix); ++field) {
    visit(std::string_view(field->first).substr(prefix.size()), field->second);
  }
}

// A second comma ends up in the y part, where read_u16 refuses it.
std::optional<Tile> read_tile(std::string_view item) {
  auto comma = item.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = world::read_u16(item.substr(0, comma));
  auto y = world::read_u16(item.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Tile{*x, *y};
}

// "found/one/shell" → the item; anything else → none.
std::optional<DecoItem> read_deco(std::string_view text) {
  auto first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view word = text.substr(0, first);
  std::string_view rest = text.substr(first + 1);
  auto second = rest.find('/');
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view region = rest.substr(0, second);
  std::string_view id = rest.substr(second + 1);
  // A further slash would land in the id, and valid_id refuses it, so exactly three parts pass.
  if (!world::valid_id(region) || !world::valid_id(id)) return std::nullopt;
  if (word == found_word) return DecoItem{DecoKind::Found, std::string(region), std::string(id)};
  if (word == kept_word) return DecoItem{DecoKind::Kept, std::string(region), std::string(id)};
  return std::nullopt;
}

// Writes the form that read_deco reads; the two must change together.
std::string deco_text(const DecoItem &item) {
  return join(item.kind == DecoKind::Kept ? kept_word : found_word, "/", item.region) + "/" + item.id;
}

template <typename Map, typename Show>
void append_map(std::string &out, std::string_view label, const Map &map, Show show) {
  out.append(label).append(": {");
  bool first = true;
  for (const auto &[key, value] : map) {
    if (!first) out.append(", ");
    first = false;
    out.append(key).append(": ").append(show(value));
  }
  out.append("}");
}

template <typename Keys>
void append_keys(std::string &out, std::string_view label, const Keys &keys) {
  out.append(label).append(": [");
  bool first = true;
  for (const auto &key : keys) {
    if (!first) out.append(", ");
    first = false;
    // Map entries have a `first` and show only their key; plain set entries are shown as they are.
    if constexpr (requires { key.first; }) {
      out.append(key.first);
    } else {
      out.append(key);
    }
  }
  out.append("]");
}

}  // namespace

bool RegionState::is_empty() const { return *this == world::EMPTY; }

std::string debug_text(const RegionState &state) {
  // Revealed tiles appear as a count only, since a region may have a great many of them.
  std::string out = fmt::format("RegionState {{ revealed: {}, ", state.revealed.size());
  append_keys(out, "found", state.found);
  out.append(", ");
  append_map(out, "built", state.built, format_date);
  out.append(", ");
  // Only the landmark ids: the names are the user's own words.
  append_keys(out, "names", state.names);
  out.append(", ");
  append_map(out, "kept", state.kept, [](std::int64_t count) { return std::to_string(count); });
  out.append(", ");
  append_map(out, "kept_on", state.kept_on, format_date);
  out.append(" }");
  return out;
}

std::string debug_text(const World &world) {
  std::string out = fmt::format("World {{ seed: {}, content_version: {}, enabled: {}, regions: {{", world.seed,
                                world.content_version, world.enabled);
  bool first = true;
  for (const auto &[id, state] : world.regions) {
    out.append(first ? " " : ", ").append(id).append(": ").append(debug_text(state));
    first = false;
  }
  out.append(" } }");
  return out;
}

// Only a record of another kind is an error. Defaults stand for settings that are absent or of the
// wrong type, and unknown keys are passed over.
std::expected<World, DecodeError> World::from_record(const Record &record) {
  if (record.kind != RecordKind::World) return std::unexpected(DecodeError::wrong_kind(RecordKind::World, record.kind));
  World view{.id = record.id};
  for (const auto &[key, field] : record.fields) {
    const FieldValue &value = field.value;
    const auto *flag = std::get_if<bool>(&value);
    const auto *number = std::get_if<std::int64_t>(&value);
    const auto *day = std::get_if<Date>(&value);
    if (key == "enabled") {
      if (flag) view.enabled = *flag;
    } else if (key == "content_version") {
      if (number) view.content_version = *number;
    } else if (key == "seed") {
      // The seed is stored as a signed number with the same bits: -1 in the record is 2^64 - 1
      // here, and to_record turns it back.
      if (number) view.seed = static_cast<std::uint64_t>(*number);
    } else if (auto tile = world::split(key, tile_prefix)) {
      auto at = read_tile(tile->rest);
      // region_mut creates a region that isn't there yet, so it is called only once the key and
      // the value are known to be good. Otherwise a bad field would leave an empty region behind.
      if (at && is_true(value)) view.region_mut(tile->region).revealed.insert(*at);
    } else if (auto found = world::split(key, found_prefix)) {
      if (is_true(value) && world::valid_id(found->rest)) {
        view.region_mut(found->region).found.emplace(found->rest);
      }
    } else if (auto built = world::split(key, built_prefix)) {
      if (day && world::valid_id(built->rest))
        view.region_mut(built->region).built.insert_or_assign(std::string(built->rest), *day);
    } else if (auto named = world::split(key, name_prefix)) {
      const auto *text = std::get_if<std::string>(&value);
      if (text && world::valid_id(named->rest)) {
        view.region_mut(named->region).names.insert_or_assign(std::string(named->rest), *text);
      }
    } else if (auto kept = world::split_kept(key, kept_prefix)) {
      if (number) view.region_mut(kept->region).kept.insert_or_assign(std::string(kept->rest), *number);
    } else if (auto kept_on = world::split_kept(key, kept_on_prefix)) {
      if (day) view.region_mut(kept_on->region).kept_on.insert_or_assign(std::string(kept_on->rest), *day);
    }
  }
  return view;
}

// Writes just what the view holds, all under one stamp. Gate, lantern, decoration, wild and
// expedition fields aren't part of the view, so the new record has none of them.
Record World::to_record(Hlc stamp) const {
  Record record{.id = id, .kind = RecordKind::World, .fields = {}};
  record.set("seed", static_cast<std::int64_t>(seed), stamp);
  record.set("enabled", enabled, stamp);
  record.set("content_version", content_version, stamp);
  for (const auto &[region, state] : regions) {
    for (Tile tile : state.revealed) record.set(regional_key(tile_prefix, region, tile_item(tile)), true, stamp);
    for (const std::string &find : state.found) record.set(regional_key(found_prefix, region, find), true, stamp);
    for (const auto &[building, day] : state.built)
      record.set(regional_key(built_prefix, region, building), day, stamp);
    for (const auto &[landmark, text] : state.names) {
      record.set(regional_key(name_prefix, region, landmark), text, stamp);
    }
    for (const auto &[item, count] : state.kept) record.set(kept_key(kept_prefix, region, item), count, stamp);
    for (const auto &[item, day] : state.kept_on) record.set(kept_key(kept_on_prefix, region, item), day, stamp);
  }
  return record;
}

const RegionState &World::region(std::string_view region_id) const {
  // A region that isn't there yields the shared empty state, so a lookup never adds a region and
  // the caller always gets a valid reference.
  auto found = regions.find(region_id);
  return found == regions.end() ? world::EMPTY : found->second;
}

// Adds an empty region when there is none, unlike region; use it only where something is about to
// be written.
RegionState &World::region_mut(std::string_view region_id) {
  auto found = regions.find(region_id);
  if (found == regions.end()) found = regions.emplace(std::string(region_id), RegionState{}).first;
  return found->second;
}

namespace world {

const RegionState EMPTY{};

// Besides limiting ids to 1 to 32 characters, this keeps slashes and commas out of them. The field
// keys rely on that, because they are taken apart at those characters.
bool valid_id(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z'); });
}

std::optional<std::uint16_t> read_u16(std::string_view text) {
  // A leading plus and leading zeros are accepted, so "+3,04" reads as the same tile as "3,4".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the 32-bit value never passes 655359 and can't wrap. "65536"
    // fails at its last digit: 6553 * 10 + 6.
    if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<KeyParts> split(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return KeyParts{"one", rest};
  std::string_view region = rest.substr(0, slash);
  // An explicit "one" is refused, because that region is written without a segment. Otherwise
  // "tile/3,4" and "tile/one/3,4" would be two keys for one tile.
  if (!valid_id(region) || region == "one") return std::nullopt;
  // The rest isn't checked here and may still contain a slash; the caller has to validate it.
  return KeyParts{region, rest.substr(slash + 1)};
}

// For keys that always name their region. Unlike split, it demands the slash and checks both
// parts.
std::optional<KeyParts> split_kept(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  KeyParts parts{rest.substr(0, slash), rest.substr(slash + 1)};
  if (!valid_id(parts.region) || !valid_id(parts.rest)) return std::nullopt;
  return parts;
}

std::expected<void, ValidationError> reveal(Record &record, std::string_view region, std::uint16_t x, std::uint16_t y,
                                            Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  // Coordinates run from 0 to 1023.
  if (x >= map_limit || y >= map_limit) return refuse(Code::OutOfRange, "tile");
  record.set(regional_key(tile_prefix, region, tile_item(Tile{x, y})), true, stamp);
  return {};
}

std::expected<void, ValidationError> find(Record &record, std::string_view region, std::string_view find_id,
                                          Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  if (auto ok = check_id(find_id, "found"); !ok) return ok;
  record.set(regional_key(found_prefix, region, find_id), true, stamp);
  return {};
}

std::expected<void, ValidationError> build(Record &record, std::string_view region, std::string_view building_id,
                                           Date day, Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  if (auto ok = check_id(building_id, "built"); !ok) return ok;
  std::string key = regional_key(built_prefix, region, building_id);
  // The first building day stands. Building again succeeds but writes nothing, not even a new
  // stamp.
  if (!record.fields.contains(key)) record.set(key, day, stamp);
  return {};
}

std::expected<void, ValidationError> name(Record &record, std::string_view region, std::string_view landmark_id,
                                          std::string_view text, Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  if (auto ok = check_id(landmark_id, "name"); !ok) return ok;
  // The parameter doesn't hide the namespace of the same name, because a name before :: is looked
  // up only among namespaces and types.
  if (auto ok = text::single_line("name", text, name_limit); !ok) return ok;
  record.set(regional_key(name_prefix, region, landmark_id), std::string(text), stamp);
  return {};
}

std::expected<void, ValidationError> open_gate(Record &record, std::string_view region, std::string_view gate_name,
                                               Date day, Hlc stamp) {
  // The gate's name is stored like any landmark name, under the id "gate". This call also checks
  // the region, so a failure leaves the record untouched.
  if (auto named = name(record, region, gate_landmark, gate_name, stamp); !named) return named;
  // A gate that is already open keeps its first day; opening it again only changes the name.
  if (!gate_opened(record, region)) record.set(join(gate_prefix, region, ""), day, stamp);
  return {};
}

// Counts an item at most once in a row for the same day: true when it was counted, false when the
// stored day is already `day`. The days are compared for equality only, so an earlier day counts
// as well.
std::expected<bool, ValidationError> keep(Record &record, std::string_view region, std::string_view item_id, Date day,
                                          Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_id(item_id, "kept"); !ok) return std::unexpected(ok.error());
  std::string on_key = kept_key(kept_on_prefix, region, item_id);
  if (const FieldValue *last = value_of(record, on_key)) {
    const auto *last_day = std::get_if<Date>(last);
    if (last_day && *last_day == day) return false;
  }
  std::string count_key = kept_key(kept_prefix, region, item_id);
  std::int64_t count = 1;
  if (const FieldValue *stored = value_of(record, count_key)) {
    if (const auto *n = std::get_if<std::int64_t>(stored)) {
      // A missing or non-numeric count starts at 1, and a negative one is treated as 0 and also
      // becomes 1. At the largest value the count stays put instead of overflowing.
      count = *n == std::numeric_limits<std::int64_t>::max() ? *n : std::max<std::int64_t>(*n, 0) + 1;
    }
  }
  record.set(count_key, count, stamp);
  // The day goes in with the same stamp as the count, and it is what makes a second call for that
  // day return false.
  record.set(on_key, day, stamp);
  return true;
}

// Without an item the slot is emptied by writing Null, so the emptying carries a stamp like other
// edits. All ids are checked first, and a refusal changes nothing.
std::expected<void, ValidationError> place(Record &record, std::string_view region, std::string_view slot_id,
                                           const std::optional<DecoItem> &item, Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  if (auto ok = check_id(slot_id, "slot"); !ok) return ok;
  if (item) {
    if (auto ok = check_id(item->region, "deco"); !ok) return ok;
    if (auto ok = check_id(item->id, "deco"); !ok) return ok;
  }
  std::string target = kept_key(deco_prefix, region, slot_id);
  if (!item) {
    record.set(target, Null{}, stamp);
    return {};
  }
  // An item stands in one slot of a region at a time.
  for (const auto &[slot, standing] : deco(record, region)) {
    if (slot != slot_id && standing == *item) record.set(kept_key(deco_prefix, region, slot), Null{}, stamp);
  }
  record.set(target, deco_text(*item), stamp);
  return {};
}

std::expected<void, ValidationError> set_lantern(Record &record, std::string_view region,
                                                 std::optional<std::string_view> style, Hlc stamp) {
  if (auto ok = check_id(region, "region"); !ok) return ok;
  if (style) {
    if (auto ok = check_id(*style, "lantern"); !ok) return ok;
  }
  std::string key = join(lantern_prefix, region, "");
  if (style) {
    record.set(key, std::string(*style), stamp);
  } else {
    // Taking the lantern away writes Null, which the reader lantern reports as none.
    record.set(key, Null{}, stamp);
  }
  return {};
}

void set_enabled(Record &record, bool on, Hlc stamp) { record.set("enabled", on, stamp); }

std::expected<void, ValidationError> wild_place(Record &record, std::string_view board, std::uint16_t index,
                                                std::int64_t value, Hlc stamp) {
  if (auto ok = check_id(board, "wild"); !ok) return ok;
  // The value is stored unchecked. The index is written in plain decimal, which wild_placements
  // reads back through read_u16.
  record.set(kept_key(wild_prefix, board, std::to_string(index)), value, stamp);
  return {};
}

std::expected<void, ValidationError> expedition_choose(Record &record, std::string_view week, std::string_view choice,
                                                       Hlc stamp) {
  if (auto ok = check_id(week, "week"); !ok) return ok;
  if (auto ok = text::single_line("choice", choice, choice_limit); !ok) return ok;
  record.set(join(expedition_prefix, week, ""), std::string(choice), stamp);
  return {};
}

// Maps slots to the items standing in them. When two slots hold the same item, for instance
// "found/one/shell" in both, only the one with the later stamp is listed.
std::map<std::string, DecoItem, std::less<>> deco(const Record &record, std::string_view region) {
  std::map<std::string, DecoItem, std::less<>> out;
  if (!valid_id(region)) return out;
  struct Standing {
    Hlc stamp;
    // A view into the record's own key; it is copied into a string before the function returns.
    std::string_view slot;
  };
  // Each item once: in key order, a later slot takes it only with a later stamp.
  std::map<DecoItem, Standing> winners;
  each_with_prefix(record, kept_key(deco_prefix, region, ""), [&](std::string_view slot, const Stamped &field) {
    if (!valid_id(slot)) return;
    const auto *text = std::get_if<std::string>(&field.value);
    if (!text) return;
    auto item = read_deco(*text);
    if (!item) return;
    auto [at, added] = winners.try_emplace(std::move(*item), Standing{field.hlc, slot});
    // The comparison is strict, so with equal stamps the slot that comes first in key order stays.
    if (!added && field.hlc > at->second.stamp) at->second = Standing{field.hlc, slot};
  });
  for (auto &[item, standing] : winners) out.emplace(std::string(standing.slot), item);
  return out;
}

std::optional<std::string> lantern(const Record &record, std::string_view region) {
  if (!valid_id(region)) return std::nullopt;
  const FieldValue *value = value_of(record, join(lantern_prefix, region, ""));
  const auto *style = value ? std::get_if<std::string>(value) : nullptr;
  // The stored text is checked again on reading, since the record may hold a value that
  // set_lantern would refuse.
  if (!style || !valid_id(*style)) return std::nullopt;
  return *style;
}

std::optional<Date> gate_opened(const Record &record, std::string_view region) {
  if (!valid_id(region)) return std::nullopt;
  const FieldValue *value = value_of(record, join(gate_prefix, region, ""));
  // A value that isn't a date counts as a closed gate, and open_gate then writes over it.
  const auto *day = value ? std::get_if<Date>(value) : nullptr;
  if (!day) return std::nullopt;
  return *day;
}

WildPlacements wild_placements(const Record &record, std::string_view board) {
  WildPlacements out;
  each_with_prefix(record, kept_key(wild_prefix, board, ""), [&](std::string_view rest, const Stamped &field) {
    auto index = read_u16(rest);
    const auto *packed = std::get_if<std::int64_t>(&field.value);
    // Different spellings of one index meet here and the last key in order wins: "+5" sorts before
    // "5", so the plain form's value stays.
    if (index && packed) out.insert_or_assign(*index, *packed);
  });
  return out;
}

ExpeditionChoices expedition_choices(const Record &record) {
  ExpeditionChoices out;
  each_with_prefix(record, expedition_prefix, [&](std::string_view week, const Stamped &field) {
    const auto *choice = std::get_if<std::string>(&field.value);
    if (choice && valid_id(week)) out.emplace(std::string(week), *choice);
  });
  return out;
}

}  // namespace world
}  // namespace gornbrim
