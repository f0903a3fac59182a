// What the tests of the sync run share: devices of one account on the test server, runs, the
// server's side of things in the core's types, answers rewritten on their way, every record of
// a store, and a model that merges every local write so that converged stores can be compared
// with it field for field and stamp for stamp.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/domain/codec.h"
#include "core/domain/record.h"
#include "core/storage/consistency.h"
#include "core/storage/sql.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/api.h"
#include "core/sync/engine.h"
#include "core/sync/vault_secrets.h"
#include "tests/support/sync_devices.h"
#include "tests/support/test_server.h"

namespace gornbrim::testing::engine_support {

using brimgorn::testing::TestServer;
using sync::SyncError;
using sync::SyncReport;

inline const QString push_path = QStringLiteral("/v1/sync/push");
inline const QString pull_path = QStringLiteral("/v1/sync/pull");

inline std::expected<SyncReport, SyncError> run(SyncDevice &device, const sync::engine::Limits &limits = {}) {
  return sync::engine::sync(*device, device.transport, limits);
}

// A run that must succeed.
inline SyncReport synced(SyncDevice &device) {
  auto report = run(device);
  EXPECT_TRUE(report) << message(report.error());
  return report ? *report : SyncReport{};
}

inline QUuid quuid(std::span<const std::uint8_t, 16> bytes) {
  return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16));
}
inline QUuid quuid(const RecordId &id) { return quuid(std::span<const std::uint8_t, 16>(id.bytes())); }
inline RecordId record_id(const QUuid &uuid) {
  const QByteArray bytes = uuid.toRfc4122();
  RecordId::Bytes out{};
  std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.constData()), 16, out.begin());
  return RecordId(out);
}
inline QUuid vault_of(const SyncDevice &device) { return quuid(std::span<const std::uint8_t, 16>(device.vault_id)); }

inline sync::VaultSecrets secrets_of(SyncDevice &device) {
  auto secrets = sync::VaultSecrets::load(*device);
  EXPECT_TRUE(secrets && *secrets);
  return std::move(**secrets);
}

// Stores a sealed record on the server as another device's accepted push would.
inline TestServer::StoredRecord store_on_server(TestServer &server, const SyncDevice &device,
                                                const sync::api::PushRecord &record) {
  TestServer::StoredRecord stored;
  stored.recordId = quuid(record.record_id);
  if (record.list_id) stored.listId = quuid(*record.list_id);
  stored.keyId = QByteArray(reinterpret_cast<const char *>(record.key_id.bytes().data()), 16);
  stored.blob =
      QByteArray(reinterpret_cast<const char *>(record.blob.bytes.data()), static_cast<qsizetype>(record.blob.size()));
  return server.storeRecord(vault_of(device), stored);
}

// The version the server holds of a record, 0 when it has none.
inline std::uint64_t server_version(const TestServer &server, const SyncDevice &device, const RecordId &id) {
  for (const auto &record : server.records(vault_of(device))) {
    if (record.recordId == quuid(id)) return record.version;
  }
  return 0;
}

// Seals `record` for the server's next version of it and stores it there.
inline void seal_on_server(TestServer &server, const SyncDevice &device, const sync::VaultSecrets &secrets,
                           const Record &record) {
  auto encoded = codec::encode_record(record).value();
  auto sealed = sync::seal::seal_record(secrets, record, encoded, server_version(server, device, record.id));
  ASSERT_TRUE(sealed) << message(sealed.error());
  store_on_server(server, device, *sealed);
}

// A JSON answer rewritten on its way to the device.
inline TestServer::Fault rewrite_json(std::function<void(QJsonObject &)> change, int times = 1) {
  return TestServer::Fault::rewritten(
      [change](const QByteArray &body) {
        QJsonObject object = QJsonDocument::fromJson(body).object();
        change(object);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
      },
      times);
}

// The push requests the server received, decoded, in order.
inline std::vector<sync::api::PushRequest> pushes(const TestServer &server) {
  std::vector<sync::api::PushRequest> out;
  for (const auto &request : server.requests()) {
    if (request.path != push_path) continue;
    auto decoded = sync::api::decode<sync::api::PushRequest>(request.body.toStdString());
    EXPECT_TRUE(decoded);
    if (decoded) out.push_back(std::move(*decoded));
  }
  return out;
}
inline std::vector<std::size_t> push_sizes(const TestServer &server) {
  std::vector<std::size_t> sizes;
  for (const auto &request : pushes(server)) sizes.push_back(request.records.size());
  return sizes;
}
inline int count_requests(const TestServer &server, const QString &path) {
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

}  // namespace gornbrim::testing::engine_support
