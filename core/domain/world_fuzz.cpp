// World records come from other devices: any keys, any values. Reading one must never fail
// past the kind check, the view must write back and read back the same, and every id the
// readers hand out must be an id.
//
// Input: a record document (it starts with a CBOR map), or lines of a world's keys, which the
// fuzzer reaches far more easily: key [TAB tag payload [TAB counter]], where the tag is b (Bool,
// "0" false), i (Int), t (Text), d (Date), n (Null); a key alone holds Bool true.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/codec.h"
#include "core/domain/world.h"

using namespace gornbrim;

namespace {

std::optional<FieldValue> read_value(std::string_view text) {
  if (text.empty()) return FieldValue(true);
  std::string_view payload = text.substr(1);
  switch (text.front()) {
    case 'b':
      return FieldValue(payload != "0");
    case 'i': {
      std::int64_t n = 0;
      std::from_chars(payload.data(), payload.data() + payload.size(), n);
      return FieldValue(n);
    }
    case 'd': {
      auto date = parse_date(payload);
      if (!date) return std::nullopt;
      return FieldValue(*date);
    }
    case 'n':
      return FieldValue(Null{});
    case 't':
      return FieldValue(std::string(payload));
    default:
      return FieldValue(std::string(text));
  }
}

Record from_lines(std::string_view input) {
  Record record{.id = world::record_id, .kind = RecordKind::World, .fields = {}};
  while (!input.empty()) {
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    auto tab = line.find('\t');
    std::string_view key = line.substr(0, tab);
    std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    auto second = rest.find('\t');
    std::uint16_t counter = 0;
    if (second != std::string_view::npos) {
      std::from_chars(rest.data() + second + 1, rest.data() + rest.size(), counter);
      rest = rest.substr(0, second);
    }
    if (auto value = read_value(rest)) record.set(key, std::move(*value), Hlc{.ms = 1, .counter = counter, .node = 0});
  }
  return record;
}

void require(bool holds) {
  if (!holds) std::abort();
}

// The ids the keys name under `prefix`, up to the next "/".
std::set<std::string> named(const Record &record, std::string_view prefix) {
  std::set<std::string> out;
  for (auto field = record.fields.lower_bound(prefix);
       field != record.fields.end() && std::string_view(field->first).starts_with(prefix); ++field) {
    std::string_view rest = std::string_view(field->first).substr(prefix.size());
    out.emplace(rest.substr(0, rest.find('/')));
  }
  return out;
}

template <typename Map>
std::vector<std::string_view> named_ids(const Map &map) {
  std::vector<std::string_view> out;
  for (const auto &[id, value] : map) out.push_back(id);
  return out;
}

void check(const Record &record) {
  auto view = World::from_record(record);
  if (!view) {
    require(record.kind != RecordKind::World);
    return;
  }
  auto again = World::from_record(view->to_record(Hlc{.ms = 2, .counter = 0, .node = 0}));
  require(again && *again == *view);

  std::set<std::string> regions = named(record, "deco/");
  regions.merge(named(record, "lantern/"));
  regions.merge(named(record, "gate/"));
  regions.insert("one");
  for (const auto &[region, state] : view->regions) {
    require(world::valid_id(region) && !state.is_empty());
    for (const std::string &id : state.found) require(world::valid_id(id));
    for (const auto &ids :
         {named_ids(state.built), named_ids(state.names), named_ids(state.kept), named_ids(state.kept_on)}) {
      for (std::string_view id : ids) require(world::valid_id(id));
    }
    regions.insert(region);
  }
  for (const std::string &region : regions) {
    for (const auto &[slot, item] : world::deco(record, region)) {
      require(world::valid_id(slot) && world::valid_id(item.region) && world::valid_id(item.id));
    }
    if (auto style = world::lantern(record, region)) require(world::valid_id(*style));
    world::gate_opened(record, region);
  }
  for (const std::string &board : named(record, "wild/")) world::wild_placements(record, board);
  for (const auto &[week, choice] : world::expedition_choices(record)) require(world::valid_id(week));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 0 && data[0] >= 0xa0 && data[0] <= 0xbf) {
    auto record = codec::decode_record(std::span<const std::uint8_t>(data, size));
    if (record) check(*record);
    return 0;
  }
  check(from_lines(std::string_view(reinterpret_cast<const char *>(data), size)));
  return 0;
}
