// The sync run against the sync server (in process, or the test server over real HTTP): pages, deferral, resync,
// keyring updates and rotations on the pull side; passes, budgets, conflicts and the outbox on
// the push side. Pages and answers are shaped with the server's page size, resync demand and
// answer rewriting.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/storage/join.h"
#include "core/storage/settings_store.h"
#include "core/storage/sync_store_fixture.h"
#include "core/storage/tasks.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/run/engine_test_support.h"
#include "core/sync/run/seal.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using namespace gornbrim::testing::engine_support;
using Kind = sync::SyncError::Kind;

class SyncRun : public ::testing::Test {
 protected:
  RecordId new_list(SyncDevice &device, std::string name) {
    return store::create_list(*device, std::move(name), Position::end()).value().id;
  }
  RecordId new_task(SyncDevice &device, const RecordId &list, std::string title, std::string notes = {}) {
    RecordId id = store::create_task(*device, list, std::nullopt, std::move(title), Position::end()).value().id;
    if (!notes.empty()) {
      EXPECT_TRUE(store::update_task(*device, id, TaskEdit{.notes = std::move(notes)}));
    }
    return id;
  }
  std::string title(SyncDevice &device, const RecordId &task) {
    auto found = store::task(*device, task);
    return found ? found->title : "(missing: " + message(found.error()) + ")";
  }
  std::uint64_t cursor(SyncDevice &device) { return store::cursor(*device).value(); }
  std::uint64_t outbox(SyncDevice &device) { return device->outbox_len().value(); }
  std::vector<Rejection> rejections(SyncDevice &device) { return store::rejections(*device).value(); }

  // Another device's list and task, sealed under a new key of the list that no keyring on the
  // server holds yet (the secrets hold it); the task first in the server's sequence when asked.
  struct Unkeyed {
    sync::VaultSecrets secrets;
    Record list;
    Record task;
  };
  Unkeyed unkeyed(SyncDevice &a, std::string title, bool task_first) {
    Unkeyed made{secrets_of(a), list_record(test_id(1), "New list", TempStore::start_ms),
                 task_record(test_id(2), test_id(1), std::move(title), TempStore::start_ms)};
    EXPECT_TRUE(made.secrets.keyring().create_key(made.list.id));
    if (task_first) seal_on_server(server, a, made.secrets, made.task);
    seal_on_server(server, a, made.secrets, made.list);
    if (!task_first) seal_on_server(server, a, made.secrets, made.task);
    return made;
  }
  // The keyring of `secrets` on the server, as its next version.
  void store_keyring(SyncDevice &a, const sync::VaultSecrets &secrets) {
    store_on_server(server, a,
                    sync::seal::seal_keyring(secrets, server_version(server, a, sync::KEYRING_RECORD_ID)).value());
  }

  // The server's copy of a record as a push conflict carries it.
  static sync::api::StoredRecord server_copy(const VaultModel &on, const SyncDevice &device, const RecordId &id) {
    sync::api::StoredRecord copy;
    for (const auto &held : on.records(vault_of(device))) {
      if (held.record_id != uuid_of(id)) continue;
      copy.record_id = id;
      if (held.list_id) copy.list_id = record_id(*held.list_id);
      sync::KeyId::Bytes key{};
      std::copy_n(reinterpret_cast<const std::uint8_t *>(held.key_id.data()), key.size(), key.begin());
      copy.key_id = sync::KeyId(key);
      copy.version = held.version;
      copy.seq = held.seq;
      copy.blob = sync::Blob(std::span(reinterpret_cast<const std::uint8_t *>(held.blob.data()), held.blob.size()));
    }
    EXPECT_EQ(copy.record_id, id) << "not on the server";
    return copy;
  }

  std::unique_ptr<SyncServer> owned_server = start_sync_server();
  SyncServer &server = *owned_server;
};

TEST_F(SyncRun, ARunWithNothingToDoReportsZerosAndCallsOnlyPull) {
  SyncDevice a = sign_in_device(server);
  synced(a);  // the new account's keyring goes up first
  server.clear_requests();
  auto report = run(a);
  ASSERT_TRUE(report) << message(report.error());
  EXPECT_EQ(*report, SyncReport{});
  EXPECT_EQ(count_requests(server, pull_path), 1);
  EXPECT_EQ(count_requests(server, push_path), 0);
}

TEST_F(SyncRun, SignedOutIsNotSignedIn) {
  SyncDevice a = sign_in_device(server);
  ASSERT_TRUE(store::forget_vault(*a, true));
  auto report = run(a);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(message(report.error()), "not signed in");
}

TEST_F(SyncRun, ANewAccountPushesItsKeyringFirstWithTheNewListsKeyThenTheRecords) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Groceries");
  RecordId task = new_task(a, list, "Milk");
  SyncReport report = synced(a);
  EXPECT_EQ(report.pushed, 2u);

  auto sent = pushes(server);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].records.size(), 1u);
  EXPECT_EQ(sent[0].records[0].record_id, sync::KEYRING_RECORD_ID);
  EXPECT_EQ(sent[0].records[0].base_version, 0u);
  EXPECT_EQ(sent[1].records.size(), 2u);
  auto row = store::vault(*a).value();
  EXPECT_EQ(row->keyring_version, 1u);
  EXPECT_FALSE(row->keyring_dirty);
  EXPECT_EQ(store::list_keys(*a).value().size(), 1u) << "the list got its key";
  EXPECT_EQ(outbox(a), 0u);

  // Stored under version 1, the keyring opens there (sealed for base + 1), and with it the task.
  SyncDevice b = sign_in_device(server);
  SyncReport pulled = synced(b);
  EXPECT_EQ(pulled.pulled, 2u);
  EXPECT_EQ(title(b, task), "Milk");
  EXPECT_EQ(pulled.rejected, std::vector<Rejection>{});
}

