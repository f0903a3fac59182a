// StoreError: the error of every record-store operation, with the texts the user sees. A lower
// error is kept as the detail and its text shown. Plain value.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/domain/codec.h"
#include "core/domain/errors.h"
#include "core/domain/sort_key.h"
#include "core/storage/error.h"

namespace gornbrim {

struct StoreError {
  enum class Code {
    Storage,
    Invalid,
    Unreadable,
    BadEncoding,
    Missing,
    Rebalance,
    Clock,
    Recurrence,
    InjectedFault,
    RolledBack,
    NotSignedIn,
    OtherAccount,
    Closed,  // a write on a store that another has taken over from
  };
  using Detail =
      std::variant<std::monostate, StorageError, ValidationError, DecodeError, codec::CodecError, SortKeyError>;

  Code code;
  Detail detail{};  // Storage, Invalid, Unreadable, BadEncoding and Rebalance carry theirs

  static StoreError of(Code code) { return {code, {}}; }
  static StoreError storage(StorageError e) { return {Code::Storage, e}; }
  // A database-layer failure: NotADatabase is a wrong key, any other keeps its category.
  static StoreError sqlite(const SqliteError &e) { return storage(StorageError::from(e)); }
  static StoreError invalid(ValidationError e) { return {Code::Invalid, std::move(e)}; }
  static StoreError unreadable(DecodeError e) { return {Code::Unreadable, std::move(e)}; }
  static StoreError bad_encoding(codec::CodecError e) { return {Code::BadEncoding, e}; }
  static StoreError rebalance(SortKeyError e) { return {Code::Rebalance, e}; }

  bool operator==(const StoreError &) const = default;
};

// "database error: …", "invalid input: …", "stored record is unreadable: …",
// "stored record has an unreadable encoding", "not found", … as the user sees them.
std::string message(const StoreError &e);

// The error beneath: Storage's SqliteError (when it has one), or the kept detail.
using StoreErrorCause = std::variant<SqliteError, ValidationError, DecodeError, codec::CodecError, SortKeyError>;
std::optional<StoreErrorCause> cause(const StoreError &e);

namespace store {
// The failed results the storage code returns.
inline std::unexpected<StoreError> fail(StoreError::Code code) { return std::unexpected(StoreError::of(code)); }
inline std::unexpected<StoreError> fail(const SqliteError &e) { return std::unexpected(StoreError::sqlite(e)); }
}  // namespace store

}  // namespace gornbrim
