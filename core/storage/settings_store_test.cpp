/*
 * Runs the settings functions against a temporary store and checks what they leave behind: the
 * record's fields and stamps, the published change, the outbox and the errors. Most tests store a
 * first state, move the store's clock forward, make one call, and then compare the raw record with
 * expected stamps. The clock has to move between writes, since a field's stamp is the only sign of
 * which write last set it. Each test builds its own store, so no state passes from one to another.
 */
#include <gtest/gtest.h>

#include "core/storage/reminders.h"
#include "core/storage/settings_store.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace settings_store_test {

using Code = StoreError::Code;
using testing::put_records;
using testing::stored;
using testing::TempStore;

constexpr std::uint64_t t0 = TempStore::start_ms;

// Stamps are compared whole, so an expected one matches only if the store also stamped with
// counter 0 and node 0.
Hlc at(std::uint64_t ms) { return Hlc{.ms = ms, .counter = 0, .node = 0}; }

std::string settings_rows(TempStore &ts) { return ts.value("SELECT count(*) FROM records WHERE kind = 3"); }

// The raw record rather than the Settings view, because the view drops the stamps these tests
// compare.
Record settings_record(TempStore &ts) { return stored(ts, settings_id, RecordKind::Settings); }

TEST(Settings, ANewDatabaseReadsTheDefaultsAndHoldsNoRecord) {
  TempStore ts;
  // The defaults are spelled out instead of written as Settings{}, so a changed default fails
  // here. 540 minutes is 09:00.
  EXPECT_EQ(store::settings(ts.store()).value(),
            (Settings{.theme = Theme::System, .week_start = std::chrono::Monday, .default_reminder_minutes = 540}));
  EXPECT_EQ(store::pinned_filters(ts.store()).value(), "");
  // Runs after both reads, so it also shows that reading does not create the record.
  EXPECT_EQ(settings_rows(ts), "0");
}

TEST(UpdateSettings, TheFirstEditCreatesTheRecordWithEveryFieldStamped) {
  TempStore ts;
  auto changes = ts->subscribe();
  auto edited = store::update_settings(ts.store(), SettingsEdit{.theme = Theme::Dark});
  ASSERT_TRUE(edited) << message(edited.error());
  EXPECT_EQ(edited->theme, Theme::Dark);
  // The edit names the theme alone, yet the other two fields must be there too, with their
  // defaults and the same stamp.
  EXPECT_EQ(settings_record(ts), (Settings{.theme = Theme::Dark}.to_record(at(t0))));
  EXPECT_EQ(store::settings(ts.store()).value(), *edited);
  EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
  EXPECT_EQ(ts->outbox_len().value(), 1u);
}

TEST(UpdateSettings, ReStampsOnlyTheFieldsWhoseValueChanges) {
  struct Case {
    std::string_view what;
    SettingsEdit edit;
    bool theme, week_start, minutes;  // re-stamped
  };
  // Each edit meets a record holding Light, Monday and 540, all stamped t0. In the fourth row
  // Light and Monday equal what is stored, so only 600 gets the new stamp.
  const Case cases[] = {
      {"week start to Sunday", {.week_start = std::chrono::Sunday}, false, true, false},
      {"week start to Monday, as it is", {.week_start = std::chrono::Monday}, false, false, false},
      {"nothing", {}, false, false, false},
      {"all three, one of them new", {Theme::Light, std::chrono::Monday, 600}, false, false, true},
      {"minutes to 1439", {.default_reminder_minutes = 1439}, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempStore ts;
    ASSERT_TRUE(store::update_settings(ts.store(), SettingsEdit{.theme = Theme::Light}));
    ts.set_now(t0 + 1000);
    // Subscribed after the first write, so the change received below comes from the edit under
    // test.
    auto changes = ts->subscribe();
    auto enqueued = ts.value("SELECT enqueued_at FROM outbox");
    ASSERT_TRUE(store::update_settings(ts.store(), c.edit));
    Record record = settings_record(ts);
    auto stamp = [&](std::string_view field) { return record.fields.find(field)->second.hlc; };
    EXPECT_EQ(stamp("theme"), at(c.theme ? t0 + 1000 : t0));
    EXPECT_EQ(stamp("week_start"), at(c.week_start ? t0 + 1000 : t0));
    EXPECT_EQ(stamp("default_reminder_minutes"), at(c.minutes ? t0 + 1000 : t0));
    // Written and queued all the same.
    EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
    EXPECT_NE(ts.value("SELECT enqueued_at FROM outbox"), enqueued);
  }
}

TEST(UpdateSettings, RefusesAReminderTimePastTheDayAndLeavesTheRecord) {
  TempStore ts;
  ASSERT_TRUE(store::update_settings(ts.store(), SettingsEdit{.default_reminder_minutes = 1439}));
  Record before = settings_record(ts);
  Hlc clock = ts->last_hlc().value();
  ts.set_now(t0 + 1000);
  // The theme alone would be accepted. Paired with 1440, one past the last minute allowed, it must
  // be dropped as well, since the edit is applied whole or not at all.
  auto refused =
      store::update_settings(ts.store(), SettingsEdit{.theme = Theme::Dark, .default_reminder_minutes = 1440});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            StoreError::invalid(ValidationError{ValidationError::Code::OutOfRange, "default_reminder_minutes"}));
  EXPECT_EQ(message(refused.error()), "invalid input: default_reminder_minutes is out of range");
  EXPECT_EQ(settings_record(ts), before);
  // The range check returns before a stamp is taken, so the stored clock stays put even though the
  // time moved on by 1000 ms.
  EXPECT_EQ(ts->last_hlc().value(), clock);
}