TEST_F(SyncRun, AnEqualVersionIsMergedAgainAndALowerOneIsRejectedAsRollback) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Home");
  RecordId task = new_task(a, list, "Sweep");
  synced(a);
  ASSERT_TRUE(store::update_task(*a, task, TaskEdit{.title = "Sweep twice"}));
  synced(a);  // the task is at version 2 on the server
  SyncDevice b = sign_in_device(server);
  synced(b);
  ASSERT_EQ(store::max_seen_version(*b, task).value(), 2u);

  // A resync brings every record again at the version already seen: merged again.
  server.require_resync();
  SyncReport again = synced(b);
  EXPECT_TRUE(again.resynced);
  EXPECT_EQ(again.pulled, 2u);
  EXPECT_EQ(again.rejected, std::vector<Rejection>{});
  EXPECT_EQ(title(b, task), "Sweep twice");

  // The same page once more, the task one version lower: refused before it is opened.
  server.require_resync();
  server.add_fault(pull_path, Fault::delayed(std::chrono::milliseconds(0)));  // the resync answer
  server.add_fault(pull_path, rewrite_json([&](Json &page) {
                     change_each(page, "records", [&](Json &record) {
                       if (record["record_id"] == task.fmt()) {
                         record["version"] = 1;
                       }
                     });
                   }));
  SyncReport lower = synced(b);
  EXPECT_EQ(lower.rejected, (std::vector<Rejection>{{task, "rollback"}}));
  EXPECT_EQ(rejections(b), lower.rejected) << "the store logs the same refusal";
  EXPECT_EQ(title(b, task), "Sweep twice");
}

TEST_F(SyncRun, APageBreakingTheSeqOrCursorRuleFailsAndStoresNothingOfIt) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Work");
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);
  const std::uint64_t asked = cursor(b);
  ASSERT_GT(asked, 0u);
  RecordId task = new_task(a, list, "Report");
  synced(a);

  struct Case {
    const char *name;
    std::function<void(Json &)> change;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"a record at the asked cursor", [&](Json &page) { page["records"][0]["seq"] = asked; }},
           {"a cursor below the asked one", [&](Json &page) { page["cursor"] = asked - 1; }},
           {"more to come, the cursor where it was", [&](Json &page) {
              page["records"] = Json::array();
              page["cursor"] = asked;
              page["has_more"] = true;
            }}}) {
    SCOPED_TRACE(c.name);
    server.add_fault(pull_path, rewrite_json(c.change));
    auto report = run(b);
    ASSERT_FALSE(report);
    EXPECT_EQ(message(report.error()), "server response is inconsistent");
    EXPECT_EQ(cursor(b), asked);
    EXPECT_FALSE(store::task(*b, task)) << "nothing of the page was applied";
  }
  synced(b);
  EXPECT_EQ(title(b, task), "Report");
}

TEST_F(SyncRun, ASecondResyncInOneRunFails) {
  SyncDevice a = sign_in_device(server);
  new_list(a, "Work");
  synced(a);
  synced(a);
  ASSERT_GT(cursor(a), 0u);
  server.add_fault(pull_path, Fault::answer(200, R"({"status":"resync_required"})", 2));
  auto report = run(a);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), SyncError::of(Kind::Inconsistent));
  EXPECT_EQ(cursor(a), 0u) << "the first demand was followed";
  EXPECT_EQ(outbox(a), 1u) << "and queued every record again";
  synced(a);
  EXPECT_EQ(outbox(a), 0u);
}

