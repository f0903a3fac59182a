// The store's operations on splits' neighbours in the settings record: the user's own bank
// account, as the payment code shows it. Thread-safe as the store is.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// The receiving bank's BIN and the account number, as stored (not checked again on reading).
struct BankAccount {
  std::string bin;
  std::string account;
  bool operator==(const BankAccount &) const = default;
};

// The settings record's "bank_bin" and "bank_account" when both are non-empty texts; none when
// either is missing, empty or of another value, or there is no settings record. Reads only.
std::expected<std::optional<BankAccount>, StoreError> bank_account(const Store &store);

// Writes both fields with one stamp, creating the settings record with its defaults when there
// is none; none clears them to two empty texts. An account vietqr::validate_account refuses is
// "invalid input: …" and writes nothing. Every call writes, also without a change.
std::expected<void, StoreError> set_bank_account(Store &store, const std::optional<BankAccount> &account);

}  // namespace gornbrim::store
