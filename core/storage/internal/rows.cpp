/*
 * Small wrappers that turn SQL rows into typed values and records for the store's feature modules.
 * A statement is prepared, bound and stepped, and the first failure goes straight up as a
 * StoreError, so a caller can stop its whole write on it. Records come out of a blob column
 * through the codec and go back in through the Writer, merged with the stored copy when there is
 * one.
 */
#include "core/storage/internal/rows.h"

#include <algorithm>

#include "core/domain/settings.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

}  // namespace

std::expected<void, StoreError> run(Connection &conn, std::string_view query, std::span<const sql::Param> params) {
  auto statement = sql::Statement::prepare(conn, query);
  if (!statement) return fail(statement.error());
  statement->bind_all(params);
  if (auto done = statement->run(); !done) return fail(done.error());
  return {};
}

std::expected<bool, StoreError> ask(Connection &conn, std::string_view query, std::span<const sql::Param> params) {
  auto select = sql::Statement::prepare(conn, query);
  if (!select) return fail(select.error());
  select->bind_all(params);
  auto found = select->step();
  if (!found) return fail(found.error());
  if (!*found) return false;
  auto value = select->boolean(0);
  if (!value) return fail(value.error());
  return *value;
}

std::expected<RecordId, StoreError> read_id(const sql::Statement &row, int column) {
  auto blob = row.blob(column);
  if (!blob) return fail(blob.error());
  // The length has to be checked before the copy: the target is a fixed array, and a longer blob
  // would be written past its end.
  if (blob->size() != std::tuple_size_v<RecordId::Bytes>) return fail(Code::Missing);
  RecordId::Bytes bytes;
  std::copy(blob->begin(), blob->end(), bytes.begin());
  return RecordId(bytes);
}

std::expected<Record, StoreError> read_record(const sql::Statement &row, int column) {
  auto data = row.blob(column);
  if (!data) return fail(data.error());
  auto record = codec::decode_record(*data);
  if (!record) return std::unexpected(StoreError::bad_encoding(record.error()));
  return std::move(*record);
}

std::expected<std::optional<Record>, StoreError> stored_settings(Connection &conn) {
  auto record = load(conn, settings_id, RecordKind::Settings);
  // Missing alone becomes an empty optional. Any other failure stays an error, so settings_to_edit
  // cannot put defaults over a record that merely failed to load.
  if (!record && record.error().code == Code::Missing) return std::nullopt;
  if (!record) return std::unexpected(record.error());
  return std::move(*record);
}

std::expected<Record, StoreError> settings_to_edit(Writer &writer) {
  auto stored = stored_settings(writer.connection());
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return Settings{}.to_record(writer.stamp());
  return std::move(**stored);
}

std::expected<void, StoreError> put_merged(Writer &writer, const Record &record) {
  auto stored = load(writer.connection(), record.id, record.kind);
  // Missing is the one failure that lets the write go on; after any other, writing `record`
  // unmerged could lose the stored fields.
  if (!stored && stored.error().code != Code::Missing) return std::unexpected(stored.error());
  if (!stored) return writer.put(record);
  // Same id and kind, as loaded: the merge cannot refuse them.
  auto merged = stored->merge(record);
  if (!merged) return fail(Code::Missing);
  return writer.put(*merged);
}

std::expected<std::vector<RecordId>, StoreError> ids(Writer &writer, std::string_view query, const RecordId &id) {
  const sql::Param params[] = {sql::id_blob(id)};
  std::vector<RecordId> out;
  // The ids are gathered to the end before the caller sees them, so a caller that then rewrites
  // those rows does not change them under a running select.
  auto done =
      each_row(writer.connection(), query, params, [&](const sql::Statement &row) -> std::expected<void, StoreError> {
        auto found = read_id(row, 0);
        if (!found) return std::unexpected(found.error());
        out.push_back(*found);
        return {};
      });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace gornbrim::store