TEST_F(SyncRun, ATaskWhoseKeyringComesTwoPagesLaterIsDeferredAndTheCursorWaitsForIt) {
  SyncDevice a = sign_in_device(server);
  RecordId first_list = new_list(a, "Early");
  synced(a);  // keyring, list
  RecordId list = new_list(a, "New");
  RecordId task = new_task(a, list, "Deferred");
  // The new list's key goes up in the keyring before the list and task; pushing the keyring
  // once more afterwards puts the keyring two pages after the task.
  synced(a);  // keyring, list, task
  ASSERT_TRUE(store::update_settings(*a, SettingsEdit{.default_reminder_minutes = 30}));
  synced(a);  // settings
  RecordId later_list = new_list(a, "Later");
  synced(a);  // keyring again, later list
  const auto on_server = server.records(vault_of(a));
  ASSERT_EQ(on_server.size(), 6u);
  EXPECT_EQ(on_server[2].record_id, uuid_of(task));
  EXPECT_EQ(on_server[4].record_id, uuid_of(sync::KEYRING_RECORD_ID));

  SyncDevice b = sign_in_device(server);
  server.set_page_size(1);
  // B knows the first list's key from the start; every later page waits for the keyring.
  server.add_fault(pull_path, Fault::delayed(std::chrono::milliseconds(0), 1));
  {
    auto secrets = secrets_of(a);
    for (const auto &entry : secrets.keyring().entries()) {
      if (entry.list_id == first_list) {
        ASSERT_TRUE(store::add_list_key(*b, b.vault_id, entry.list_id, entry.key_id.bytes(), entry.key.bytes()));
      }
    }
  }
  // Fail after the page holding the settings: nothing after the deferral stored a cursor.
  server.add_fault(pull_path, Fault::delayed(std::chrono::milliseconds(0), 3));
  server.add_fault(pull_path, Fault::answer(500, "{}"));
  auto failed = run(b);
  ASSERT_FALSE(failed);
  EXPECT_EQ(message(failed.error()), "transport: http 500");
  EXPECT_EQ(cursor(b), on_server[0].seq) << "only the page before the first deferral stored its cursor";
  EXPECT_EQ(store::settings(*b).value().default_reminder_minutes, 30) << "a later page was applied";

  SyncReport report = synced(b);
  EXPECT_EQ(report.rejected, std::vector<Rejection>{});
  EXPECT_EQ(title(b, task), "Deferred");
  EXPECT_TRUE(store::list(*b, later_list));
  EXPECT_EQ(cursor(b), on_server.back().seq) << "the retry stored the last cursor";
  EXPECT_EQ(store::list_keys(*b).value().size(), 3u);
}

// Without a key, the record is refused; the cursor stays before it, so that it is pulled once
// more when its key comes, instead of being passed for good.
TEST_F(SyncRun, ARecordWhoseKeyNeverCameIsRejectedAndPulledAgainOnceItComes) {
  SyncDevice a = sign_in_device(server);
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);

  auto [other, list, task] = unkeyed(a, "Hidden task", false);

  const std::uint64_t before = cursor(b);
  SyncReport refused = synced(b);
  EXPECT_EQ(refused.rejected, (std::vector<Rejection>{{list.id, "unknown key"}, {task.id, "unknown key"}}));
  EXPECT_EQ(cursor(b), before);

  store_keyring(a, other);
  SyncReport report = synced(b);
  EXPECT_EQ(report.rejected, std::vector<Rejection>{});
  EXPECT_EQ(title(b, task.id), "Hidden task");
  EXPECT_EQ(cursor(b), server.seq(vault_of(a)));
}

// A key that never arrives refuses its record at every run; the store keeps one row for it, whose
// time follows the latest refusal, so the table does not grow with every scheduled sync.
TEST_F(SyncRun, ARecordUnderAKeyThatNeverArrivesKeepsOneRejectionRowOverAHundredRuns) {
  SyncDevice a = sign_in_device(server);
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);
  sync::VaultSecrets other = secrets_of(a);
  const Record task = task_record(test_id(2), test_id(1), "Hidden task", TempStore::start_ms);
  ASSERT_TRUE(other.keyring().create_key(test_id(1)));
  seal_on_server(server, a, other, task);

  for (int run = 0; run < 100; ++run) {
    b.store->set_now(TempStore::start_ms + 1000 * static_cast<std::uint64_t>(run));
    SyncReport report = synced(b);
    ASSERT_EQ(report.rejected, (std::vector<Rejection>{{task.id, "unknown key"}})) << "run " << run;
  }
  EXPECT_EQ(rejections(b), (std::vector<Rejection>{{task.id, "unknown key"}}));
  EXPECT_EQ(b.store->value("SELECT at_ms FROM rejected_records"), std::to_string(TempStore::start_ms + 99'000));
}

// A deferred record whose newer copy came on a later page of the same run is the older copy by
// the time it is retried: merged after the newer one, it would fail the whole retry (the store
// refuses a version below the largest seen), so it is refused as any older copy is.
TEST_F(SyncRun, ADeferredRecordOvertakenByItsNewerCopyIsRefusedAtTheRetryAndTheRunGoesOn) {
  SyncDevice a = sign_in_device(server);
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);
  synced(b);  // past its own keyring push

  auto [other, list, task] = unkeyed(a, "First", true);

  // While B reads the page with the task, the key and a newer copy of the task arrive.
  Record newer = task;
  newer.set("title", std::string("Second"), Hlc{.ms = TempStore::start_ms + 1, .counter = 0, .node = 9});
  server.set_page_size(1);
  server.add_fault(pull_path, Fault::rewritten([&](const std::string &body) {
                     store_keyring(a, other);
                     seal_on_server(server, a, other, newer);
                     return body;
                   }));
  SyncReport report = synced(b);
  EXPECT_EQ(report.rejected, (std::vector<Rejection>{{task.id, "rollback"}}));
  EXPECT_EQ(title(b, task.id), "Second");
  EXPECT_EQ(store::list(*b, list.id).value().name, "New list");
  EXPECT_EQ(cursor(b), server.seq(vault_of(a)));
}

