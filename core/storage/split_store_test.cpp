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

}  // namespace
}  // namespace gornbrim
