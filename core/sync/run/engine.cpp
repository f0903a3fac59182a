#include "core/sync/run/engine.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/crypto/secret.h"
#include "core/domain/codec.h"
#include "core/storage/join.h"
#include "core/storage/store.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"

namespace gornbrim::sync::engine {
namespace {

template <class T>
std::expected<T, SyncError> stored(std::expected<T, StoreError> result) {
  if (!result) return std::unexpected(SyncError::from_store(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::unexpected<SyncError> fail(SyncError::Kind kind) { return std::unexpected(SyncError::of(kind)); }

std::expected<VaultRow, SyncError> vault_row(const Store &store) {
  auto row = stored(store::vault(store));
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail(SyncError::Kind::NotSignedIn);
  return std::move(**row);
}

std::expected<VaultSecrets, SyncError> load_secrets(const Store &store) {
  auto secrets = VaultSecrets::load(store);
  if (!secrets) return std::unexpected(secrets.error());
  if (!*secrets) return fail(SyncError::Kind::NotSignedIn);
  return std::move(**secrets);
}

// A record's bytes held for one pass (its encoding to seal, or the stored bytes that
// Store::mark_pushed compares to tell an edit made during the push), wiped when released.
class Encoded {
 public:
  explicit Encoded(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}
  Encoded(Encoded &&) noexcept = default;
  Encoded &operator=(Encoded &&) noexcept = default;
  ~Encoded() { crypto::wipe(_bytes.data(), _bytes.size()); }
  std::span<const std::uint8_t> bytes() const { return _bytes; }

 private:
  std::vector<std::uint8_t> _bytes;
};

struct Sent {
  Encoded stored;
  std::uint64_t base_version = 0;
};

// The push phase of one run: the pass counter and the records left out of its later passes.
class Pusher {
 public:
  Pusher(Store &store, VaultSecrets &secrets, Transport &transport, SyncReport &report, const Limits &limits)
      : _store(store), _secrets(secrets), _transport(transport), _report(report), _limits(limits) {}

  std::expected<void, SyncError> run() {
    int counted = 0;
    for (;;) {
      const std::uint64_t pushed = _report.pushed;
      const std::uint64_t conflicts = _report.conflicts;
      auto more = pass();
      if (!more) return std::unexpected(more.error());
      const bool new_conflict = _report.conflicts > conflicts;
      if (!new_conflict && !*more) return {};
      if (new_conflict || _report.pushed == pushed) {
        if (++counted >= MAX_COUNTED_PASSES) return fail(SyncError::Kind::NotSettled);
      }
    }
  }

 private:
  // Up to `limit` queued records, oldest first, without those left out of this run.
  std::expected<std::vector<Pending>, SyncError> queued(std::size_t limit) {
    auto pending = stored(store::pending_pushes(_store, limit + _left_out.size()));
    if (!pending) return pending;
    std::erase_if(*pending, [&](const Pending &p) { return _left_out.contains(p.record.id); });
    if (pending->size() > limit) pending->resize(limit);
    return pending;
  }

  // One pass; whether more waits to be pushed.
  std::expected<bool, SyncError> pass() {
    auto pending = queued(_limits.batch);
    if (!pending) return std::unexpected(pending.error());

    for (const Pending &p : *pending) {
      const std::optional<RecordId> list = p.record.list_id();
      if (!list) continue;
      auto created = _secrets.ensure_list_key(_store, *list);
      if (!created) return std::unexpected(created.error());
      if (!*created) continue;
      auto row = vault_row(_store);
      if (!row) return std::unexpected(row.error());
      auto dirty = stored(store::set_keyring_state(_store, _secrets.vault_id(), row->keyring_version, true));
      if (!dirty) return std::unexpected(dirty.error());
    }

    auto row = vault_row(_store);
    if (!row) return std::unexpected(row.error());
    if (row->keyring_version == 0 || row->keyring_dirty) {
      auto accepted = push_keyring(row->keyring_version);
      if (!accepted) return std::unexpected(accepted.error());
      if (!*accepted) return true;  // the merged keyring goes up again next pass
    }
    if (pending->empty()) return false;

    if (auto sent = push_records(*pending); !sent) return std::unexpected(sent.error());
    auto more = queued(1);
    if (!more) return std::unexpected(more.error());
    return !more->empty();
  }

  // Whether the server took the keyring; a conflict merges its copy and leaves it dirty.
  std::expected<bool, SyncError> push_keyring(std::uint64_t version) {
    auto record = seal::seal_keyring(_secrets, version);
    if (!record) return std::unexpected(record.error());
    api::PushRequest request;
    request.records.push_back(std::move(*record));
    auto answer = _transport.push(request);
    if (!answer) return std::unexpected(answer.error());
    if (answer->results.size() != 1) return fail(SyncError::Kind::Inconsistent);
    if (const auto *accepted = std::get_if<api::Accepted>(&answer->results.front())) {
      // Any other version leaves a keyring no device can open.
      if (accepted->record_id != KEYRING_RECORD_ID || accepted->version != version + 1) {
        return fail(SyncError::Kind::Inconsistent);
      }
      auto clean = stored(store::set_keyring_state(_store, _secrets.vault_id(), accepted->version, false));
      if (!clean) return std::unexpected(clean.error());
      return true;
    }
    const api::StoredRecord &current = std::get<api::Conflict>(answer->results.front()).current;
    if (current.record_id != KEYRING_RECORD_ID) return fail(SyncError::Kind::Inconsistent);
    ++_report.conflicts;
    if (auto absorbed = absorb_keyring(_store, _secrets, current, _report); !absorbed) {
      return std::unexpected(absorbed.error());
    }
    auto dirty = stored(store::set_keyring_state(_store, _secrets.vault_id(), current.version, true));
    if (!dirty) return std::unexpected(dirty.error());
    return false;
  }

  std::expected<void, SyncError> push_records(const std::vector<Pending> &pending) {
    api::PushRequest request;
    std::unordered_map<RecordId, Sent> sent;
    std::size_t total = 0;
    for (const Pending &p : pending) {
      auto bytes = codec::encode_record(p.record);
      if (!bytes) return fail(SyncError::Kind::RecordEncoding);
      Encoded encoded(std::move(*bytes));
      auto record = seal::seal_record(_secrets, p.record, encoded.bytes(), p.version);
      if (!record) return std::unexpected(record.error());
      total += record->blob.size();
      if (!request.records.empty() && total > _limits.byte_budget) break;
      request.records.push_back(std::move(*record));
      sent.insert_or_assign(p.record.id, Sent{Encoded(p.data), p.version});
    }

    auto answer = _transport.push(request);
    if (!answer) return std::unexpected(answer.error());
    if (answer->results.size() != request.records.size()) return fail(SyncError::Kind::Inconsistent);
    for (const api::PushOutcome &outcome : answer->results) {
      if (const auto *accepted = std::get_if<api::Accepted>(&outcome)) {
        auto found = sent.find(accepted->record_id);
        if (found == sent.end()) return fail(SyncError::Kind::Inconsistent);
        // The blob was sealed for base + 1: under any other version no device opens it, so the
        // record must not leave the queue as if it were pushed.
        if (accepted->version != found->second.base_version + 1) return fail(SyncError::Kind::Inconsistent);
        auto marked = stored(store::mark_pushed(_store, _secrets.vault_id(), accepted->record_id,
                                                found->second.stored.bytes(), accepted->version));
        if (!marked) return std::unexpected(marked.error());
        ++_report.pushed;
        continue;
      }
      const api::StoredRecord &current = std::get<api::Conflict>(outcome).current;
      ++_report.conflicts;
      if (!sent.contains(current.record_id)) return fail(SyncError::Kind::Inconsistent);
      if (auto merged = merge_conflict(current); !merged) return merged;
    }
    return {};
  }

  // Merges the server's copy into the local one. A copy the run refuses would conflict again in
  // every pass: the record stays queued for a later run but leaves this run's passes.
  std::expected<void, SyncError> merge_conflict(const api::StoredRecord &current) {
    std::optional<std::string_view> refusal;
    auto seen = stored(store::max_seen_version(_store, current.record_id));
    if (!seen) return std::unexpected(seen.error());
    if (current.version < *seen) {
      refusal = reason::rollback;
    } else if (auto opened = seal::open(_secrets, current); !opened) {
      refusal = seal::reason(opened.error());
    } else if (auto *record = std::get_if<Record>(&*opened)) {
      const Pulled merged[] = {{std::move(*record), current.version}};
      auto applied = stored(store::apply_remote(_store, _secrets.vault_id(), merged, std::nullopt));
      if (!applied) return std::unexpected(applied.error());
    } else {
      refusal = reason::identity_mismatch;
    }
    if (!refusal) return {};
    _left_out.insert(current.record_id);
    return reject(_store, _report, current.record_id, *refusal);
  }

  Store &_store;
  VaultSecrets &_secrets;
  Transport &_transport;
  SyncReport &_report;
  const Limits &_limits;
  std::unordered_set<RecordId> _left_out;
};

}  // namespace

void Opened::add(seal::Opened opened, std::uint64_t version) {
  if (auto *record = std::get_if<Record>(&opened)) {
    records.push_back({std::move(*record), version});
  } else {
    unknown.push_back(std::move(std::get<UnknownRecord>(opened)));
  }
}

std::expected<void, SyncError> Opened::apply(Store &store, const VaultSecrets &secrets, bool store_cursor,
                                             std::uint64_t cursor, SyncReport &report) {
  if (!unknown.empty()) {
    auto refused = stored(store::keep_unknown(store, secrets.vault_id(), unknown));
    if (!refused) return std::unexpected(refused.error());
    for (const RecordId &id : *refused) {
      if (auto done = reject(store, report, id, reason::identity_mismatch); !done) return done;
    }
    report.kept_unknown += unknown.size();
  }
  report.pulled += records.size();
  auto applied = stored(
      store::apply_remote(store, secrets.vault_id(), records, store_cursor ? std::optional(cursor) : std::nullopt));
  if (!applied) return std::unexpected(applied.error());
  return {};
}

std::expected<void, SyncError> reject(Store &store, SyncReport &report, const RecordId &id, std::string_view reason) {
  auto done = stored(store::record_rejection(store, id, reason));
  if (!done) return std::unexpected(done.error());
  report.rejected.push_back({id, std::string(reason)});
  return {};
}

namespace {

// A keyring under a master key this device neither holds nor has pending. Keys rotated elsewhere
// are the only account of it that this device takes up, and only when the keyring is newer than
// the one it holds and names a master key it has never held: it is noted (for the rekey, which
// adopts that key alone) and the run fails with KeysRotated. A keyring under a master key held
// before is an old one, whatever version the server gives it: refused as a rollback.
std::expected<void, SyncError> rotated_elsewhere(Store &store, const VaultSecrets &secrets, const VaultRow &row,
                                                 const api::StoredRecord &record, SyncReport &report) {
  auto held = stored(store::held_master_key(store, record.key_id.bytes()));
  if (!held) return std::unexpected(held.error());
  if (*held || record.version <= row.keyring_version) {
    return reject(store, report, KEYRING_RECORD_ID, reason::rollback);
  }
  if (record.record_id != KEYRING_RECORD_ID || record.list_id) {
    return reject(store, report, KEYRING_RECORD_ID, reason::identity_mismatch);
  }
  const RotatedKeyring noted{record.key_id.bytes(), record.version, record.blob.bytes};
  if (auto kept = stored(store::set_rotated_keyring(store, secrets.vault_id(), noted)); !kept) {
    return std::unexpected(kept.error());
  }
  return fail(SyncError::Kind::KeysRotated);
}

}  // namespace

std::expected<void, SyncError> absorb_keyring(Store &store, VaultSecrets &secrets, const api::StoredRecord &record,
                                              SyncReport &report) {
  auto row = vault_row(store);
  if (!row) return std::unexpected(row.error());
  if (record.version < row->keyring_version) return reject(store, report, KEYRING_RECORD_ID, reason::rollback);

  if (record.key_id != secrets.master_key_id()) {
    auto pending = stored(store::pending_master_key(store));
    if (!pending) return std::unexpected(pending.error());
    std::optional<MasterKey> candidate;
    if (*pending) candidate.emplace(std::move(**pending));
    if (!candidate || kdf::derived_key_ids(*candidate).first != record.key_id) {
      return rotated_elsewhere(store, secrets, *row, record, report);
    }
    const KeyId::Bytes held[] = {secrets.master_key_id().bytes(), record.key_id.bytes()};
    auto replaced = stored(store::replace_master_key(store, secrets.vault_id(), candidate->bytes(), held));
    if (!replaced) return std::unexpected(replaced.error());
    auto reloaded = load_secrets(store);
    if (!reloaded) return std::unexpected(reloaded.error());
    secrets = std::move(*reloaded);
  }

  if (record.record_id != KEYRING_RECORD_ID || record.list_id || record.key_id != secrets.master_key_id()) {
    return reject(store, report, KEYRING_RECORD_ID, reason::identity_mismatch);
  }
  const RecordAad aad{secrets.vault_id(), KEYRING_RECORD_ID, std::nullopt, secrets.master_key_id(), record.version};
  auto opened = Keyring::open(secrets.master_key(), aad, record.blob.bytes);
  if (!opened) return reject(store, report, KEYRING_RECORD_ID, reason::authentication_failed);

  for (const KeyringEntry &entry : opened->entries()) {
    auto added =
        stored(store::add_list_key(store, secrets.vault_id(), entry.list_id, entry.key_id.bytes(), entry.key.bytes()));
    if (!added) return std::unexpected(added.error());
  }
  const std::size_t server_entries = opened->size();
  secrets.keyring().absorb(std::move(*opened));
  const bool dirty = row->keyring_dirty || secrets.keyring().size() > server_entries;
  auto state = stored(store::set_keyring_state(store, secrets.vault_id(), record.version, dirty));
  if (!state) return std::unexpected(state.error());
  // The server's keyring is under this device's master key again: no rotation waits.
  auto rotated = stored(store::rotated_keyring(store));
  if (!rotated) return std::unexpected(rotated.error());
  if (*rotated) return stored(store::set_rotated_keyring(store, secrets.vault_id(), std::nullopt));
  return {};
}

namespace {

// What one page (or the final retry) has seen so far: the newest version of each record it
// opened, so that a copy older than one before it in the same batch is refused as it would be on
// a later page, where the store has seen the newer one; and the records it refused, logged in one
// transaction before its records are applied (a forged page may refuse every one of them).
class Batch {
 public:
  // Whether the record is at least the newest version the store or the batch has seen of it; an
  // older one is refused "rollback".
  std::expected<bool, SyncError> newest(Store &store, const api::StoredRecord &record) {
    auto seen = stored(store::max_seen_version(store, record.record_id));
    if (!seen) return std::unexpected(seen.error());
    std::uint64_t newest = *seen;
    if (auto found = _versions.find(record.record_id); found != _versions.end()) {
      newest = std::max(newest, found->second);
    }
    if (record.version >= newest) return true;
    refuse(record.record_id, reason::rollback);
    return false;
  }
  void opened(const api::StoredRecord &record) {
    std::uint64_t &newest = _versions[record.record_id];
    newest = std::max(newest, record.version);
  }
  void refuse(const RecordId &id, std::string_view reason) { _refused.push_back({id, std::string(reason)}); }

  // Logs the refusals in the store, then in the report (only once the store has them).
  std::expected<void, SyncError> log(Store &store, SyncReport &report) {
    if (_refused.empty()) return {};
    if (auto done = stored(store::record_rejections(store, _refused)); !done) return done;
    report.rejected.insert(report.rejected.end(), std::make_move_iterator(_refused.begin()),
                           std::make_move_iterator(_refused.end()));
    _refused.clear();
    return {};
  }

 private:
  std::unordered_map<RecordId, std::uint64_t> _versions;
  std::vector<Rejection> _refused;
};

}  // namespace

std::expected<void, SyncError> apply_page(Store &store, VaultSecrets &secrets,
                                          std::span<const api::StoredRecord> records, std::uint64_t cursor,
                                          SyncReport &report, Deferred &deferred) {
  for (const api::StoredRecord &record : records) {
    if (record.record_id != KEYRING_RECORD_ID) continue;
    if (auto absorbed = absorb_keyring(store, secrets, record, report); !absorbed) return absorbed;
  }
  Opened opened;
  Batch batch;
  for (const api::StoredRecord &record : records) {
    if (record.record_id == KEYRING_RECORD_ID) continue;
    auto fresh = batch.newest(store, record);
    if (!fresh) return std::unexpected(fresh.error());
    if (!*fresh) continue;
    auto result = seal::open(secrets, record);
    if (result) {
      batch.opened(record);
      opened.add(std::move(*result), record.version);
    } else if (result.error() == seal::OpenError::UnknownKey) {
      deferred.push_back(record);
    } else {
      batch.refuse(record.record_id, seal::reason(result.error()));
    }
  }
  if (auto logged = batch.log(store, report); !logged) return logged;
  return opened.apply(store, secrets, deferred.empty(), cursor, report);
}

std::expected<void, SyncError> pull_all(Store &store, VaultSecrets &secrets, Transport &transport, SyncReport &report) {
  auto start = stored(store::cursor(store));
  if (!start) return std::unexpected(start.error());
  std::uint64_t cursor = *start;
  Deferred deferred;
  for (;;) {
    auto answer = transport.pull(cursor);
    if (!answer) return std::unexpected(answer.error());
    if (std::holds_alternative<api::ResyncRequired>(*answer)) {
      if (report.resynced) return fail(SyncError::Kind::Inconsistent);
      if (auto reset = stored(store::reset_cursor(store)); !reset) return std::unexpected(reset.error());
      report.resynced = true;
      deferred.clear();
      cursor = 0;
      continue;
    }
    const api::PullPage &page = std::get<api::PullPage>(*answer);
    if (page.records.size() > PULL_PAGE_LIMIT) return fail(SyncError::Kind::Inconsistent);
    const bool ordered = std::all_of(page.records.begin(), page.records.end(),
                                     [&](const api::StoredRecord &r) { return r.seq > cursor; });
    // A page that says more follows but does not move the cursor would be asked for forever.
    const bool stuck = page.has_more && page.cursor == cursor;
    if (!ordered || page.cursor < cursor || stuck) return fail(SyncError::Kind::Inconsistent);
    if (auto applied = apply_page(store, secrets, page.records, page.cursor, report, deferred); !applied) {
      return applied;
    }
    cursor = page.cursor;
    if (!page.has_more) break;
  }
  if (deferred.empty()) return {};

  Opened opened;
  Batch batch;
  bool still_unknown = false;
  for (const api::StoredRecord &record : deferred) {
    // A later page may have brought a newer copy of the same record meanwhile.
    auto fresh = batch.newest(store, record);
    if (!fresh) return std::unexpected(fresh.error());
    if (!*fresh) continue;
    auto result = seal::open(secrets, record);
    if (result) {
      batch.opened(record);
      opened.add(std::move(*result), record.version);
      continue;
    }
    still_unknown = still_unknown || result.error() == seal::OpenError::UnknownKey;
    batch.refuse(record.record_id, seal::reason(result.error()));
  }
  if (auto logged = batch.log(store, report); !logged) return logged;
  // A record whose key has not come yet is pulled again by a later run: the cursor stays before it.
  return opened.apply(store, secrets, !still_unknown, cursor, report);
}

std::expected<SyncReport, SyncError> sync(Store &store, Transport &transport, const Limits &limits) {
  auto secrets = load_secrets(store);
  if (!secrets) return std::unexpected(secrets.error());
  SyncReport report;
  auto reopened = stored(store::reopen_unknown(store, secrets->vault_id()));
  if (!reopened) return std::unexpected(reopened.error());
  report.reopened = *reopened;

  if (auto pulled = pull_all(store, *secrets, transport, report); !pulled) return std::unexpected(pulled.error());
  auto join = stored(store::settle_join(store));
  if (!join) return std::unexpected(join.error());
  if (*join == JoinOutcome::AskUser) return fail(SyncError::Kind::LocalDataChoice);
  if (auto folded = stored(store::fold_duplicate_defaults(store)); !folded) return std::unexpected(folded.error());

  if (auto pushed = Pusher(store, *secrets, transport, report, limits).run(); !pushed) {
    return std::unexpected(pushed.error());
  }
  return report;
}

}  // namespace gornbrim::sync::engine
