/*
 * Hands out the signed-in device's group engine under a lock and keeps it in step with the store.
 * engine() compares the held engine's device with the vault's; on a mismatch or an empty slot it
 * restores the stored snapshot, or creates an engine and stores it. The lock then moves into the
 * Access returned, and persist() needs that Access to write the snapshot and the caller's table
 * rows together. Any failure there empties the slot, so the next engine() call starts from the
 * stored state.
 */
#include "core/bridge/api/group_engine.h"

#include "core/bridge/api/store_handle.h"
#include "core/storage/group_tables.h"
#include "core/storage/sync_support.h"

namespace gornbrim::api::groups {

using bridge::ErrorCode;
using bridge::FfiError;

FfiError group_err(GroupError e) {
  switch (e) {
    case GroupError::Malformed:
    case GroupError::KeyPackageMismatch:
    case GroupError::Refused:
      return FfiError::of(ErrorCode::invalid, std::string(gornbrim::groups::message(e)));
    case GroupError::State:
    case GroupError::NoSuchGroup:
    case GroupError::Failed:
      break;
  }
  return FfiError::of(ErrorCode::internal, std::string(gornbrim::groups::message(e)));
}

FfiError state_unavailable() { return FfiError::of(ErrorCode::internal, "group state unavailable"); }

std::expected<std::string, FfiError> device_id() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto row = store::vault(**held);
  if (!row) return failed<std::string>(row.error());
  if (!*row) return std::unexpected(invalid("sign in first"));
  return RecordId((*row)->device_id).fmt();
}

std::expected<EngineHolder::Access, FfiError> EngineHolder::engine() {
  auto guard = _slot.lock();
  if (!guard) return std::unexpected(state_unavailable());
  Slot &slot = **guard;
  auto device = device_id();
  if (!device) return std::unexpected(device.error());
  if (slot && slot->device() == *device) return Access(std::move(*guard));
  // Dropped before anything is read for the new device, so each failure below leaves the slot
  // empty instead of holding another device's engine.
  slot.reset();

  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto stored = store::mls_state(**held);
  if (!stored) return failed<Access>(stored.error());
  if (!*stored) {
    auto made = Engine::create(*device);
    if (!made) return std::unexpected(group_err(made.error()));
    auto snapshot = made->snapshot();
    if (!snapshot) return std::unexpected(group_err(snapshot.error()));
    auto again = store();
    if (!again) return std::unexpected(again.error());
    // Saved before the slot is filled: if the save fails, the new engine is discarded and the next
    // call starts over.
    if (auto saved = store::save_mls_state(**again, snapshot->span()); !saved) return failed<Access>(saved.error());
    slot = std::move(*made);
    return Access(std::move(*guard));
  }
  auto restored = Engine::restore((*stored)->snapshot);
  if (!restored) return std::unexpected(group_err(restored.error()));
  // The stored row is left as it is; only the restored engine is thrown away.
  if (restored->device() != *device) return std::unexpected(invalid("group state of another device"));
  slot = std::move(*restored);
  return Access(std::move(*guard));
}

std::expected<void, FfiError> EngineHolder::persist(Access &access, const TableWrite &write) {
  auto dropped = [&access](FfiError e) -> std::expected<void, FfiError> {
    // Empties the slot but not the guard: the lock stays held until the Access goes, and the
    // Access must not be dereferenced after this.
    access._guard->reset();
    return std::unexpected(std::move(e));
  };
  auto held = store();
  if (!held) return dropped(held.error());
  auto snapshot = access->snapshot();
  if (!snapshot) return dropped(group_err(snapshot.error()));
  auto saved = (*held)->write([&](Writer &w) -> std::expected<void, StoreError> {
    // An error returned here or by `write` undoes both, so the snapshot and the table rows are
    // stored together or not at all.
    if (auto done = store::save_mls_state(w, snapshot->span()); !done) return done;
    if (write) return write(w);
    return {};
  });
  if (!saved) return dropped(ffi_error(saved.error()));
  return {};
}

EngineHolder &engine_holder() {
  static auto *instance = new EngineHolder;
  return *instance;
}

}  // namespace gornbrim::api::groups