// An older copy after a newer one in the same page is refused as it is on a later page; merged
// after the newer one it would fail the page's one transaction, and with it every later run.
TEST_F(SyncRun, AnOlderCopyAfterANewerOneInOnePageIsRejectedOnceAndTheRunGoesOn) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Home");
  RecordId task = new_task(a, list, "Sweep");
  synced(a);
  const std::string first_copy = sync::api::encode(server_copy(server, a, task)).value();
  ASSERT_TRUE(store::update_task(*a, task, TaskEdit{.title = "Sweep twice"}));
  synced(a);  // the task is at version 2 on the server

  SyncDevice b = sign_in_device(server);
  const std::uint64_t stored_seq = server.seq(vault_of(a));
  server.add_fault(pull_path, rewrite_json([&](Json &page) { page["records"].push_back(Json::parse(first_copy)); }));
  SyncReport report = synced(b);
  EXPECT_EQ(report.rejected, (std::vector<Rejection>{{task, "rollback"}}));
  EXPECT_EQ(rejections(b), report.rejected);
  EXPECT_EQ(title(b, task), "Sweep twice");
  EXPECT_EQ(store::max_seen_version(*b, task).value(), 2u);
  EXPECT_GE(cursor(b), stored_seq) << "the page's cursor was stored with it";
}

// The JSON of a stored record no key opens: a settings-key envelope in form (it names that key), of
// the shortest length, with nothing but zeros behind, and an id made of `n`.
std::string forged_record(const sync::VaultSecrets &secrets, std::uint32_t n, std::uint64_t seq) {
  RecordId::Bytes id{};
  id[0] = 0xF0;
  for (int i = 0; i < 4; ++i) id[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::vector<std::uint8_t> blob(sync::envelope::min_size, 0);
  blob[0] = 0x01;
  std::ranges::copy(secrets.settings_key_id().bytes(), blob.begin() + 1);
  return fmt::format(R"({{"record_id":"{}","key_id":"{}","version":1,"seq":{},"blob":"{}"}})", RecordId(id).fmt(),
                     sync::serialize_bytes(secrets.settings_key_id().bytes()), seq, sync::serialize_bytes(blob));
}

// A server can forge any number of records, each with an id of its own. Every refusal is one row
// per record and reason, and the log keeps only the latest rejection_row_limit: 20,000 forged
// records in a hundred full pages leave a thousand rows, those of the last ones refused.
TEST_F(SyncRun, TwentyThousandForgedRecordsLeaveTheRejectionLogAtItsBound) {
  SyncDevice a = sign_in_device(server);
  synced(a);
  const sync::VaultSecrets secrets = secrets_of(a);
  const std::uint64_t start = cursor(a);
  constexpr int pages = 100;
  constexpr auto per_page = static_cast<std::uint32_t>(sync::engine::PULL_PAGE_LIMIT);
  std::uint32_t served = 0;
  server.add_fault(pull_path, Fault::rewritten(
                                  [&](const std::string &) {
                                    std::string records;
                                    for (std::uint32_t i = 0; i < per_page; ++i, ++served) {
                                      if (i > 0) records += ',';
                                      records += forged_record(secrets, served, start + served + 1);
                                    }
                                    return fmt::format(
                                        R"({{"status":"records","records":[{}],"cursor":{},"has_more":{}}})", records,
                                        start + served, served < pages * per_page);
                                  },
                                  pages));
  SyncReport report = synced(a);
  ASSERT_EQ(report.rejected.size(), std::size_t{pages * per_page});
  const std::vector<Rejection> kept = rejections(a);
  ASSERT_EQ(kept.size(), store::rejection_row_limit);
  const std::vector<Rejection> latest(report.rejected.end() - store::rejection_row_limit, report.rejected.end());
  EXPECT_EQ(kept, latest);
  EXPECT_EQ(kept.back().reason, "authentication failed");

  // A refusal that comes again is the same row, renewed: nothing older goes for it.
  ASSERT_TRUE(store::record_rejection(*a, kept.front().id, kept.front().reason));
  EXPECT_EQ(rejections(a), kept);
}

// What one answer can hold is bounded before anything of it is used: a page of more records than
// PULL_PAGE_LIMIT, or a body longer than answer_size_limit, fails the run with nothing applied.
TEST_F(SyncRun, APageOfTooManyRecordsOrAnAnswerTooLargeFailsTheRunWithNothingApplied) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Home");
  synced(a);
  const sync::VaultSecrets secrets = secrets_of(a);
  struct Case {
    const char *name;
    Fault fault;
    std::optional<SyncError> error;  // none: the page is applied
  };
  const Case cases[] = {
      {"a page of one record too many", rewrite_json([&](Json &page) {
         const std::uint64_t seq = page["cursor"].get<std::uint64_t>();
         for (std::uint32_t n = 0; page["records"].size() <= sync::engine::PULL_PAGE_LIMIT; ++n) {
           page["records"].push_back(Json::parse(forged_record(secrets, n, seq)));
         }
       }),
       SyncError::of(Kind::Inconsistent)},
      {"a body one byte over the limit", Fault::rewritten([](const std::string &body) {
         return body + std::string(sync::answer_size_limit + 1 - body.size(), ' ');
       }),
       SyncError::transport("answer too large")},
      {"neither", Fault::delayed(std::chrono::milliseconds(0)), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SyncDevice b = sign_in_device(server);
    server.add_fault(pull_path, c.fault);
    auto report = run(b);
    EXPECT_EQ(report.has_value(), !c.error);
    if (!report && c.error) {
      EXPECT_EQ(report.error(), *c.error) << message(report.error());
    }
    EXPECT_EQ(rejections(b), std::vector<Rejection>{});
    EXPECT_EQ(store::list(*b, list).has_value(), !c.error);
    EXPECT_EQ(cursor(b) > 0, !c.error);
  }
}

TEST_F(SyncRun, AKeyringUnderThePendingMasterKeyIsAdoptedAndUnderAnUnknownOneFails) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Kept");
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);

  // Another device rotated the master key and re-sealed the keyring under it.
  std::array<std::uint8_t, 32> rotated;
  rotated.fill(0x5c);
  auto copy = rotated;
  auto keys = secrets_of(a);
  auto next = sync::VaultSecrets::create(a.vault_id, sync::MasterKey::from_bytes(copy), std::move(keys.keyring()));
  ASSERT_TRUE(next);
  store_keyring(a, *next);

  auto unknown = run(b);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), "the vault keys were rotated");

  ASSERT_TRUE(store::set_pending_master_key(*b, b.vault_id, std::span<const std::uint8_t, 32>(rotated)));
  SyncReport adopted = synced(b);
  EXPECT_EQ(adopted.rejected, std::vector<Rejection>{});
  auto row = store::vault(*b).value();
  EXPECT_TRUE(std::ranges::equal(row->master_key.bytes(), rotated));
  EXPECT_FALSE(store::pending_master_key(*b).value());
  EXPECT_EQ(adopted.pushed, 1u) << "every record went up again under the new keys";
  EXPECT_EQ(outbox(b), 0u);
  EXPECT_EQ(store::list(*b, list).value().name, "Kept");
}

