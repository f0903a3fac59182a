#include "core/storage/split_store.h"

#include <gtest/gtest.h>

#include "core/domain/settings.h"
#include "core/storage/task_store_fixture.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;

TEST(BankAccount, CountsOnlyTwoNonEmptyTexts) {
  TempStore ts;
  EXPECT_EQ(store::bank_account(ts.store()).value(), std::nullopt) << "no settings record";
  struct Case {
    const char *name;
    std::optional<FieldValue> bin;
    std::optional<FieldValue> account;
    std::optional<store::BankAccount> expected;
  };
  for (const Case &c :
       {Case{"both set", std::string("970436"), std::string("AB12cd"), store::BankAccount{"970436", "AB12cd"}},
        Case{"account empty", std::string("970436"), std::string(""), std::nullopt},
        Case{"cleared", std::string(""), std::string(""), std::nullopt},
        Case{"bin missing", std::nullopt, std::string("0123"), std::nullopt},
        Case{"account not a text", std::string("970436"), std::int64_t{123}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Record settings = Settings{}.to_record(Hlc{.ms = 1});
    if (c.bin) settings.set("bank_bin", *c.bin, Hlc{.ms = 1});
    if (c.account) settings.set("bank_account", *c.account, Hlc{.ms = 1});
    ASSERT_TRUE(ts->write([&](Writer &w) { return w.put(settings); }));
    EXPECT_EQ(store::bank_account(ts.store()).value(), c.expected);
  }
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + sql_blob(settings_id)), SQLITE_OK);
  EXPECT_EQ(message(store::bank_account(ts.store()).error()), "stored record has an unreadable encoding");
}

TEST(SetBankAccount, CreatesTheSettingsRecordThenWritesBothFieldsWithOneStamp) {
  TempStore ts;
  auto changes = ts->subscribe();
  ASSERT_TRUE(store::set_bank_account(ts.store(), store::BankAccount{"970436", "AB12cd"}));
  EXPECT_EQ(store::bank_account(ts.store()).value(), (store::BankAccount{"970436", "AB12cd"}));
  Record expected = Settings{}.to_record(Hlc{.ms = TempStore::start_ms});
  expected.set("bank_bin", std::string("970436"), Hlc{.ms = TempStore::start_ms});
  expected.set("bank_account", std::string("AB12cd"), Hlc{.ms = TempStore::start_ms});
  EXPECT_EQ(stored(ts, settings_id, RecordKind::Settings), expected);
  EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
  EXPECT_EQ(ts->outbox_len().value(), 1u);

  // A clear writes two empty texts under a new stamp; the other fields keep theirs.
  ts.set_now(TempStore::start_ms + 1000);
  ASSERT_TRUE(store::set_bank_account(ts.store(), std::nullopt));
  EXPECT_EQ(store::bank_account(ts.store()).value(), std::nullopt);
  const Record cleared = stored(ts, settings_id, RecordKind::Settings);
  for (const std::string field : {"bank_bin", "bank_account"}) {
    EXPECT_EQ(cleared.fields.at(field).value, FieldValue(std::string())) << field;
    EXPECT_EQ(cleared.fields.at(field).hlc, Hlc{.ms = TempStore::start_ms + 1000}) << field;
  }
  EXPECT_EQ(cleared.fields.at("theme").hlc, Hlc{.ms = TempStore::start_ms});
  EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
}

TEST(SetBankAccount, AnInvalidAccountWritesNothing) {
  TempStore ts;
  ASSERT_TRUE(store::set_bank_account(ts.store(), store::BankAccount{"970436", "0123456789"}));
  const Record before = stored(ts, settings_id, RecordKind::Settings);
  const std::string enqueued = ts.value("SELECT enqueued_at FROM outbox");
  ts.set_now(TempStore::start_ms + 1000);
  auto changes = ts->subscribe();
  struct Case {
    store::BankAccount account;
    std::string_view error;
  };
  for (const Case &c : {Case{{"97043", "0123"}, "invalid input: bank_bin has an invalid format"},
                        Case{{"97043x", ""}, "invalid input: bank_bin has an invalid format"},
                        Case{{"970436", ""}, "invalid input: bank_account has an invalid format"},
                        Case{{"970436", "0123-4567"}, "invalid input: bank_account has an invalid format"}}) {
    SCOPED_TRACE(c.error);
    auto done = store::set_bank_account(ts.store(), c.account);
    ASSERT_FALSE(done);
    EXPECT_EQ(message(done.error()), c.error);
  }
  EXPECT_EQ(stored(ts, settings_id, RecordKind::Settings), before);
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"), enqueued);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(store::bank_account(ts.store()).value(), (store::BankAccount{"970436", "0123456789"}));
}

}  // namespace
}  // namespace gornbrim
