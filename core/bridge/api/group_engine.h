// The process's one group engine, for the device signed in, and the cycle every engine-backed
// group function runs: take the engine (held; else restored from the stored snapshot, or made
// and stored anew, the first time for a device id), run one operation, then commit the engine's
// whole snapshot together with the function's own group-table write in one store transaction
// before the lock is let go. When that commit fails the held engine is dropped, so it never runs
// ahead of the stored state: the next call restores what was stored. Signing out and closing or
// replacing the store drop it too (`dropping`), so no key outlives the session in memory and no
// deleted state is written back.
//
// Thread-safe. One mutex (a Guarded whose poisoning is the unusable mark: an exception leaving
// the locked region makes every later access fail with "group state unavailable" for the rest of
// the process) admits one operation at a time. Lock order: the engine lock, then the store
// handle's lock, then the store's clock lock; nothing takes the engine lock holding another.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/bridge/error.h"
#include "core/common/guarded.h"
#include "core/groups/engine.h"
#include "core/storage/store.h"

namespace gornbrim::api::groups {

using gornbrim::groups::Engine;
using gornbrim::groups::GroupError;

// The GroupError's text, invalid for what came from outside (a malformed message, a key package
// that is not the contact's, a refused message), internal for the rest.
bridge::FfiError group_err(GroupError e);
// Internal "group state unavailable".
bridge::FfiError state_unavailable();

// This device's id from the vault, hyphenated lower case. The store handle's failure unchanged;
// invalid "sign in first" while signed out.
std::expected<std::string, bridge::FfiError> device_id();

// What a function writes to the group tables beside the snapshot, in the same transaction.
using TableWrite = std::function<std::expected<void, StoreError>(Writer &)>;

class EngineHolder {
 public:
  using Slot = std::optional<Engine>;

  // The engine, the lock held for as long as this lives.
  class Access {
   public:
    Engine &operator*() const { return **_guard; }
    Engine *operator->() const { return &**_guard; }

   private:
    friend class EngineHolder;
    explicit Access(Guarded<Slot>::Guard guard) : _guard(std::move(guard)) {}
    Guarded<Slot>::Guard _guard;
  };

  EngineHolder() : _slot(Slot{}) {}

  // The engine of the device signed in: the held one when it is this device's (the stored state
  // is not read then); else, the held one dropped, restored from the stored snapshot, or made
  // with a new key pair and its snapshot stored before it is returned. Fails with the store
  // handle's error, "sign in first", "group state unavailable" (unusable), the engine's error,
  // a store error, or invalid "group state of another device"; the holder is then empty.
  std::expected<Access, bridge::FfiError> engine();

  // Stores the engine's snapshot and then `write` in one write of the store. On any failure the
  // held engine is dropped (the lock stays held) and the error returned: the handle's unchanged,
  // the snapshot's through group_err, the store's as its code says.
  std::expected<void, bridge::FfiError> persist(Access &access, const TableWrite &write = {});

  // Runs `op(Engine &)`, which returns std::expected<T, GroupError>, and persists whatever it
  // gave, with `write(Writer &, const outcome &)` beside the snapshot. The operation's outcome
  // once stored, or the failure of access or persistence.
  template <class Op, class Write>
  auto cycle(Access &access, Op &&op, Write &&write)
      -> std::expected<std::invoke_result_t<Op &, Engine &>, bridge::FfiError> {
    auto outcome = op(*access);
    auto saved = persist(access, [&](Writer &w) { return write(w, std::as_const(outcome)); });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return outcome;
  }
  template <class Op, class Write>
  auto with_engine(Op &&op, Write &&write) -> std::expected<std::invoke_result_t<Op &, Engine &>, bridge::FfiError> {
    auto access = engine();
    if (!access) return std::unexpected(std::move(access.error()));
    return cycle(*access, op, write);
  }
  template <class Op>
  auto with_engine(Op &&op) -> std::expected<std::invoke_result_t<Op &, Engine &>, bridge::FfiError> {
    return with_engine(op, [](Writer &, const auto &) -> std::expected<void, StoreError> { return {}; });
  }

  // Runs `f()` with the lock held, once the operation in progress is done, and leaves the holder
  // empty: for sign-out and for closing or replacing the store, so that no operation runs
  // between the change and the drop. An exception from `f` leaves the lock unusable.
  template <class F>
  auto dropping(F &&f) -> std::invoke_result_t<F &> {
    auto guard = _slot.lock();
    if (guard) (*guard)->reset();
    return f();
  }

  bool unusable() const { return _slot.poisoned(); }

 private:
  Guarded<Slot> _slot;
};

// The process's holder: made on first use, never destroyed (workers may use it until exit).
EngineHolder &engine_holder();

// engine() and with_engine() of the process's holder.
inline std::expected<EngineHolder::Access, bridge::FfiError> engine() { return engine_holder().engine(); }
template <class... Args>
auto with_engine(Args &&...args) {
  return engine_holder().with_engine(std::forward<Args>(args)...);
}

}  // namespace gornbrim::api::groups
