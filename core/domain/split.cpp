#include "core/domain/split.h"

#include <nlohmann/json.hpp>

namespace gornbrim {

std::expected<Split, DecodeError> Split::from_record(const Record &record) {
  if (record.kind != RecordKind::Split) return std::unexpected(DecodeError::wrong_kind(RecordKind::Split, record.kind));
  Split split{.id = record.id};
  auto day = record.get_date("occurred_on");
  if (!day) return std::unexpected(day.error());
  if (!*day) return std::unexpected(DecodeError::wrong_type("occurred_on"));
  split.occurred_on = **day;
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  split.deleted = deleted->value_or(false);
  return split;
}

namespace split {

void remap_debt_tasks(Record &record, const std::unordered_map<RecordId, RecordId> &map) {
  auto body = record.fields.find("body");
  if (body == record.fields.end()) return;
  auto *text = std::get_if<std::string>(&body->second.value);
  if (text == nullptr) return;
  // Never throws: anything but one JSON value with JSON white space around it is discarded.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return;
  auto debts = value.find("debts");
  if (debts == value.end() || !debts->is_array()) return;
  for (nlohmann::json &debt : *debts) {
    if (!debt.is_object()) continue;
    auto task = debt.find("task_id");
    if (task == debt.end()) continue;
    std::optional<RecordId> renumbered;
    if (task->is_string()) {
      if (auto old = RecordId::from_str(task->get_ref<const std::string &>())) {
        if (auto found = map.find(*old); found != map.end()) renumbered = found->second;
      }
    }
    *task = renumbered ? nlohmann::json(renumbered->fmt()) : nlohmann::json(nullptr);
  }
  try {
    *text = value.dump();
  } catch (const nlohmann::json::exception &) {
    // Text that is not UTF-8 cannot be written back; the body stays as it was.
  }
}

}  // namespace split
}  // namespace gornbrim
