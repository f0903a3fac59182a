// The group engine's holder in process, small enough for ThreadSanitizer: where the engine comes
// from (held, restored, made and stored), which device it belongs to, the cycle's one transaction
// and the drop after a failed one, the unusable mark, and operations from many threads at once.
#include "core/bridge/api/group_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/store_handle.h"
#include "core/groups/snapshot.h"
#include "core/storage/group_tables.h"
#include "core/storage/sync_store_fixture.h"
#include "tests/support/temp_store.h"

namespace gornbrim::api::groups {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using testing::TempStore;

// The session of vault 1 on device `device`.
VaultRow vault(std::uint8_t device) {
  VaultRow row = testing::vault_row(1);
  row.device_id.fill(device);
  return row;
}

std::string device_text(std::uint8_t device) { return RecordId(vault(device).device_id).fmt(); }

std::expected<void, GroupError> no_error() { return {}; }

mls::ByteView view(const std::string &text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

class Holder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto signed_in = store::save_vault(ts.store(), vault(1), 1);
    ASSERT_TRUE(signed_in) << message(signed_in.error());
    ts.close();
    ASSERT_TRUE(replace_store(ts.file(), [&]() -> std::expected<Store, FfiError> {
      auto database = ts.open_database();
      if (!database) return std::unexpected(ffi_error(StoreError::storage(database.error())));
      auto opened = Store::open(std::move(*database));
      if (!opened) return std::unexpected(ffi_error(opened.error()));
      return std::move(*opened);
    }));
  }
  void TearDown() override {
    holder.dropping([] { return 0; });
    ASSERT_TRUE(clear_store());
  }

  Store &shared() { return *store().value(); }
  std::optional<store::MlsState> stored() { return store::mls_state(shared()).value(); }
  // Signs in again as `device`, behind the holder's back.
  void switch_to(std::uint8_t device) {
    ASSERT_TRUE(store::forget_vault(shared(), false));
    ASSERT_TRUE(store::save_vault(shared(), vault(device), 1));
  }
  std::vector<std::uint8_t> snapshot_of(Engine &engine) {
    auto bytes = engine.snapshot().value();
    return {bytes.span().begin(), bytes.span().end()};
  }

  TempStore ts;
  EngineHolder holder;
};

TEST_F(Holder, TheFirstCallStoresANewEngineBeforeItsOperationAndALaterOneReadsOnlyTheVault) {
  EXPECT_FALSE(stored());
  auto first = holder.with_engine([&](Engine &e) {
    // Stored, cursor 0, before the operation runs.
    auto row = stored();
    EXPECT_TRUE(row);
    EXPECT_EQ(row ? row->cursor : -1, 0);
    EXPECT_EQ(e.device(), device_text(1));
    return e.key_packages(1);
  });
  ASSERT_TRUE(first && *first);
  auto row = stored();
  ASSERT_TRUE(row);

  // The stored state is not read again while the engine is held: even unreadable, it does not
  // matter, and the next cycle writes the held state over it.
  ASSERT_TRUE(store::save_mls_state(shared(), std::vector<std::uint8_t>{1, 2, 3}));
  auto second = holder.with_engine([](Engine &e) { return e.key_packages(1); });
  ASSERT_TRUE(second && *second);
  auto access = holder.engine();
  ASSERT_TRUE(access);
  EXPECT_EQ(stored()->snapshot, snapshot_of(**access));
}

TEST_F(Holder, AnotherDevicesStateAndASignedOutStoreGiveNoEngine) {
  auto other = Engine::create(device_text(2));
  ASSERT_TRUE(other);
  ASSERT_TRUE(store::save_mls_state(shared(), snapshot_of(*other)));
  EXPECT_EQ(holder.engine().error(), FfiError::of(ErrorCode::invalid, "group state of another device"));
  EXPECT_EQ(holder.with_engine([](Engine &) { return no_error(); }).error().message, "group state of another device");
  EXPECT_EQ(stored()->snapshot, snapshot_of(*other)) << "the row stays";

  ASSERT_TRUE(store::forget_vault(shared(), false));
  EXPECT_EQ(holder.engine().error(), FfiError::of(ErrorCode::invalid, "sign in first"));
  EXPECT_FALSE(stored()) << "no engine made";
  ASSERT_TRUE(clear_store());
  EXPECT_EQ(holder.engine().error(), FfiError::of(ErrorCode::notOpen, "store is not open"));
  EXPECT_EQ(device_id().error().code, ErrorCode::notOpen);
}

