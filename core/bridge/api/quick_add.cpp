// Module quick_add: one typed line read as a task draft while the user types. Touches neither
// the store nor the clock: the same arguments give the same draft.
#include "core/domain/quick_add/quick_add.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/task_records.h"
#include "core/common/utf8.h"

namespace gornbrim::api::quick_add {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
namespace parser = ::gornbrim::quick_add;

// "YYYY-MM-DDTHH:MM", the whole text.
std::optional<LocalDateTime> parse_now(std::string_view text) {
  std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  auto date = parse_date(text.substr(0, t));
  auto time = parse_hour_minute(text.substr(t + 1));
  if (!date || !time) return std::nullopt;
  return LocalDateTime{.date = *date, .time = *time};
}

// The UTF-16 code units before byte `offset` of the text: two for a character beyond the
// Basic Multilingual Plane, one for any other.
std::uint32_t utf16_offset(std::string_view text, std::size_t offset) {
  std::uint32_t units = 0;
  for (std::size_t pos = 0; pos < offset && pos < text.size();) {
    utf8::Decoded c = utf8::decode(text, pos);
    units += c.scalar > 0xFFFF ? 2 : 1;
    pos += c.length;
  }
  return units;
}

}  // namespace

std::expected<bridge::QuickAddDto, FfiError> parse_quick_add(std::string text, std::string now, bool day_first,
                                                             std::vector<std::string> list_names,
                                                             std::vector<bridge::QuickAddPart> parts_off) {
  auto typed_at = parse_now(now);
  if (!typed_at) return std::unexpected(FfiError::of(ErrorCode::invalid, "now is not YYYY-MM-DDTHH:MM"));
  parser::QuickAddContext context{
      .lists = std::move(list_names), .ignored_parts = {}, .now = *typed_at, .day_first = day_first};
  for (bridge::QuickAddPart part : parts_off) context.ignored_parts.insert(static_cast<parser::Part>(part));
  parser::QuickAdd draft = parser::parse(text, context);

  bridge::QuickAddDto dto{
      .title = std::move(draft.title),
      .date = draft.date ? std::optional(format_date(*draft.date)) : std::nullopt,
      .time = draft.time ? std::optional(format_hour_minute(*draft.time)) : std::nullopt,
      .rrule = std::move(draft.rrule),
      .priority = draft.priority,
      .list = draft.list ? std::optional(static_cast<std::uint32_t>(*draft.list)) : std::nullopt,
      .evening = draft.evening,
      .chips = {},
  };
  dto.chips.reserve(draft.chips.size());
  for (const parser::Chip &chip : draft.chips) {
    dto.chips.push_back({.part = static_cast<bridge::QuickAddPart>(chip.part),
                         .start = utf16_offset(text, chip.start),
                         .end = utf16_offset(text, chip.end)});
  }
  return dto;
}

}  // namespace gornbrim::api::quick_add
