// What the tests of the sync run share: devices of one account on the sync server (the vault
// model in process or the test server over HTTP, as the program links: sync_server.h), runs, the
// server's side of things in the core's types, answers rewritten on their way, every record of
// a store, and a model that merges every local write so that converged stores can be compared
// with it field for field and stamp for stamp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/domain/codec.h"
#include "core/domain/record.h"
#include "core/storage/completion.h"
#include "core/storage/consistency.h"
#include "core/storage/settings_store.h"
#include "core/storage/sql.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/storage/tasks.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/engine.h"
#include "core/sync/run/vault_secrets.h"
#include "tests/support/sync_server.h"

namespace gornbrim::testing::engine_support {

using sync::SyncError;
using sync::SyncReport;
using Fault = VaultModel::Fault;
using Json = VaultModel::Json;
using SyncDevice = VaultDevice;

inline const std::string push_path = "/v1/sync/push";
inline const std::string pull_path = "/v1/sync/pull";

inline std::expected<SyncReport, SyncError> run(SyncDevice &device, const sync::engine::Limits &limits = {}) {
  return sync::engine::sync(*device, device.transport, limits);
}

// A run that must succeed.
inline SyncReport synced(SyncDevice &device) {
  auto report = run(device);
  EXPECT_TRUE(report) << message(report.error());
  return report ? *report : SyncReport{};
}

inline Uuid uuid_of(const RecordId &id) { return id.bytes(); }
inline RecordId record_id(const Uuid &uuid) { return RecordId(uuid); }
inline Uuid vault_of(const SyncDevice &device) { return device.vault_id; }
inline ByteString byte_string(std::span<const std::uint8_t> bytes) {
  return ByteString(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

inline sync::VaultSecrets secrets_of(SyncDevice &device) {
  auto secrets = sync::VaultSecrets::load(*device);
  EXPECT_TRUE(secrets && *secrets);
  return std::move(**secrets);
}

// Stores a sealed record on the server as another device's accepted push would.
inline VaultModel::StoredRecord store_on_server(VaultModel &server, const SyncDevice &device,
                                                const sync::api::PushRecord &record) {
  VaultModel::StoredRecord stored;
  stored.record_id = uuid_of(record.record_id);
  if (record.list_id) stored.list_id = uuid_of(*record.list_id);
  stored.key_id = byte_string(record.key_id.bytes());
  stored.blob = byte_string(record.blob.span());
  return server.store_record(vault_of(device), stored);
}

// The version the server holds of a record, 0 when it has none.
inline std::uint64_t server_version(const VaultModel &server, const SyncDevice &device, const RecordId &id) {
  for (const auto &record : server.records(vault_of(device))) {
    if (record.record_id == uuid_of(id)) return record.version;
  }
  return 0;
}

// Seals `record` for the server's next version of it and stores it there.
inline void seal_on_server(VaultModel &server, const SyncDevice &device, const sync::VaultSecrets &secrets,
                           const Record &record) {
  auto encoded = codec::encode_record(record).value();
  auto sealed = sync::seal::seal_record(secrets, record, encoded, server_version(server, device, record.id));
  ASSERT_TRUE(sealed) << message(sealed.error());
  store_on_server(server, device, *sealed);
}

// A JSON answer rewritten on its way to the device.
inline Fault rewrite_json(std::function<void(Json &)> change, int times = 1) {
  return Fault::rewritten(
      [change](const std::string &body) {
        Json object = Json::parse(body);
        change(object);
        return object.dump();
      },
      times);
}

// Applies `change` to every object of the array under `key`.
inline void change_each(Json &object, const std::string &key, const std::function<void(Json &)> &change) {
  for (Json &item : object[key]) change(item);
}

// The push requests the server received, decoded, in order.
inline std::vector<sync::api::PushRequest> pushes(const VaultModel &server) {
  std::vector<sync::api::PushRequest> out;
  for (const auto &request : server.requests()) {
    if (request.path != push_path) continue;
    auto decoded = sync::api::decode<sync::api::PushRequest>(request.body);
    EXPECT_TRUE(decoded);
    if (decoded) out.push_back(std::move(*decoded));
  }
  return out;
}
inline std::vector<std::size_t> push_sizes(const VaultModel &server) {
  std::vector<std::size_t> sizes;
  for (const auto &request : pushes(server)) sizes.push_back(request.records.size());
  return sizes;
}
inline int count_requests(const VaultModel &server, const std::string &path) {
  const auto all = server.requests();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.path == path; }));
}

