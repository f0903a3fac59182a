#include <gtest/gtest.h>

#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace {

using namespace std::chrono;
using testing::put_records;
using testing::stored;
using testing::TempStore;

Hlc stamp_of(TempStore &ts, std::string_view field) {
  return stored(ts, settings_id, RecordKind::Settings).fields.at(std::string(field)).hlc;
}

TEST(StoreSettings, ReadsTheDefaultsUntilTheFirstEditCreatesTheRecord) {
  TempStore ts;
  EXPECT_EQ(ts->settings().value(), Settings{});
  EXPECT_EQ(ts.value("SELECT count(*) FROM records"), "0");

  auto receiver = ts->subscribe();
  auto dark = ts->update_settings(SettingsEdit{.theme = Theme::Dark});
  ASSERT_TRUE(dark);
  EXPECT_EQ(*dark, (Settings{.theme = Theme::Dark}));
  EXPECT_EQ(ts->settings().value(), *dark);
  Hlc first = ts->last_hlc().value();
  for (std::string_view field : {"theme", "week_start", "default_reminder_minutes"}) {
    EXPECT_EQ(stamp_of(ts, field), first) << field;
  }
  EXPECT_EQ(receiver.try_recv(), (Change{.settings = true}));
}

TEST(StoreSettings, StampsOnlyTheValuesThatChangeYetAlwaysWrites) {
  TempStore ts;
  ASSERT_TRUE(ts->update_settings(SettingsEdit{.theme = Theme::Light}));
  Hlc created = ts->last_hlc().value();

  auto sunday = ts->update_settings(SettingsEdit{.week_start = Sunday});
  ASSERT_TRUE(sunday);
  EXPECT_EQ(sunday->week_start, Sunday);
  EXPECT_EQ(sunday->theme, Theme::Light);
  Hlc moved = ts->last_hlc().value();
  EXPECT_EQ(stamp_of(ts, "week_start"), moved);
  EXPECT_EQ(stamp_of(ts, "theme"), created);
  EXPECT_EQ(stamp_of(ts, "default_reminder_minutes"), created);

  auto receiver = ts->subscribe();
  ASSERT_TRUE(ts.exec("DELETE FROM outbox") == 0);
  ASSERT_TRUE(ts->update_settings(SettingsEdit{.week_start = Sunday, .default_reminder_minutes = 540}));
  EXPECT_EQ(stamp_of(ts, "week_start"), moved);
  EXPECT_EQ(stamp_of(ts, "default_reminder_minutes"), created);
  EXPECT_EQ(ts->outbox_len(), 1u) << "an edit that changes nothing is still queued";
  EXPECT_EQ(receiver.try_recv(), (Change{.settings = true}));
}

TEST(StoreSettings, ChecksTheReminderMinutesAnEditGives) {
  TempStore ts;
  auto last = ts->update_settings(SettingsEdit{.default_reminder_minutes = 1439});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->default_reminder_minutes, 1439);
  Hlc before = ts->last_hlc().value();
  auto refused = ts->update_settings(SettingsEdit{.theme = Theme::Dark, .default_reminder_minutes = 1440});
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid input: default_reminder_minutes is out of range");
  EXPECT_EQ(ts->settings().value(), (Settings{.default_reminder_minutes = 1439}));
  EXPECT_EQ(ts->last_hlc().value(), before) << "nothing written";
}

TEST(StoreSettings, KeepsWhatAnotherDeviceStoredOutsideTheViewsRange) {
  // Another device's record: an unknown theme, minutes past the day, and a field this view
  // does not own.
  TempStore ts;
  Hlc theirs{.ms = 5, .counter = 0, .node = 9};
  Record record = Settings{}.to_record(theirs);
  record.set("theme", std::string("sepia"), theirs);
  record.set("default_reminder_minutes", std::int64_t{1440}, theirs);
  record.set("pinned_filters", std::string("[]"), theirs);
  put_records(ts, {record});
  EXPECT_EQ(ts->settings().value(), (Settings{.default_reminder_minutes = 1440}));

  // Minutes past the day block every edit that does not replace them, and nothing is written.
  Hlc before = ts->last_hlc().value();
  auto blocked = ts->update_settings(SettingsEdit{.week_start = Wednesday});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(message(blocked.error()), "invalid input: default_reminder_minutes is out of range");
  EXPECT_EQ(ts->last_hlc().value(), before);

  // An edit that gives a time in range goes through and leaves what the view does not own.
  auto edited = ts->update_settings(SettingsEdit{.week_start = Wednesday, .default_reminder_minutes = 600});
  ASSERT_TRUE(edited) << message(edited.error());
  EXPECT_EQ(*edited, (Settings{.week_start = Wednesday, .default_reminder_minutes = 600}));
  Record after = stored(ts, settings_id, RecordKind::Settings);
  EXPECT_EQ(after.get_text("theme").value(), "system") << "the unknown theme read as system, so it changed";
  EXPECT_EQ(after.fields.at("theme").hlc, ts->last_hlc().value());
  EXPECT_EQ(after.fields.at("pinned_filters"), (Stamped{theirs, std::string("[]")}));

  EXPECT_EQ(ts->update_settings(SettingsEdit{.default_reminder_minutes = 1440}).error().code,
            StoreError::Code::Invalid);
}

}  // namespace
}  // namespace gornbrim
