/*
 * Words a StoreError for the user and finds the lower error it was built from. Both functions read
 * the detail variant: message chooses by code and then checks that the matching detail is there,
 * while cause ignores the code and goes by the detail's type alone.
 */
#include "core/storage/store_error.h"

#include <type_traits>

namespace gornbrim {
namespace {
using Code = StoreError::Code;
}  // namespace

std::string message(const StoreError &e) {
  switch (e.code) {
    case Code::Storage:
      // An error made with of(Code::Storage) has no detail, so get_if gives null and the bare text
      // is used. A storage text gets no prefix here because it already words itself in full.
      if (const auto *storage = std::get_if<StorageError>(&e.detail)) return message(*storage);
      return "database error";
    case Code::Invalid:
      if (const auto *invalid = std::get_if<ValidationError>(&e.detail)) return "invalid input: " + message(*invalid);
      return "invalid input";
    case Code::Unreadable:
      if (const auto *decode = std::get_if<DecodeError>(&e.detail)) {
        return "stored record is unreadable: " + message(*decode);
      }
      return "stored record is unreadable";
    case Code::BadEncoding:
      return "stored record has an unreadable encoding";
    case Code::Missing:
      return "not found";
    case Code::Rebalance:
      return "sort keys need rebalancing";
    case Code::Clock:
      return "clock error";
    case Code::Recurrence:
      return "recurrence error";
    case Code::InjectedFault:
      return "injected fault";
    case Code::RolledBack:
      return "record version rolled back";
    case Code::NotSignedIn:
      return "not signed in";
    case Code::OtherAccount:
      return "this device holds another account's data";
    case Code::Closed:
      return "store is closed";
  }
  return "store error";
}

std::optional<StoreErrorCause> cause(const StoreError &e) {
  return std::visit(
      [](const auto &detail) -> std::optional<StoreErrorCause> {
        using T = std::decay_t<decltype(detail)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, StorageError>) {
          // A StorageError is itself a wrapper, so this goes one layer further down; a wrong key
          // has no SQLite error there and gives nullopt.
          auto sqlite = gornbrim::cause(detail);
          if (!sqlite) return std::nullopt;
          return *sqlite;
        } else {
          return detail;
        }
      },
      e.detail);
}

}  // namespace gornbrim