// Every record of the store, by id.
inline std::map<RecordId, Record> all_records(const Store &store) {
  auto rows = store.read([](Connection &conn) -> std::expected<std::map<RecordId, Record>, StoreError> {
    auto statement = sql::Statement::prepare(conn, "SELECT data FROM records");
    if (!statement) return std::unexpected(StoreError::sqlite(statement.error()));
    std::map<RecordId, Record> out;
    for (;;) {
      auto row = statement->step();
      if (!row) return std::unexpected(StoreError::sqlite(row.error()));
      if (!*row) return out;
      auto data = statement->blob(0);
      if (!data) return std::unexpected(StoreError::sqlite(data.error()));
      auto record = codec::decode_record(*data);
      if (!record) return std::unexpected(StoreError::bad_encoding(record.error()));
      out.emplace(record->id, std::move(*record));
    }
  });
  EXPECT_TRUE(rows) << message(rows.error());
  return rows ? std::move(*rows) : std::map<RecordId, Record>{};
}

// The join of every local write: each field keeps its latest stamp (a merge of records).
class Model {
 public:
  // Takes in the records of `store` that differ from `before`.
  void take_changes(const std::map<RecordId, Record> &before, const std::map<RecordId, Record> &after) {
    for (const auto &[id, record] : after) {
      auto old = before.find(id);
      if (old != before.end() && old->second == record) continue;
      auto [slot, added] = _records.try_emplace(id, record);
      if (added) continue;
      auto merged = slot->second.merge(record);
      ASSERT_TRUE(merged);
      slot->second = std::move(*merged);
    }
  }
  const std::map<RecordId, Record> &records() const { return _records; }

 private:
  std::map<RecordId, Record> _records;
};

// Converged: every store holds exactly the model's records, nothing waits, nothing was refused,
// and the tables agree with the records.
inline void expect_converged(std::vector<SyncDevice *> devices, const Model &model) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    Store &store = **devices[i];
    const auto records = all_records(store);
    EXPECT_EQ(records.size(), model.records().size());
    for (const auto &[id, expected] : model.records()) {
      auto found = records.find(id);
      ASSERT_NE(found, records.end()) << "a record is missing";
      EXPECT_EQ(found->second, expected) << "a field or stamp differs";
    }
    EXPECT_EQ(store.outbox_len().value(), 0u);
    EXPECT_EQ(store::consistency_problems(store).value(), std::vector<std::string>{});
    EXPECT_EQ(store::rejections(store).value(), std::vector<Rejection>{});
  }
}

// The text every title and note the fleet writes carries: it must never reach the server readable.
inline constexpr std::string_view private_marker = "private-marker";

// A device's transport whose first push waits until every run sharing the latch has pulled:
// each run arrives at its first push, or when it ends without one.
class PulledFirst : public sync::Transport {
 public:
  PulledFirst(sync::Transport &inner, std::latch &pulled) : _inner(inner), _pulled(pulled) {}
  void arrive() {
    if (_arrived) return;
    _arrived = true;
    _pulled.count_down();
  }
  std::expected<sync::api::PushResponse, SyncError> push(const sync::api::PushRequest &request) override {
    if (!_arrived) {
      arrive();
      _pulled.wait();
    }
    return _inner.push(request);
  }
  std::expected<sync::PullResponse, SyncError> pull(std::uint64_t cursor) override { return _inner.pull(cursor); }

 private:
  sync::Transport &_inner;
  std::latch &_pulled;
  bool _arrived = false;
};

// Devices of one account making seeded random edits and syncing in random order, with faults
// the server injects at random points when asked. Every local write goes into the model; every
// run is checked as it ends: a failure must be the injected fault's own error, and no device's
// cursor may pass a record it has not applied.
class Fleet {
 public:
  Fleet(std::size_t devices, std::uint64_t seed) : _random(seed) {
    for (std::size_t i = 0; i < devices; ++i) {
      _devices.push_back(sign_in_device(server));
      _seen.emplace_back();
    }
    tick();
  }

  SyncDevice &device(std::size_t i) { return _devices[i]; }
  std::size_t size() const { return _devices.size(); }
  const Model &model() const { return _model; }
  std::vector<SyncDevice *> all() {
    std::vector<SyncDevice *> out;
    for (SyncDevice &d : _devices) out.push_back(&d);
    return out;
  }
  std::uint64_t failures() const { return _failures; }
  std::uint64_t conflicts() const { return _conflicts; }

