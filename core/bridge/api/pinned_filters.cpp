/*
 * Turns a list of pinned filters into one JSON text and back again. Reading first parses the whole
 * text into a tree while a callback watches for repeated keys, then checks that tree entry by
 * entry, and one bad entry refuses the whole list. Writing builds a tree in a fixed key order and
 * dumps it. Both directions report failure as an empty optional, with JSON exceptions caught
 * inside, and calls share no state.
 */
#include "core/bridge/api/pinned_filters.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gornbrim::api::filters {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The named key's boolean; a missing key is false. None for any other type.
std::optional<bool> flag(const json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A list_id that is absent and one that is null both come out as no list, while a number or an
// object refuses the filter.
std::optional<bridge::TaskFilterDto> read_filter(const json &object) {
  if (!object.is_object()) return std::nullopt;
  auto overdue = flag(object, "overdue");
  auto starred = flag(object, "starred");
  auto high_priority = flag(object, "high_priority");
  // This tests the optionals, not the booleans in them: "starred":false passes, "starred":"yes"
  // gives none and is refused.
  if (!overdue || !starred || !high_priority) return std::nullopt;
  std::optional<std::string> list_id;
  if (auto it = object.find("list_id"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    list_id = it->get<std::string>();
  }
  return bridge::TaskFilterDto{
      .overdue = *overdue, .starred = *starred, .high_priority = *high_priority, .list_id = std::move(list_id)};
}

// The parsed document, or null when it is not JSON or some object repeats a key.
json parse_refusing_repeats(std::string_view text) {
  // One key set per object still open, innermost last, so the same key in a sibling or nested
  // object is not a repeat.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json &parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        // The finished tree holds one value per key, so a repeat can only be seen here: for
        // {"k":1,"k":2} the second insert fails and sets the flag.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default:
        break;
    }
    // Returning false would drop the value from the tree.
    return true;
  };
  json document = json::parse(text, watch, /*allow_exceptions=*/false);
  // Null is not an array, so the caller's shape check refuses it too.
  if (repeated || document.is_discarded()) return nullptr;
  return document;
}

}  // namespace

std::optional<std::string> pinned_filters_text(std::span<const bridge::PinnedFilterDto> filters) {
  // Plain json sorts its keys and would put "filter" before "name"; ordered_json keeps the order
  // of insertion.
  ordered_json out = ordered_json::array();
  for (const bridge::PinnedFilterDto &pinned : filters) {
    ordered_json filter = ordered_json::object();
    filter["overdue"] = pinned.filter.overdue;
    filter["starred"] = pinned.filter.starred;
    filter["high_priority"] = pinned.filter.high_priority;
    filter["list_id"] = pinned.filter.list_id ? ordered_json(*pinned.filter.list_id) : ordered_json(nullptr);
    ordered_json entry = ordered_json::object();
    entry["name"] = pinned.name;
    entry["filter"] = std::move(filter);
    out.push_back(std::move(entry));
  }
  // dump throws on a string that is not valid UTF-8.
  try {
    return out.dump();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<std::vector<bridge::PinnedFilterDto>> read_pinned_filters(std::string_view text) {
  try {
    json document = parse_refusing_repeats(text);
    if (!document.is_array()) return std::nullopt;
    std::vector<bridge::PinnedFilterDto> out;
    for (const json &entry : document) {
      if (!entry.is_object()) return std::nullopt;
      auto name = entry.find("name");
      auto filter = entry.find("filter");
      if (name == entry.end() || !name->is_string() || filter == entry.end()) return std::nullopt;
      auto criteria = read_filter(*filter);
      if (!criteria) return std::nullopt;
      out.push_back({.name = name->get<std::string>(), .filter = std::move(*criteria)});
    }
    return out;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

}  // namespace gornbrim::api::filters
