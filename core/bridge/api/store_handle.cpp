#include "core/bridge/api/store_handle.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/guarded.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

ErrorCode code_of(const StoreError &e) {
  using C = StoreError::Code;
  switch (e.code) {
    case C::Storage: {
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
  return ErrorCode::internal;
}

FfiError poisoned() { return FfiError::of(ErrorCode::internal, "store lock poisoned"); }

// Made on first use and never destroyed: worker threads may borrow the store until the
// process ends.
SharedGuarded<std::shared_ptr<Store>> &handle() {
  static auto *instance = new SharedGuarded<std::shared_ptr<Store>>(nullptr);
  return *instance;
}

// Every store this handle has opened that may still be alive (held, or borrowed by a call
// after it left the handle), with its file. Opens run one at a time under this lock, so two
// opens of one file cannot both miss each other's store.
struct Opened {
  std::weak_ptr<Store> store;
  std::filesystem::path path;
};
struct Openings {
  std::mutex lock;
  std::vector<Opened> stores;
};
Openings &openings() {
  static auto *instance = new Openings;
  return *instance;
}

}  // namespace

FfiError ffi_error(const StoreError &e) { return {code_of(e), gornbrim::message(e)}; }

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  std::error_code ec_a, ec_b;
  auto resolved_a = std::filesystem::weakly_canonical(a, ec_a);
  auto resolved_b = std::filesystem::weakly_canonical(b, ec_b);
  if (ec_a || ec_b) return a.lexically_normal() == b.lexically_normal();
  return resolved_a == resolved_b;
}

std::expected<std::shared_ptr<Store>, FfiError> store() {
  auto held = handle().read();
  if (!held) return std::unexpected(poisoned());
  if (!**held) return std::unexpected(FfiError::of(ErrorCode::notOpen, "store is not open"));
  return **held;
}

std::expected<void, FfiError> replace_store(const std::filesystem::path &path,
                                            const std::function<std::expected<Store, FfiError>()> &open) {
  Openings &all = openings();
  std::lock_guard opening(all.lock);
  std::erase_if(all.stores, [](const Opened &o) { return o.store.expired(); });

  // The old stores on this file finish the write they are in and then wait, so the new store
  // reads the clock row they leave.
  std::vector<std::shared_ptr<Store>> predecessors;
  std::vector<Store::WriteHold> holds;
  for (const Opened &o : all.stores) {
    std::shared_ptr<Store> old = o.store.lock();
    if (!old || !same_file(o.path, path)) continue;
    if (auto hold = old->hold_writes()) holds.push_back(std::move(*hold));
    predecessors.push_back(std::move(old));
  }

  auto opened = open();
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto fresh = std::make_shared<Store>(std::move(*opened));

  std::shared_ptr<Store> replaced;
  {
    auto held = handle().write();
    if (!held) return std::unexpected(poisoned());
    replaced = std::exchange(**held, fresh);
  }
  for (Store::WriteHold &hold : holds) hold.retire();
  holds.clear();  // before the stores they hold go
  all.stores.push_back({fresh, path});
  return {};
}

std::expected<void, FfiError> clear_store() {
  // The store closes outside the lock when this was its last reference.
  if (auto taken = take_store(); !taken) return std::unexpected(taken.error());
  return {};
}

std::expected<std::shared_ptr<Store>, FfiError> take_store() {
  auto held = handle().write();
  if (!held) return std::unexpected(poisoned());
  return std::exchange(**held, nullptr);
}

}  // namespace gornbrim::api
