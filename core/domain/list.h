// The list view of a record of kind List: a named, coloured list that holds tasks.
// Plain value. A list record may carry "default_kind" and "merged_into" (see default_list.h);
// this view neither reads nor writes them.
#pragma once

#include <expected>
#include <string>

#include "core/crypto/random.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/sort_key.h"

namespace gornbrim {

struct List {
  static constexpr std::string_view default_color = "#4F7CFF";
  static constexpr std::string_view default_icon = "list";

  RecordId id{};
  std::string name{};
  std::string color{default_color};
  std::string icon{default_icon};
  SortKey sort_key = SortKey::default_key();
  bool deleted = false;

  // A new list with a fresh random id, the default colour and icon.
  static std::expected<List, crypto::RandomError> create(std::string name, SortKey sort_key);

  // Does not validate.
  static std::expected<List, DecodeError> from_record(const Record &record);

  // "name", "color", "icon", "sort_key" and "deleted", all with `stamp`.
  Record to_record(Hlc stamp) const;

  // Name one line of at most 200 characters; color "#" and six hex digits; icon 1 to 64 of
  // a-z, 0-9, "_" and "-".
  std::expected<void, ValidationError> validate() const;

  bool operator==(const List &) const = default;
};

}  // namespace gornbrim
