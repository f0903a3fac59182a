#include "core/storage/split_store.h"

#include "core/domain/vietqr.h"
#include "core/storage/internal/rows.h"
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
    auto settings = stored_settings(conn);
    if (!settings) return std::unexpected(settings.error());
    if (!*settings) return std::nullopt;
    auto bin = filled_text(**settings, "bank_bin");
    auto account = filled_text(**settings, "bank_account");
    if (!bin || !account) return std::nullopt;
    return BankAccount{std::move(*bin), std::move(*account)};
  });
}

std::expected<void, StoreError> set_bank_account(Store &store, const std::optional<BankAccount> &account) {
  if (account) {
    if (auto valid = vietqr::validate_account(account->bin, account->account); !valid) {
      return std::unexpected(StoreError::invalid(valid.error()));
    }
  }
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    auto record = settings_to_edit(w);
    if (!record) return std::unexpected(record.error());
    record->set("bank_bin", account ? account->bin : std::string(), w.stamp());
    record->set("bank_account", account ? account->account : std::string(), w.stamp());
    return w.put(*record);
  });
}

}  // namespace gornbrim::store
