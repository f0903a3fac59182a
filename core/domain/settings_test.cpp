/*
 * Exercises both directions of the settings conversion, with one constant stamp for the written
 * fields. Values go in through to_record or a bare record filled with a single field, and come
 * back through from_record. The tests separate two kinds of bad input: a right type with an
 * unusable value falls back to the default, while a wrong type or record kind is an error whose
 * exact text is compared.
 */
#include "core/domain/settings.h"

#include <gtest/gtest.h>

namespace gornbrim {
namespace settings_test {

using std::chrono::Monday;
using std::chrono::Sunday;

constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};

TEST(Settings, FixedIdAndDefaults) {
  EXPECT_EQ(settings_id.fmt(), "5e77116e-5500-4000-8000-5e77116e5501");
  Record r = Settings{}.to_record(stamp);
  EXPECT_EQ(r.id, settings_id);
  EXPECT_EQ(r.kind, RecordKind::Settings);
  // Exactly three, because the record also holds fields of other modules, which this view must not
  // write.
  ASSERT_EQ(r.fields.size(), 3u);
  EXPECT_EQ(r.fields.at("theme").value, FieldValue{std::string("system")});
  EXPECT_EQ(r.fields.at("week_start").value, FieldValue{std::int64_t{1}});
  EXPECT_EQ(r.fields.at("default_reminder_minutes").value, FieldValue{std::int64_t{540}});
  EXPECT_EQ(Settings::from_record(r).value(), Settings{});
}

TEST(Settings, FromRecordReadsOutOfRangeValuesAsDefaults) {
  struct Case {
    std::string_view field;
    FieldValue value;
    Settings want;
  };
  // The numbers sit on both sides of each limit. 65'536 and -5 do not fit a uint16_t: a plain
  // narrowing would give 0 and 65'531, both of which pass for valid minutes. Weekday 0 must read
  // as Monday, the default, although std::chrono::weekday itself takes 0 as Sunday.
  for (const Case &c : std::initializer_list<Case>{
           {"theme", std::string("dark"), Settings{.theme = Theme::Dark}},
           {"theme", std::string("light"), Settings{.theme = Theme::Light}},
           {"theme", std::string("Dark"), Settings{}},
           {"theme", std::string("neon"), Settings{}},
           {"theme", Null{}, Settings{}},
           {"week_start", std::int64_t{7}, Settings{.week_start = Sunday}},
           {"week_start", std::int64_t{3}, Settings{.week_start = std::chrono::Wednesday}},
           {"week_start", std::int64_t{0}, Settings{}},
           {"week_start", std::int64_t{8}, Settings{}},
           {"default_reminder_minutes", std::int64_t{-5}, Settings{}},
           {"default_reminder_minutes", std::int64_t{65'536}, Settings{}},
           {"default_reminder_minutes", std::int64_t{65'535}, Settings{.default_reminder_minutes = 65'535}},
           {"default_reminder_minutes", std::int64_t{0}, Settings{.default_reminder_minutes = 0}},
           {"pinned_filters", std::string("[]"), Settings{}},
       }) {
    SCOPED_TRACE(c.field);
    // Only the field under test is set, so each case also shows that absent fields read as
    // defaults.
    Record r{.id = settings_id, .kind = RecordKind::Settings, .fields = {}};
    r.set(c.field, c.value, stamp);
    EXPECT_EQ(Settings::from_record(r).value(), c.want);
  }
}

TEST(Settings, FromRecordRefusesWrongVariantsAndKinds) {
  struct Case {
    std::string_view field;
    FieldValue value;
    std::string_view error;
  };
  // No conversion is tried: the text "1" is not parsed as a weekday and true does not count as 1
  // minute.
  for (const Case &c : std::initializer_list<Case>{
           {"theme", std::int64_t{1}, "field theme has the wrong type"},
           {"week_start", std::string("1"), "field week_start has the wrong type"},
           {"default_reminder_minutes", true, "field default_reminder_minutes has the wrong type"},
       }) {
    SCOPED_TRACE(c.field);
    Record r{.id = settings_id, .kind = RecordKind::Settings, .fields = {}};
    r.set(c.field, c.value, stamp);
    EXPECT_EQ(message(Settings::from_record(r).error()), c.error);
  }
  Record list{.id = settings_id, .kind = RecordKind::List, .fields = {}};
  EXPECT_EQ(message(Settings::from_record(list).error()), "record is a List, expected Settings");
  // The id is taken as it is.
  Record other{.id = RecordId{}, .kind = RecordKind::Settings, .fields = {}};
  EXPECT_EQ(Settings::from_record(other)->id, RecordId{});
}

TEST(Settings, ToRecordWritesSundayAsSeven) {
  // All three values differ from the defaults, so the round trip below cannot pass by falling back
  // to them.
  Settings s{.theme = Theme::Dark, .week_start = Sunday, .default_reminder_minutes = 480};
  Record r = s.to_record(stamp);
  EXPECT_EQ(r.fields.at("theme").value, FieldValue{std::string("dark")});
  EXPECT_EQ(r.fields.at("week_start").value, FieldValue{std::int64_t{7}});
  EXPECT_EQ(Settings::from_record(r).value(), s);
  EXPECT_NE(s.week_start, Monday);
}

}  // namespace
}  // namespace gornbrim