  // One random step: mostly an edit on a random device, otherwise a sync of one, which meets an
  // injected fault with `fault_chance`.
  void step(double fault_chance) {
    tick();
    const std::size_t d = pick(_devices.size());
    if (chance(0.1) && !_pending) {
      sync_together(d, (d + 1 + pick(_devices.size() - 1)) % _devices.size());
    } else if (chance(0.25)) {
      sync(d, fault_chance);
    } else {
      edit(d);
    }
  }

  // Syncs every device in turn until a whole round pushes nothing and meets no conflict.
  void settle() {
    for (int round = 0; round < 8; ++round) {
      bool quiet = true;
      for (std::size_t d = 0; d < _devices.size(); ++d) {
        tick();
        auto report = sync(d, 0);
        quiet = quiet && report && report->pushed == 0 && report->conflicts == 0;
      }
      if (quiet && !_pending) return;
    }
    ADD_FAILURE() << "the devices did not settle";
  }

  // One run of device `d`, checked.
  std::optional<SyncReport> sync(std::size_t d, double fault_chance) {
    SyncDevice &device = _devices[d];
    if (!_pending && fault_chance > 0 && chance(fault_chance)) inject(device);
    auto report = run(device);
    std::optional<SyncReport> out;
    if (report) {
      EXPECT_EQ(report->rejected, std::vector<Rejection>{});
      _conflicts += report->conflicts;
      out = *report;
    } else {
      ++_failures;
      EXPECT_TRUE(_pending) << "a run failed without a fault: " << message(report.error());
      if (_pending) {
        EXPECT_EQ(report.error(), *_pending) << "injected: " << _injected;
      }
      _pending.reset();
    }
    expect_cursor_behind_applied(device);
    _seen[d] = all_records(*device);
    return out;
  }

  // Runs of two devices at the same time, on two threads: each pulls before the other pushes
  // (the first push waits until the other run has pushed or ended), so their pushes meet each
  // other's changes as conflicts whatever the threads' timing.
  void sync_together(std::size_t first, std::size_t second) {
    std::expected<SyncReport, SyncError> reports[2] = {SyncReport{}, SyncReport{}};
    std::latch pulled(2);
    PulledFirst gates[2] = {{_devices[first].transport, pulled}, {_devices[second].transport, pulled}};
    std::thread other([&] {
      reports[1] = sync::engine::sync(*_devices[second], gates[1]);
      gates[1].arrive();
    });
    reports[0] = sync::engine::sync(*_devices[first], gates[0]);
    gates[0].arrive();
    other.join();
    for (std::size_t i : {first, second}) {
      auto &report = reports[i == first ? 0 : 1];
      EXPECT_TRUE(report) << message(report.error());
      if (report) {
        EXPECT_EQ(report->rejected, std::vector<Rejection>{});
        _conflicts += report->conflicts;
      }
      expect_cursor_behind_applied(_devices[i]);
      _seen[i] = all_records(*_devices[i]);
    }
  }

  // One random local write on device `d`, taken into the model.
  void edit(std::size_t d) {
    Store &store = *_devices[d];
    const auto lists = store::lists(store).value();
    std::vector<Task> tasks;
    for (const List &list : lists) {
      auto in_list = store::tasks_in_list(store, list.id, true).value();
      for (Task &task : in_list) tasks.push_back(std::move(task));
    }
    const int roll = static_cast<int>(pick(100));
    bool done = true;
    auto text = [&](std::string_view what) {
      return std::string(private_marker) + " " + std::string(what) + " " + std::to_string(pick(1'000'000));
    };
    if (lists.empty() || roll < 8) {
      done = store::create_list(store, text("list"), Position::end()).has_value();
    } else if (tasks.empty() || roll < 30) {
      const List &list = lists[pick(lists.size())];
      std::optional<RecordId> parent;
      if (chance(0.15)) {
        for (const Task &task : tasks) {
          if (task.list_id == list.id) parent = task.id;
        }
      }
      done = store::create_task(store, list.id, parent, text("task"), Position::end()).has_value();
    } else if (roll < 52) {
      const Task &task = tasks[pick(tasks.size())];
      TaskEdit change;
      if (chance(0.5)) change.title = text("title");
      if (chance(0.4)) change.notes = text("notes");
      if (chance(0.3)) change.starred = chance(0.5);
      if (chance(0.3)) change.priority = static_cast<std::uint8_t>(pick(4));
      done = store::update_task(store, task.id, change).has_value();
    } else if (roll < 62) {
      const Task &task = tasks[pick(tasks.size())];
      auto completed = store::set_completed(store, task.id, chance(0.7));
      if (!completed) ADD_FAILURE() << message(completed.error());
      done = completed.has_value();
    } else if (roll < 70 && lists.size() > 1) {
      const Task &task = tasks[pick(tasks.size())];
      const List &target = lists[pick(lists.size())];
      if (target.id != task.list_id) done = store::move_task(store, task.id, target.id, Position::start()).has_value();
    } else if (roll < 78) {
      done = store::delete_task(store, tasks[pick(tasks.size())].id).has_value();
    } else if (roll < 86) {
      done = store::update_list(store, lists[pick(lists.size())].id, ListEdit{.name = text("renamed")}).has_value();
    } else if (roll < 90 && lists.size() > 2) {
      done = store::delete_list(store, lists[pick(lists.size())].id).has_value();
    } else {
      SettingsEdit change;
      change.default_reminder_minutes = static_cast<std::uint16_t>(pick(1440));
      if (chance(0.5)) change.week_start = std::chrono::weekday(static_cast<unsigned>(pick(7)));
      done = store::update_settings(store, change).has_value();
    }
    EXPECT_TRUE(done) << "edit " << roll << " was refused";
    auto after = all_records(store);
    _model.take_changes(_seen[d], after);
    _seen[d] = std::move(after);
  }

