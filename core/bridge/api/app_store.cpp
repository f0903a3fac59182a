// Module app: the store's life (open, close, key, device zone), the change stream, and the
// passphrase rule as a screen shows it.
#include <pthread.h>

#include <array>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/group_engine.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/log.h"
#include "core/domain/zones.h"
#include "core/storage/db.h"
#include "core/storage/key.h"
#include "core/sync/keys/passphrase_rule.h"

namespace gornbrim::api::app {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// Linux keeps 15 characters of a thread's name.
constexpr const char *change_thread_name = "gornbrim-change";

bridge::ChangeDto to_dto(const Change &c) {
  return {
      .lists = c.lists,
      .tasks = c.tasks,
      .settings = c.settings,
      .world = c.world,
      .splits = c.splits,
      .contacts = c.contacts,
  };
}

// Until the store's hub is gone or the port refuses an item. The thread holds no store.
void forward_changes(ChangeReceiver receiver, bridge::StreamSink<bridge::ChangeDto> sink) {
  pthread_setname_np(pthread_self(), change_thread_name);
  std::optional<ChangeReceiver> changes(std::move(receiver));
  while (std::optional<Change> change = changes->recv()) {
    if (!sink.add(to_dto(*change))) break;
  }
  changes.reset();
  sink.release();  // posts the end of the stream
}

}  // namespace

std::expected<void, FfiError> open_store(std::string path, bridge::SecretBytes key, std::string zone) {
  if (key.size() != DbKey::size)
    return std::unexpected(FfiError::of(ErrorCode::invalid, "database key must be 32 bytes"));
  std::array<std::uint8_t, DbKey::size> raw{};
  std::ranges::copy(key.bytes(), raw.begin());
  key = bridge::SecretBytes();
  DbKey db_key = DbKey::from_bytes(raw);  // wipes raw

  const zones::Zone *device_zone = zones::find(zone);
  if (device_zone == nullptr) device_zone = zones::find("UTC");
  if (device_zone == nullptr) device_zone = &zones::utc();

  // The group engine held belongs to the store being replaced.
  return groups::engine_holder().dropping([&] {
    return replace_store(path, [&]() -> std::expected<Store, FfiError> {
      auto database = Database::open(path, db_key);
      if (!database) return std::unexpected(ffi_error(StoreError::storage(database.error())));
      auto opened = Store::open_with_clock(std::move(*database), now_ms);
      if (!opened) return std::unexpected(ffi_error(opened.error()));
      opened->set_device_timezone(*device_zone);
      return std::move(*opened);
    });
  });
}

// Closes the store as well as emptying the handle, so that the file is whole and its log gone
// when the call answers (at quit, before the data is erased): calls that borrowed it finish
// what they are doing, and their later writes fail. A close that could not finish loses
// nothing (the next open recovers the log), so it is logged and the call still succeeds.
std::expected<void, FfiError> close_store() {
  auto taken = groups::engine_holder().dropping([] { return take_store(); });
  if (!taken) return std::unexpected(taken.error());
  if (*taken == nullptr) return {};
  if (auto closed = (*taken)->close(); !closed) {
    bridge::log(bridge::LogLevel::warn,
                "the store did not close cleanly (" + message(closed.error()) + "); its log stays for the next open");
  }
  return {};
}

std::expected<bridge::SecretBytes, FfiError> generate_db_key() {
  auto key = DbKey::generate();
  if (!key) return std::unexpected(FfiError::of(ErrorCode::internal, "random generator failed"));
  return bridge::SecretBytes(key->bytes());
}

std::expected<void, FfiError> set_timezone(std::string zone) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const zones::Zone *found = zones::find(zone);
  if (found == nullptr) return std::unexpected(FfiError::of(ErrorCode::invalid, "unknown timezone"));
  (*held)->set_device_timezone(*found);
  return {};
}

bridge::PassphraseRuleDto passphrase_rule_report(bridge::SecretText passphrase) {
  passphrase_rule::Report report = passphrase_rule::report(passphrase.view());
  return {.length = report.length, .hasSpecial = report.has_special, .acceptable = report.acceptable()};
}

std::expected<void, FfiError> watch_changes(bridge::StreamSink<bridge::ChangeDto> sink) {
  std::optional<ChangeReceiver> receiver;
  {
    auto held = store();
    if (!held) return std::unexpected(held.error());  // the sink goes with this call: the stream ends
    receiver.emplace((*held)->subscribe());
  }
  try {
    std::thread(forward_changes, std::move(*receiver), std::move(sink)).detach();
  } catch (const std::system_error &) {
    return std::unexpected(FfiError::of(ErrorCode::internal, "could not start change stream"));
  }
  return {};
}

}  // namespace gornbrim::api::app
