/*
 * Turns a store failure into the error the bridge reports. code_of folds the many kinds of failure
 * into the few codes of ErrorCode, and from pairs that code with the text that gornbrim::message
 * gives for the same failure.
 */
#include "core/bridge/error.h"

#include <variant>

#include "core/storage/store.h"

namespace gornbrim::bridge {
namespace {

ErrorCode code_of(const StoreError &e) {
  using C = StoreError::Code;
  switch (e.code) {
    case C::Storage: {
      // get_if gives null when the detail holds another type, so such an error still becomes
      // ErrorCode::storage, where std::get would throw.
      auto *storage = std::get_if<StorageError>(&e.detail);
      return storage != nullptr && storage->code == StorageError::Code::WrongKey ? ErrorCode::wrongKey
                                                                                 : ErrorCode::storage;
    }
    case C::Invalid:
      return ErrorCode::invalid;
    case C::Unreadable:
      return ErrorCode::storage;
    case C::BadEncoding:
      return ErrorCode::storage;
    case C::Missing:
      return ErrorCode::notFound;
    case C::Rebalance:
      return ErrorCode::invalid;
    case C::Clock:
      return ErrorCode::internal;
    case C::Recurrence:
      return ErrorCode::invalid;
    case C::InjectedFault:
      return ErrorCode::internal;
    case C::RolledBack:
      return ErrorCode::storage;
    case C::NotSignedIn:
      return ErrorCode::notOpen;
    case C::OtherAccount:
      return ErrorCode::otherAccountData;
    case C::Closed:
      return ErrorCode::notOpen;
  }
  // Reached only by a value outside the listed cases. Leaving out a default lets compilers warn
  // when a new enumerator has no case.
  return ErrorCode::internal;
}

}  // namespace

FfiError FfiError::from(const StoreError &e) { return {code_of(e), gornbrim::message(e)}; }

}  // namespace gornbrim::bridge