TEST_F(SyncRun, AKeyringOlderThanTheOneHeldIsRejectedAndChangesNothing) {
  SyncDevice a = sign_in_device(server);
  new_list(a, "First");
  synced(a);
  new_list(a, "Second");
  synced(a);  // the keyring at version 2
  SyncDevice b = sign_in_device(server);
  synced(b);
  synced(b);
  const auto row = store::vault(*b).value();
  // The keyring sent again, one version lower than B holds.
  ASSERT_TRUE(store::reset_cursor(*b));
  server.add_fault(pull_path, rewrite_json([&](Json &page) {
                     change_each(page, "records", [&](Json &record) {
                       if (record["record_id"] == sync::KEYRING_RECORD_ID.fmt()) {
                         record["version"] = row->keyring_version - 1;
                       }
                     });
                   }));
  SyncReport report = synced(b);
  EXPECT_EQ(report.rejected, (std::vector<Rejection>{{sync::KEYRING_RECORD_ID, "rollback"}}));
  auto after = store::vault(*b).value();
  EXPECT_EQ(after->keyring_version, row->keyring_version);
  EXPECT_FALSE(after->keyring_dirty);
  EXPECT_EQ(store::list_keys(*b).value().size(), 2u);
}

// A record of a kind a later build adds, sealed as such records are (settings key, no list).
void store_unknown_kind(VaultModel &server, SyncDevice &a, const RecordId &id) {
  Record record{id, RecordKind::Settings, {}};
  record.set("theme", std::string("dark"), Hlc{.ms = 1000, .counter = 0, .node = 9});
  auto document = codec::encode_record(record).value();
  const std::string_view from = "Settings";
  auto at = std::search(document.begin(), document.end(), from.begin(), from.end());
  ASSERT_NE(at, document.end());
  std::ranges::copy(std::string_view("Notebook"), at);  // the same length: still well-formed
  auto secrets = secrets_of(a);
  const sync::RecordAad aad{a.vault_id, id, std::nullopt, secrets.settings_key_id(), server_version(server, a, id) + 1};
  sync::api::PushRecord sealed{id, std::nullopt, secrets.settings_key_id(), 0,
                               sync::Blob(sync::envelope::seal(secrets.settings_key().bytes(), aad, document).value())};
  store_on_server(server, a, sealed);
}

TEST_F(SyncRun, RecordsOfAnUnknownKindAreKeptUnlessAKnownRecordHoldsTheirId) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "List");
  RecordId task = new_task(a, list, "Known");
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);
  store_unknown_kind(server, a, task);
  store_unknown_kind(server, a, test_id(7));
  SyncReport report = synced(b);
  EXPECT_EQ(report.kept_unknown, 2u);
  EXPECT_EQ(report.pulled, 0u);
  EXPECT_EQ(report.rejected, (std::vector<Rejection>{{task, "identity mismatch"}}));
  EXPECT_EQ(store::unknown_records(*b).value(), (std::vector<UnknownEntry>{{test_id(7), "Notebook", 1}}));
  EXPECT_EQ(title(b, task), "Known");
}

TEST_F(SyncRun, FourHundredFiftyRecordsGoUpInPassesOf200And200And50) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Many");
  for (int i = 0; i < 449; ++i) new_task(a, list, "Task " + std::to_string(i));
  SyncReport report = synced(a);
  EXPECT_EQ(report.pushed, 450u);
  EXPECT_EQ(push_sizes(server), (std::vector<std::size_t>{1, 200, 200, 50}));
  EXPECT_EQ(outbox(a), 0u);
}