// The held engine of device 1 goes when device 2 signs in, even though device 2's state cannot
// be read: back on device 1, the state stored then is restored, not the engine held before.
TEST_F(Holder, ANewDeviceIdDropsTheHeldEngineEvenWhenItsStateFailsToLoad) {
  mls::Bytes held_key;
  {
    auto held = holder.engine();
    ASSERT_TRUE(held);
    held_key = (*held)->identity_key();
  }

  switch_to(2);
  ASSERT_TRUE(store::save_mls_state(shared(), std::vector<std::uint8_t>{'{', '}'}));
  EXPECT_EQ(holder.engine().error(), FfiError::of(ErrorCode::internal, "group state could not be read"));

  switch_to(1);
  auto fresh = Engine::create(device_text(1));
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(store::save_mls_state(shared(), snapshot_of(*fresh)));
  auto back = holder.engine();
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->identity_key(), fresh->identity_key());
  EXPECT_NE((*back)->identity_key(), held_key);
}

// The snapshot goes with the function's table write, or neither does; after a failed write the
// held engine is dropped, and the next call works on the state stored before.
TEST_F(Holder, ARefusedOperationIsStoredAndAFailedTransactionDropsTheHeldEngine) {
  const std::string group = "group-1";
  ASSERT_TRUE(holder.with_engine([&](Engine &e) { return e.create_group(view(group)); }).value());
  auto refused = holder.with_engine(
      [&](Engine &e) -> std::expected<void, GroupError> {
        if (auto made = e.key_packages(1); !made) return std::unexpected(made.error());
        return std::unexpected(GroupError::Refused);
      },
      [&](Writer &w, const std::expected<void, GroupError> &) { return store::add_local_group(w, group); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), GroupError::Refused);
  std::vector<std::uint8_t> kept;
  {
    auto access = holder.engine();
    ASSERT_TRUE(access);
    kept = snapshot_of(**access);
  }
  EXPECT_EQ(stored()->snapshot, kept) << "saved though the operation failed";
  EXPECT_EQ(store::local_groups(shared()).value(), std::vector<std::string>{group});

  auto failed_write = holder.with_engine([&](Engine &e) { return e.encrypt(view(group), view(std::string("lost"))); },
                                         [&](Writer &w, const auto &) -> std::expected<void, StoreError> {
                                           if (auto done = store::add_group_message(w, group, 1, "me", "lost"); !done)
                                             return done;
                                           return std::unexpected(StoreError::of(StoreError::Code::InjectedFault));
                                         });
  ASSERT_FALSE(failed_write);
  EXPECT_EQ(failed_write.error().code, ErrorCode::internal);
  EXPECT_EQ(stored()->snapshot, kept) << "rolled back with the table write";
  EXPECT_TRUE(store::group_messages(shared(), group).value().empty());
  auto restored = holder.engine();
  ASSERT_TRUE(restored);
  EXPECT_EQ(snapshot_of(**restored), kept);
}

TEST_F(Holder, AThrowInTheLockedRegionLeavesTheStateUnavailableForGood) {
  ASSERT_TRUE(holder.engine());
  EXPECT_THROW(
      (void)holder.with_engine([](Engine &) -> std::expected<void, GroupError> { throw std::runtime_error("fault"); }),
      std::runtime_error);
  EXPECT_TRUE(holder.unusable());
  EXPECT_EQ(holder.engine().error(), state_unavailable());
  EXPECT_EQ(holder.with_engine([](Engine &) { return no_error(); }).error(), state_unavailable());
  // Dropping still runs what it holds, so sign-out and closing the store go on.
  EXPECT_EQ(holder.dropping([] { return 7; }), 7);
  EXPECT_EQ(holder.engine().error(), state_unavailable());
  EXPECT_FALSE(engine_holder().unusable()) << "the process's holder is another";
}

// Many threads cycle at once: each operation and its snapshot are whole, so the stored state
// ends holding every key package made, and equal to the held engine.
TEST_F(Holder, OperationsFromManyThreadsRunOneAtATimeEachStoredWhole) {
  constexpr int threads = 4, rounds = 6;
  std::vector<std::thread> running;
  std::atomic<int> made{0};
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        auto got = holder.with_engine([](Engine &e) { return e.key_packages(1); });
        if (got && *got) made += static_cast<int>((*got)->size());
        auto listed = store::mls_state(shared());
        EXPECT_TRUE(listed && *listed);
      }
    });
  }
  for (std::thread &t : running) t.join();
  EXPECT_EQ(made.load(), threads * rounds);
  auto access = holder.engine();
  ASSERT_TRUE(access);
  const std::vector<std::uint8_t> held = snapshot_of(**access);
  EXPECT_EQ(stored()->snapshot, held);
  auto read = gornbrim::groups::read_snapshot(held);
  ASSERT_TRUE(read);
  const std::string_view prefix = "mls/key_package/";
  int packages = 0;
  for (const gornbrim::groups::StorageEntry &entry : read->values) {
    std::string_view key(reinterpret_cast<const char *>(entry.key.span().data()), entry.key.span().size());
    if (key.starts_with(prefix)) ++packages;
  }
  EXPECT_EQ(packages, threads * rounds);
}

}  // namespace
}  // namespace gornbrim::api::groups