// Another device may have stored a time this build refuses; edits that leave it alone go on,
// and it keeps its value and stamp.
TEST(UpdateSettings, AStoredTimePastTheDayDoesNotBlockOtherEdits) {
  TempStore ts;
  Record other = Settings{.default_reminder_minutes = 2000}.to_record(at(5));
  other.set("theme", std::string("sepia"), at(5));  // unknown here: reads as system
  // Puts the record in directly, without going through the range check of update_settings.
  put_records(ts, {other});
  ts.set_now(t0 + 1000);
  auto edited = store::update_settings(ts.store(), SettingsEdit{.week_start = std::chrono::Saturday});
  ASSERT_TRUE(edited) << message(edited.error());
  EXPECT_EQ(edited->default_reminder_minutes, 2000);
  Record record = settings_record(ts);
  // The view carries 2000 through unchanged, so the comparison with the stored value finds no
  // difference and at(5) stays.
  EXPECT_EQ(record.fields.find("default_reminder_minutes")->second, (Stamped{at(5), std::int64_t{2000}}));
  EXPECT_EQ(record.fields.find("week_start")->second, (Stamped{at(t0 + 1000), std::int64_t{6}}));
  // The theme the view read as system differs from what is stored, so it is written.
  EXPECT_EQ(record.fields.find("theme")->second, (Stamped{at(t0 + 1000), std::string("system")}));
  // Setting the time itself is still checked.
  EXPECT_EQ(store::update_settings(ts.store(), SettingsEdit{.default_reminder_minutes = 2000}).error().code,
            Code::Invalid);
  EXPECT_TRUE(store::update_settings(ts.store(), SettingsEdit{.default_reminder_minutes = 0}));
}

TEST(PinnedFilters, AreWrittenEveryTimeAndLeaveTheSettingsAlone) {
  TempStore ts;
  ASSERT_TRUE(store::update_settings(ts.store(), SettingsEdit{.theme = Theme::Dark, .default_reminder_minutes = 480}));
  Settings before = store::settings(ts.store()).value();
  auto changes = ts->subscribe();
  // The second round stores the same text again. Unlike update_settings, set_pinned_filters
  // compares nothing, so the stamp and the queue time move from t0 + 1000 to t0 + 2000.
  for (int round = 1; round <= 2; ++round) {
    ts.set_now(t0 + static_cast<std::uint64_t>(round) * 1000);
    ASSERT_TRUE(store::set_pinned_filters(ts.store(), R"([{"name":"Today"}])"));
    EXPECT_EQ(changes.try_recv(), (Change{.settings = true})) << round;
    EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"),
              std::to_string(t0 + static_cast<std::uint64_t>(round) * 1000));
    EXPECT_EQ(settings_record(ts).fields.find("pinned_filters")->second.hlc,
              at(t0 + static_cast<std::uint64_t>(round) * 1000));
  }
  EXPECT_EQ(store::pinned_filters(ts.store()).value(), R"([{"name":"Today"}])");
  EXPECT_EQ(store::settings(ts.store()).value(), before);

  // On a new database the record is made from the defaults; a value of another type reads as
  // no filters.
  TempStore fresh;
  ASSERT_TRUE(store::set_pinned_filters(fresh.store(), "[]"));
  EXPECT_EQ(store::settings(fresh.store()).value(), Settings{});
  // The three settings fields and pinned_filters.
  EXPECT_EQ(settings_record(fresh).fields.size(), 4u);
  Record odd = settings_record(fresh);
  odd.set("pinned_filters", std::int64_t{3}, at(t0 + 9000));
  put_records(fresh, {odd});
  EXPECT_EQ(store::pinned_filters(fresh.store()).value(), "");
}

TEST(Settings, AnUnreadableRecordFailsReadsAndEdits) {
  TempStore ts;
  Record bad = Settings{}.to_record(at(5));
  // A text where the view expects a number: the record still decodes, but reading it as Settings
  // fails.
  bad.set("week_start", std::string("Monday"), at(5));
  put_records(ts, {bad});
  const std::string_view error = "stored record is unreadable: field week_start has the wrong type";
  EXPECT_EQ(message(store::settings(ts.store()).error()), error);
  EXPECT_EQ(message(store::update_settings(ts.store(), SettingsEdit{.theme = Theme::Dark}).error()), error);
  // No task is stored here, so the error of both reminder reads comes from the settings record
  // alone.
  EXPECT_EQ(message(store::upcoming_reminders(ts.store(), Instant{}, 10).error()), error);
  EXPECT_EQ(message(store::stale_reminders(ts.store(), {}).error()), error);
  // The pinned filters do not need the view.
  EXPECT_EQ(store::pinned_filters(ts.store()).value(), "");

  // Now the bytes themselves do not decode. That fails before any field is looked up, so the
  // pinned filters, readable a moment ago, fail too, and so does writing them, which starts from
  // the stored record.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE kind = 3"), SQLITE_OK);
  for (auto code : {store::settings(ts.store()).error().code, store::pinned_filters(ts.store()).error().code,
                    store::set_pinned_filters(ts.store(), "[]").error().code}) {
    EXPECT_EQ(code, Code::BadEncoding);
  }
}

}  // namespace
}  // namespace gornbrim