TEST_F(SyncRun, PassesThatPushSomethingAreNotCounted) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Many");
  for (int i = 0; i < 29; ++i) new_task(a, list, "Task " + std::to_string(i));
  auto report = run(a, {.batch = 3, .byte_budget = sync::engine::PUSH_BYTE_BUDGET});
  ASSERT_TRUE(report) << message(report.error());
  EXPECT_EQ(report->pushed, 30u) << "ten passes, none counted";
  EXPECT_EQ(push_sizes(server).size(), 11u);
}

// Every pass that meets a new conflict counts: the keyring's push answered by a conflict with the
// server's own copy, pass after pass, settles after seven and fails on the eighth.
TEST_F(SyncRun, TheEighthCountedPassFailsTheRunAsNotSettled) {
  for (const int conflicts : {7, 8}) {
    SCOPED_TRACE(conflicts);
    auto started = start_sync_server();
    SyncServer &fresh = *started;
    SyncDevice a = sign_in_device(fresh);
    new_list(a, "First");
    auto first = sync::engine::sync(*a, a.transport);
    ASSERT_TRUE(first) << message(first.error());
    new_list(a, "Second");  // a new key: the keyring goes up again
    const sync::api::StoredRecord held = server_copy(fresh, a, sync::KEYRING_RECORD_ID);
    const std::string answer = sync::api::encode(sync::api::PushResponse{{sync::api::Conflict{held}}}).value();
    fresh.add_fault(push_path, Fault::answer(200, answer, conflicts));
    auto report = sync::engine::sync(*a, a.transport);
    if (conflicts == 7) {
      ASSERT_TRUE(report) << message(report.error());
      EXPECT_EQ(report->conflicts, 7u);
      EXPECT_EQ(outbox(a), 0u);
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(message(report.error()), "sync did not settle after repeated conflicts");
    }
  }
}

// The store may hold a record in another form of its encoding than the one the run seals (here
// an indefinite-length document, which reads the same): the bytes the store holds are what
// take it off the queue once the server has it.
TEST_F(SyncRun, ARecordHeldInAnotherFormOfItsEncodingLeavesTheQueueOnceAccepted) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "List");
  RecordId task = new_task(a, list, "Task");
  const std::string where = " WHERE record_id = " + sql_blob(task);
  const std::string hex = a.store->value("SELECT hex(data) FROM records" + where);
  ASSERT_EQ(hex.substr(0, 2), "A2");
  ASSERT_EQ(a.store->exec("UPDATE records SET data = X'BF" + hex.substr(2) + "FF'" + where), 0);
  ASSERT_EQ(title(a, task), "Task");
  SyncReport report = synced(a);
  EXPECT_EQ(report.pushed, 2u);
  EXPECT_EQ(outbox(a), 0u);
  SyncDevice b = sign_in_device(server);
  synced(b);
  EXPECT_EQ(title(b, task), "Task");
}

