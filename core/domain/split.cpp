/*
 * Converts a split between its typed form and its stored record, and renumbers task ids inside a
 * stored body. Reading decodes the body text into a SplitBody and returns the first fault met;
 * writing encodes it again. The renumbering does not go through SplitBody: it edits the generic
 * JSON tree, so it also works on a body that from_record would refuse.
 */
#include "core/domain/split.h"

#include <utility>

#include "core/json/value.h"

namespace gornbrim {

std::expected<Split, crypto::RandomError> Split::create(std::string title, Date occurred_on, SplitBody body) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return Split{
      .id = *id, .title = std::move(title), .occurred_on = occurred_on, .body = std::move(body), .deleted = false};
}

std::expected<Split, DecodeError> Split::from_record(const Record &record) {
  if (record.kind != RecordKind::Split) return std::unexpected(DecodeError::wrong_kind(RecordKind::Split, record.kind));
  Split split{.id = record.id};
  // Any failure of the body, its absence included, is one wrong-type error of the field.
  auto text = record.get_text("body");
  if (!text || !*text) return std::unexpected(DecodeError::wrong_type("body"));
  auto body = SplitBody::deserialize(**text);
  // Another version is refused here, before validate() is ever called, so its content is not taken
  // for a version 1 body.
  if (!body || body->v != 1) return std::unexpected(DecodeError::wrong_type("body"));
  split.body = std::move(*body);
  auto title = record.get_text("title");
  if (!title) return std::unexpected(title.error());
  split.title = std::move(*title).value_or("");
  auto day = record.get_date("occurred_on");
  if (!day) return std::unexpected(day.error());
  // The day has no default to fall back on, unlike the title, which reads as empty, and the
  // deletion mark, which reads as false.
  if (!*day) return std::unexpected(DecodeError::wrong_type("occurred_on"));
  split.occurred_on = **day;
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  split.deleted = deleted->value_or(false);
  return split;
}

Record Split::to_record(Hlc stamp) const {
  Record record{.id = id, .kind = RecordKind::Split, .fields = {}};
  record.set("title", title, stamp);
  record.set("occurred_on", occurred_on, stamp);
  record.set("body", body.encode(), stamp);
  record.set("deleted", deleted, stamp);
  return record;
}

std::expected<void, ValidationError> Split::validate() const {
  // An empty title is allowed, so the line rule is applied only to a title with text. Its error
  // comes before any from the body.
  if (!title.empty()) {
    if (auto ok = text::single_line("title", title, 200); !ok) return ok;
  }
  return body.validate();
}

namespace split {

void remap_debt_tasks(Record &record, const std::unordered_map<RecordId, RecordId> &map) {
  auto body = record.fields.find("body");
  if (body == record.fields.end()) return;
  // This points at the stored value itself; assigning through it at the end changes the text
  // without going through set, so the stamp stays.
  auto *text = std::get_if<std::string>(&body->second.value);
  if (text == nullptr) return;
  auto value = json::capture(*text, json::document_depth);
  if (!value || value->kind != json::Value::Kind::Object) return;
  bool has_debts = false;
  // The loop does not stop at the first match, so every "debts" array is handled when the key is
  // repeated.
  for (json::Value::Member &top : value->members) {
    if (top.key != "debts" || top.value.kind != json::Value::Kind::Array) continue;
    has_debts = true;
    for (json::Value &debt : top.value.elements) {
      if (debt.kind != json::Value::Kind::Object) continue;
      for (json::Value::Member &m : debt.members) {
        if (m.key != "task_id") continue;
        json::Value renumbered;  // null unless the old id is one the map holds
        if (m.value.kind == json::Value::Kind::String) {
          if (auto old = RecordId::from_str(m.value.text)) {
            if (auto found = map.find(*old); found != map.end()) {
              renumbered.kind = json::Value::Kind::String;
              renumbered.text = found->second.fmt();
            }
          }
        }
        // Any old value is replaced, a number as well as an unknown id, but a debt without the key
        // gets none added.
        m.value = std::move(renumbered);
      }
    }
  }
  // An empty array counts as having debts, so {"debts":[]} is still written back in sorted form,
  // while {"debts":null} keeps its text.
  if (!has_debts) return;
  json::Writer w{.out = {}, .replace_invalid = true};
  json::write(w, *value, json::KeyOrder::Sorted);
  *text = std::move(w.out);
}

}  // namespace split
}  // namespace gornbrim