  std::unique_ptr<SyncServer> owned_server = start_sync_server();
  SyncServer &server = *owned_server;

 private:
  void tick() {
    _now += 1 + pick(400);
    // The devices' clocks disagree by a few milliseconds, as real ones do.
    for (std::size_t d = 0; d < _devices.size(); ++d) _devices[d].store->set_now(_now + 3 * d);
  }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }
  bool chance(double p) { return std::bernoulli_distribution(p)(_random); }

  // A fault on the pull (met first in every run) or, when the device has something to push, on
  // the push; the error the run must fail with is noted. A push fault the run does not meet
  // (its pull emptied the queue) waits for the next run that pushes.
  void inject(SyncDevice &device) {
    const bool queued = device->outbox_len().value() > 0 || store::vault(*device).value()->keyring_dirty;
    const std::string path = queued && chance(0.6) ? push_path : pull_path;
    const auto network = SyncError::transport("network error");
    // Over HTTP the client sends a request once more when the connection closes before any answer.
    const int drops = server.sends_on_drop();
    struct Choice {
      Fault fault;
      SyncError error;
      const char *name;
    };
    const Choice choices[] = {
        {Fault::drop_before_apply(drops), network, "dropped before applying"},
        {Fault::drop_after_apply(drops), network, "dropped after applying"},
        {Fault::answer(409, R"({"code":"key_retired"})"), SyncError::of(SyncError::Kind::KeysRotated), "key_retired"},
        {Fault::answer(409, R"({"code":"conflict"})"), SyncError::transport("http 409"), "409"},
        {Fault::answer(507, R"({"code":"vault_full"})"), SyncError::of(SyncError::Kind::VaultFull), "507"},
        {Fault::answer(500, "oops"), SyncError::transport("http 500"), "500"},
        {Fault::answer(503, ""), SyncError::transport("http 503"), "503"},
        {Fault::cut_body(), network, "body cut short of its length"},
        {Fault::cut_unframed(), SyncError::of(SyncError::Kind::Inconsistent), "body cut without a length"},
    };
    const Choice &choice = choices[pick(std::size(choices))];
    server.add_fault(path, choice.fault);
    _pending = choice.error;
    _injected = std::string(choice.name) + " on " + path;
  }

  // Every record the server holds at or below the device's cursor has been applied there.
  void expect_cursor_behind_applied(SyncDevice &device) {
    const std::uint64_t cursor = store::cursor(*device).value();
    const std::uint64_t keyring = store::vault(*device).value()->keyring_version;
    for (const auto &record : server.records(vault_of(device))) {
      if (record.seq > cursor) continue;
      const RecordId id = record_id(record.record_id);
      const std::uint64_t seen = id == sync::KEYRING_RECORD_ID ? keyring : store::max_seen_version(*device, id).value();
      EXPECT_GE(seen, record.version) << "the cursor passed a record it has not applied";
    }
  }

  std::vector<SyncDevice> _devices;
  std::vector<std::map<RecordId, Record>> _seen;
  Model _model;
  std::mt19937_64 _random;
  std::uint64_t _now = TempStore::start_ms;
  std::optional<SyncError> _pending;
  std::string _injected;  // what `_pending` comes from
  std::uint64_t _failures = 0;
  std::uint64_t _conflicts = 0;
};

}  // namespace gornbrim::testing::engine_support