TEST_F(SyncRun, TheByteBudgetEndsARequestAndAnOversizedFirstRecordGoesAlone) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Long notes");
  // 10,000 two-byte letters: the longest notes, sealed in envelopes of 32,825 bytes.
  std::string notes;
  for (int i = 0; i < 10'000; ++i) notes += "é";
  for (int i = 0; i < 99; ++i) new_task(a, list, "Task " + std::to_string(i), notes);
  SyncReport report = synced(a);
  EXPECT_EQ(report.pushed, 100u);
  auto sent = pushes(server);
  ASSERT_EQ(sent.size(), 3u);
  std::size_t bytes = 0;
  for (const auto &record : sent[1].records) bytes += record.blob.size();
  EXPECT_LE(bytes, sync::engine::PUSH_BYTE_BUDGET);
  EXPECT_GT(bytes + 32'825, sync::engine::PUSH_BYTE_BUDGET) << "the next record would have crossed it";
  EXPECT_EQ(sent[1].records.size() + sent[2].records.size(), 100u);

  SyncDevice b = sign_in_device(server);
  RecordId small = new_list(b, "Small budget");
  for (int i = 0; i < 2; ++i) new_task(b, small, "Task", std::string(2'000, 'n'));
  server.clear_requests();
  auto alone = run(b, {.batch = sync::engine::PUSH_BATCH_LIMIT, .byte_budget = 1'000});
  ASSERT_TRUE(alone) << message(alone.error());
  EXPECT_EQ(alone->pulled, 100u);
  EXPECT_EQ(alone->pushed, 3u);
  EXPECT_EQ(push_sizes(server), (std::vector<std::size_t>{1, 1, 1, 1})) << "keyring, then one record a request";
}

TEST_F(SyncRun, OneConflictInTenIsMergedAndGoesUpAgainOnTheServersVersion) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Shared");
  std::vector<RecordId> tasks;
  for (int i = 0; i < 10; ++i) tasks.push_back(new_task(a, list, "Task " + std::to_string(i)));
  synced(a);
  SyncDevice b = sign_in_device(server);
  synced(b);

  b.store->set_now(b.store->now() + 1000);
  ASSERT_TRUE(store::update_task(*b, tasks[4], TaskEdit{.title = "B's title"}));
  synced(b);
  a.store->set_now(a.store->now() + 2000);
  for (const RecordId &task : tasks) ASSERT_TRUE(store::update_task(*a, task, TaskEdit{.notes = "A's notes"}));
  // A's pull misses B's edit, so its push meets it.
  server.add_fault(pull_path, rewrite_json([](Json &page) { page["records"] = Json::array(); }));
  server.clear_requests();
  SyncReport report = synced(a);
  EXPECT_EQ(report.conflicts, 1u);
  EXPECT_EQ(report.pushed, 10u);
  auto sent = pushes(server);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].records.size(), 10u);
  ASSERT_EQ(sent[1].records.size(), 1u);
  EXPECT_EQ(sent[1].records[0].record_id, tasks[4]);
  EXPECT_EQ(sent[1].records[0].base_version, 2u) << "the server's version is the new base";

  synced(b);
  for (SyncDevice *device : {&a, &b}) {
    auto merged = store::task(**device, tasks[4]).value();
    EXPECT_EQ(merged.title, "B's title");
    EXPECT_EQ(merged.notes, "A's notes");
  }
}

TEST_F(SyncRun, ARecordEditedWhileItsPushIsUnderWayStaysQueuedAndGoesUpAgain) {
  SyncDevice a = sign_in_device(server);
  RecordId list = new_list(a, "Busy");
  RecordId task = new_task(a, list, "Before");
  synced(a);
  ASSERT_TRUE(store::update_task(*a, task, TaskEdit{.title = "Pushed"}));
  // Written on the server's thread after it applied the push and before the answer leaves.
  server.add_fault(push_path, Fault::rewritten([&](const std::string &body) {
                     EXPECT_TRUE(store::update_task(*a, task, TaskEdit{.title = "Edited meanwhile"}));
                     return body;
                   }));
  server.clear_requests();
  SyncReport report = synced(a);
  EXPECT_EQ(report.pushed, 2u);
  EXPECT_EQ(push_sizes(server), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(outbox(a), 0u);
  SyncDevice b = sign_in_device(server);
  synced(b);
  EXPECT_EQ(title(b, task), "Edited meanwhile");
}

TEST_F(SyncRun, AKeyringConflictIsAbsorbedAndTheMergedKeyringPushedAgain) {
  SyncDevice a = sign_in_device(server);
  RecordId list_a = new_list(a, "A's");
  synced(a);
  SyncDevice b = sign_in_device(server);
  RecordId list_b = new_list(b, "B's");
  // B misses A's keyring on its pull and pushes its own on version 0.
  server.add_fault(pull_path, rewrite_json([](Json &page) { page["records"] = Json::array(); }));
  server.clear_requests();
  SyncReport report = synced(b);
  EXPECT_EQ(report.conflicts, 1u);
  auto sent = pushes(server);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].records[0].base_version, 0u);
  EXPECT_EQ(sent[1].records[0].record_id, sync::KEYRING_RECORD_ID);
  EXPECT_EQ(sent[1].records[0].base_version, 1u);
  EXPECT_EQ(store::vault(*b).value()->keyring_version, 2u);
  EXPECT_EQ(store::list_keys(*b).value().size(), 2u);

  SyncReport pulled = synced(a);
  EXPECT_EQ(pulled.rejected, std::vector<Rejection>{});
  EXPECT_EQ(store::list(*a, list_b).value().name, "B's");
  EXPECT_FALSE(store::vault(*a).value()->keyring_dirty);
  (void)list_a;
}

TEST_F(SyncRun, LocalDataWaitingForTheUsersChoiceEndsTheRunBeforeAnyPush) {
  SyncDevice a = sign_in_device(server);
  RecordId shared = new_list(a, "Account's");
  new_task(a, shared, "Account's task");
  synced(a);

  // A device with content of its own made before it signed in.
  TempStore ts;
  RecordId own = store::create_list(ts.store(), "Mine", Position::end()).value().id;
  ASSERT_TRUE(store::create_task(ts.store(), own, std::nullopt, "My task", Position::end()));
  const VaultModel::Device device = server.add_device("sync@example.com");
  VaultRow row;
  row.server_url = server.url();
  row.vault_id = a.vault_id;
  auto master = test_master_key();
  std::ranges::copy(master, row.master_key.bytes().begin());
  row.access_token = sync_support::secret_text(device.access_token);
  row.refresh_token = sync_support::secret_text(device.refresh_token);
  ASSERT_TRUE(store::save_vault(ts.store(), row, device.index));
  ServerTransport transport(server, device.access_token);

  server.clear_requests();
  auto report = sync::engine::sync(ts.store(), transport);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), SyncError::of(Kind::LocalDataChoice));
  EXPECT_EQ(count_requests(server, push_path), 0);
  EXPECT_EQ(store::list(ts.store(), shared).value().name, "Account's") << "the pull stays applied";
}

