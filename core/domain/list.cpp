/*
 * Maps a list to and from the generic field record and checks its text fields. Reading looks at
 * the record's kind first, then takes the fields one by one and stops at the first that cannot be
 * read; writing puts the same five fields back under one stamp. Neither direction validates, so a
 * caller that needs a well-formed list has to call validate itself.
 */
#include "core/domain/list.h"

#include "core/domain/view_fields.h"

namespace gornbrim {
namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool icon_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

std::expected<List, crypto::RandomError> List::create(std::string name, SortKey sort_key) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return List{.id = *id, .name = std::move(name), .sort_key = std::move(sort_key)};
}

std::expected<List, DecodeError> List::from_record(const Record &record) {
  if (record.kind != RecordKind::List) return std::unexpected(DecodeError::wrong_kind(RecordKind::List, record.kind));
  auto key = read_sort_key(record);
  if (!key) return std::unexpected(key.error());
  auto name = record.get_text("name");
  if (!name) return std::unexpected(name.error());
  auto color = record.get_text("color");
  if (!color) return std::unexpected(color.error());
  auto icon = record.get_text("icon");
  if (!icon) return std::unexpected(icon.error());
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  // An absent field takes its default, but a present empty text is kept: without color the list
  // gets #4F7CFF, while an empty color stays empty and is refused by validate.
  return List{.id = record.id,
              .name = name->value_or(""),
              .color = color->value_or(std::string(default_color)),
              .icon = icon->value_or(std::string(default_icon)),
              .sort_key = std::move(*key),
              .deleted = deleted->value_or(false)};
}

Record List::to_record(Hlc stamp) const {
  Record r{.id = id, .kind = RecordKind::List, .fields = {}};
  r.set("name", name, stamp);
  r.set("color", color, stamp);
  r.set("icon", icon, stamp);
  r.set("sort_key", sort_key.text(), stamp);
  r.set("deleted", deleted, stamp);
  return r;
}

std::expected<void, ValidationError> List::validate() const {
  if (auto ok = text::single_line("name", name, 200); !ok) return ok;
  // The length is tested before color[0] is read, so an empty color is refused without touching a
  // character.
  bool color_ok = color.size() == 7 && color[0] == '#';
  for (std::size_t i = 1; color_ok && i < color.size(); ++i) color_ok = hex(color[i]);
  if (!color_ok) return std::unexpected(ValidationError{ValidationError::Code::InvalidFormat, "color"});
  bool icon_ok = !icon.empty() && icon.size() <= 64;
  // The loop alone would pass an empty icon, which is why the line above tests for that.
  for (char c : icon) icon_ok = icon_ok && icon_char(c);
  if (!icon_ok) return std::unexpected(ValidationError{ValidationError::Code::InvalidFormat, "icon"});
  return {};
}

}  // namespace gornbrim
