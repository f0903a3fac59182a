#include "core/storage/split_store.h"

#include "core/domain/settings.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

// A field that counts: a text of at least one byte.
std::optional<std::string> filled_text(const Record &record, std::string_view name) {
  auto field = record.fields.find(name);
  if (field == record.fields.end()) return std::nullopt;
  const auto *text = std::get_if<std::string>(&field->second.value);
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

std::expected<std::optional<BankAccount>, StoreError> bank_account(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<BankAccount>, StoreError> {
    auto settings = load(conn, settings_id, RecordKind::Settings);
    if (!settings && settings.error().code == StoreError::Code::Missing) return std::nullopt;
    if (!settings) return std::unexpected(settings.error());
    auto bin = filled_text(*settings, "bank_bin");
    auto account = filled_text(*settings, "bank_account");
    if (!bin || !account) return std::nullopt;
    return BankAccount{std::move(*bin), std::move(*account)};
  });
}

}  // namespace gornbrim::store