TEST_F(SyncRun, AnAnswerWithOutcomesThatDoNotMatchTheRequestFailsTheRun) {
  struct Case {
    const char *name;
    std::function<void(Json &)> change;
    std::uint64_t marked;  // outcomes taken before the failure
  };
  for (const Case &c :
       std::initializer_list<Case>{{"one outcome fewer", [](Json &results) { results.erase(results.size() - 1); }, 0},
                                   {"an outcome for a record not sent",
                                    [](Json &results) { results[1]["record_id"] = uuid_text(random_uuid()); }, 1}}) {
    SCOPED_TRACE(c.name);
    auto started = start_sync_server();
    SyncServer &own = *started;
    SyncDevice a = sign_in_device(own);
    RecordId list = new_list(a, "Three");
    new_task(a, list, "One");
    new_task(a, list, "Two");
    synced(a);
    synced(a);  // the cursor is past A's own pushes: the next pull changes nothing
    const auto tasks = store::tasks_in_list(*a, list, true).value();
    for (const Task &task : tasks) ASSERT_TRUE(store::update_task(*a, task.id, TaskEdit{.starred = true}));
    // Records with their versions, and the outbox.
    auto queue = [&] {
      std::string tables = sync_tables(*a.store);
      return tables.substr(0, tables.find('\n', tables.find('\n') + 1));
    };
    const std::string before = queue();
    own.add_fault(push_path, rewrite_json([&](Json &answer) { c.change(answer["results"]); }));
    auto report = run(a);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), SyncError::of(Kind::Inconsistent));
    if (c.marked == 0) {
      EXPECT_EQ(queue(), before) << "nothing was marked as pushed";
    }
    EXPECT_EQ(outbox(a), 2u - c.marked);
  }
}

// An accepted outcome under another version than base + 1 names a copy that no device can open
// (the blob was sealed for base + 1): the run must not treat the record as pushed.
TEST_F(SyncRun, AnAcceptedVersionOtherThanBasePlusOneFailsBeforeMarking) {
  for (bool keyring : {true, false}) {
    SCOPED_TRACE(keyring ? "the keyring" : "a record");
    auto started = start_sync_server();
    SyncServer &own = *started;
    SyncDevice a = sign_in_device(own);
    RecordId list = new_list(a, "List");
    if (!keyring) synced(a);
    RecordId task = new_task(a, list, "Task");
    own.add_fault(push_path, rewrite_json([](Json &answer) {
                    answer["results"][0]["version"] = answer["results"][0]["version"].get<std::int64_t>() + 1;
                  }));
    auto report = run(a);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), SyncError::of(Kind::Inconsistent));
    auto row = store::vault(*a).value();
    if (keyring) {
      EXPECT_EQ(row->keyring_version, 0u);
      EXPECT_TRUE(row->keyring_dirty);
    } else {
      EXPECT_EQ(store::max_seen_version(*a, task).value(), 0u);
      EXPECT_EQ(outbox(a), 1u) << "the task is still queued";
    }
  }
}

// A conflict copy the run refuses would meet the same refusal in every pass: the record stays
// queued for a later run but leaves this run's passes, so the run settles.
// A conflict copy the run refuses, one older than seen ("rollback") or one that does not open
// (the server's own blob claimed at a version it was not sealed for), would conflict in every pass.
TEST_F(SyncRun, ARefusedConflictCopyLeavesTheRecordQueuedAndTheRunSettled) {
  enum class Copy { older, unopenable };
  for (const Copy kind : {Copy::older, Copy::unopenable}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto started = start_sync_server();
    SyncServer &fresh = *started;
    SyncDevice a = sign_in_device(fresh);
    RecordId list = new_list(a, "List");
    RecordId task = new_task(a, list, "Task");
    RecordId other = new_task(a, list, "Other");
    ASSERT_TRUE(sync::engine::sync(*a, a.transport));
    ASSERT_TRUE(sync::engine::sync(*a, a.transport));
    ASSERT_TRUE(store::update_task(*a, task, TaskEdit{.title = "Edited"}));
    ASSERT_TRUE(store::update_task(*a, other, TaskEdit{.title = "Other edited"}));
    const std::string target = task.fmt();
    Json current{{"record_id", target},
                 {"list_id", list.fmt()},
                 {"key_id", sync::serialize_bytes(std::vector<std::uint8_t>(16, 'k'))},
                 {"version", 0},
                 {"seq", 1},
                 {"blob", ""}};
    if (kind == Copy::unopenable) {
      sync::api::StoredRecord forged = server_copy(fresh, a, task);
      forged.version += 5;
      const std::string answer = sync::api::encode(sync::api::PushResponse{{sync::api::Conflict{forged}}}).value();
      current = Json::parse(answer)["results"][0]["current"];
    }
    // Every answer about the task becomes a conflict with that copy.
    fresh.add_fault(push_path, rewrite_json(
                                   [&](Json &answer) {
                                     change_each(answer, "results", [&](Json &outcome) {
                                       if (outcome.value("record_id", std::string()) != target) return;
                                       outcome = Json{{"outcome", "conflict"}, {"current", current}};
                                     });
                                   },
                                   20));
    fresh.clear_requests();
    auto report = sync::engine::sync(*a, a.transport);
    ASSERT_TRUE(report) << message(report.error());
    EXPECT_EQ(report->conflicts, 1u);
    EXPECT_EQ(report->pushed, 1u);
    const std::string reason = kind == Copy::older ? "rollback" : "authentication failed";
    EXPECT_EQ(report->rejected, (std::vector<Rejection>{{task, reason}}));
    EXPECT_EQ(push_sizes(fresh), (std::vector<std::size_t>{2}));
    EXPECT_EQ(outbox(a), 1u) << "the task waits for a later run";
  }
}

}  // namespace
}  // namespace gornbrim
