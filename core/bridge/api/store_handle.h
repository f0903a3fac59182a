// The one open record store of the process, and how bridge functions borrow it. A call borrows
// the store for its whole run; replacing or clearing the handle never takes a store away from a
// call that holds it, and the store closes when its last borrower lets go.
//
// Replacing a store by one on the same file stops the old store's writes first: a write in
// progress commits, later writes on the old store fail with "store is closed". So the file
// never has two stores writing it, each with its own clock.
//
// Thread-safe. The handle's reader-writer lock is held only while a reference is copied or
// swapped; a failure while it is held for writing poisons it for the life of the process.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/bridge/error.h"
#include "core/storage/store.h"

namespace gornbrim::api {

// A store failure as the bridge answers it: the store's own text, a code chosen by its case.
bridge::FfiError ffi_error(const StoreError &e);

// The same as a failed result of any type.
template <typename T>
std::expected<T, bridge::FfiError> failed(const StoreError &e) {
  return std::unexpected(ffi_error(e));
}

// An "invalid" error with `text`.
inline bridge::FfiError invalid(std::string text) {
  return bridge::FfiError::of(bridge::ErrorCode::invalid, std::move(text));
}

// The open store, or notOpen "store is not open", or internal "store lock poisoned".
std::expected<std::shared_ptr<Store>, bridge::FfiError> store();

// Puts `opened` (built over the file at `path`) into the handle. Calls `open` with the old
// stores on the same file held; a failed open leaves the handle and those stores as they were.
std::expected<void, bridge::FfiError> replace_store(
    const std::filesystem::path &path, const std::function<std::expected<Store, bridge::FfiError>()> &open);

// Empties the handle; fine when it is empty.
std::expected<void, bridge::FfiError> clear_store();
// Empties the handle and gives back the store it held, or nullptr when it was empty.
std::expected<std::shared_ptr<Store>, bridge::FfiError> take_store();

// Whether two paths name one file: the same file on disk, or the same place once resolved.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

}  // namespace gornbrim::api
