/*
 * Checks the task's rules, its conversion to and from records, and its date arithmetic, mostly
 * through tables whose rows alter one small valid task. Validation and record reading are compared
 * by exact error text, which also pins the order of their checks. The in-place reader is held
 * against the record reader as its reference: it may give up, but it may not give a different
 * task. Round trips through to_record and from_record then show that no field is lost, and the
 * last tests cover deadlines and lantern days with worked dates.
 */
#include "core/domain/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "core/domain/codec.h"

namespace gornbrim {
namespace task_test {

// Puts `n` at both ends, so ids with different `n` differ. The 0x40 and 0x80 sit where a version 4
// UUID keeps its version and variant bits.
RecordId id_of(std::uint8_t n) {
  return RecordId{RecordId::Bytes{n, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n}};
}
// The result is dereferenced unchecked, here and in timed(), so the literal passed in must parse.
Date date(std::string_view text) { return *parse_date(text); }
Due timed(std::string_view when, std::string_view tz) { return DueDateTime{*parse_local(when), std::string(tz)}; }

// Shared by the records built here, so a test can check that each written field carries exactly
// this stamp.
constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 3, .node = 7};

// Valid as it stands, with no due. Rows about reminders or rules therefore have to set a due
// first, or they would stop at the missing-due error.
Task base() {
  return Task{.id = id_of(1), .list_id = id_of(2), .title = "Buy milk", .sort_key = SortKey::default_key()};
}

// Each row changes a valid task and names the error text it must get ("" = accepted).
TEST(Task, ValidateAcceptsAndRefusesAtTheBoundaries) {
  struct Case {
    std::string_view what;
    std::function<void(Task &)> change;
    std::string_view error;
  };
  // Two bytes but one character, so 500 of them make 1,000 bytes. The row using them shows that
  // the title limit counts characters.
  const std::string e_acute = "\xc3\xa9";
  std::string e500;
  for (int i = 0; i < 500; ++i) e500 += e_acute;
  // Limits come in pairs, the last accepted value and the first refused one. The long rule is 11 +
  // 490 = 501 characters; its odd form does not matter, because length is checked before format.
  // The title of 500 letters after a space shows that surrounding spaces count.
  const Case cases[] = {
      {"plain", [](Task &) {}, ""},
      {"title 500", [](Task &t) { t.title = std::string(500, 'a'); }, ""},
      {"title 500 two-byte", [&](Task &t) { t.title = e500; }, ""},
      {"title 501", [](Task &t) { t.title = std::string(501, 'a'); }, "title is longer than 500 characters"},
      {"title 500 and a space", [](Task &t) { t.title = " " + std::string(500, 'a'); },
       "title is longer than 500 characters"},
      {"title blank", [](Task &t) { t.title = "  "; }, "title must not be blank"},
      {"title empty", [](Task &t) { t.title = ""; }, "title must not be blank"},
      {"title tab", [](Task &t) { t.title = "a\tb"; }, "title contains control characters"},
      {"notes 10000", [](Task &t) { t.notes = std::string(10'000, 'n'); }, ""},
      {"notes 10001", [](Task &t) { t.notes = std::string(10'001, 'n'); }, "notes is longer than 10000 characters"},
      {"notes lines", [](Task &t) { t.notes = "one\n\ttwo\x01"; }, ""},
      {"parent self", [](Task &t) { t.parent_id = t.id; }, "a task cannot be its own parent"},
      {"parent other", [](Task &t) { t.parent_id = id_of(9); }, ""},
      {"priority 3", [](Task &t) { t.priority = 3; }, ""},
      {"priority 4", [](Task &t) { t.priority = 4; }, "priority is out of range"},
      {"estimate 0", [](Task &t) { t.estimate_min = 0; }, "estimate_min is out of range"},
      {"estimate 1", [](Task &t) { t.estimate_min = 1; }, ""},
      {"estimate 1440", [](Task &t) { t.estimate_min = 1440; }, ""},
      {"estimate 1441", [](Task &t) { t.estimate_min = 1441; }, "estimate_min is out of range"},
      {"zone known", [](Task &t) { t.due = timed("2026-05-01T09:00:00", "Asia/Ho_Chi_Minh"); }, ""},
      {"zone case", [](Task &t) { t.due = timed("2026-05-01T09:00:00", "asia/ho_chi_minh"); },
       "due has an unknown IANA timezone"},
      {"zone unknown", [](Task &t) { t.due = timed("2026-05-01T09:00:00", "Nowhere/City"); },
       "due has an unknown IANA timezone"},
      {"reminders without due", [](Task &t) { t.reminders = {0}; }, "reminders requires a due date"},
      {"ten reminders",
       [](Task &t) {
         // Ten different offsets, all within range, so the row sits exactly on the count limit.
         t.due = date("2026-05-01");
         t.reminders = {0, -1, -2, -3, -4, -5, -6, -7, -8, -9};
       },
       ""},
      {"eleven reminders",
       [](Task &t) {
         // Every offset is in range and none repeats, so only the count of eleven can cause the
         // refusal.
         t.due = date("2026-05-01");
         t.reminders = {0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
       },
       "reminders is out of range"},
      {"reminders 0 -60",
       [](Task &t) {
         t.due = date("2026-05-01"), t.reminders = {0, -60};
       },
       ""},
      {"reminders repeated",
       [](Task &t) {
         // Two offsets, both in range, so the checks on count and range pass and the duplicate
         // check is reached.
         t.due = date("2026-05-01"), t.reminders = {-60, -60};
       },
       "reminders contain duplicate offsets"},
      {"reminder after due", [](Task &t) { t.due = date("2026-05-01"), t.reminders = {5}; },
       "reminders is out of range"},
      {"reminder 366 days", [](Task &t) { t.due = date("2026-05-01"), t.reminders = {-527'040}; }, ""},
      {"reminder too early", [](Task &t) { t.due = date("2026-05-01"), t.reminders = {-527'041}; },
       "reminders is out of range"},
      {"rrule without due", [](Task &t) { t.rrule = "FREQ=DAILY"; }, "rrule requires a due date"},
      {"rrule weekly", [](Task &t) { t.due = date("2026-05-04"), t.rrule = "FREQ=WEEKLY;BYDAY=MO"; }, ""},
      {"rrule blank", [](Task &t) { t.due = date("2026-05-04"), t.rrule = " \t"; }, "rrule must not be blank"},
      {"rrule 501", [](Task &t) { t.due = date("2026-05-04"), t.rrule = "FREQ=DAILY;" + std::string(490, ';'); },
       "rrule is longer than 500 characters"},
      {"rrule with name", [](Task &t) { t.due = date("2026-05-04"), t.rrule = "RRULE:FREQ=DAILY"; },
       "rrule has an invalid format"},
      {"rrule interval 0", [](Task &t) { t.due = date("2026-05-04"), t.rrule = "FREQ=DAILY;INTERVAL=0"; },
       "rrule has an invalid format"},
      {"completed_until alone", [](Task &t) { t.completed_until = date("2026-05-04"); },
       "completed_until is only for recurring tasks"},
      {"completed_at recurring",
       [](Task &t) {
         // Due and rule must both be valid here, because completed_at is the last thing
         // validate_recurrence looks at.
         t.due = date("2026-05-04");
         t.rrule = "FREQ=DAILY";
         t.completed_at = 1;
       },
       "completed_at is only for non-recurring tasks"},
      {"completed_until recurring",
       [](Task &t) {
         // The same field is refused in the row without a rule; the rule is what makes it allowed.
         t.due = date("2026-05-04");
         t.rrule = "FREQ=DAILY";
         t.completed_until = date("2026-05-06");
       },
       ""},
      // The first broken rule in the fixed order wins.
      {"title before priority",
       [](Task &t) {
         // Both values break a rule; only the title's error may come back.
         t.title = "";
         t.priority = 9;
       },
       "title must not be blank"},
      {"zone before reminders",
       [](Task &t) {
         // The reminder lies one minute after the due and would be refused as well, but the zone
         // is looked at first.
         t.due = timed("2026-05-01T09:00:00", "Nowhere/City");
         t.reminders = {1};
       },
       "due has an unknown IANA timezone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh task for every row, so no change carries over to the next.
    Task t = base();
    c.change(t);
    auto got = t.validate();
    if (c.error.empty()) {
      // The message is built only when the expectation fails; calling error() on a success would
      // be undefined.
      EXPECT_TRUE(got.has_value()) << message(got.error());
    } else {
      // ASSERT rather than EXPECT, so the test stops before error() is read from a task that was
      // accepted.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(message(got.error()), c.error);
    }
  }
}

// Holds the thirteen fields that are always written, with nulls for those the plain task leaves
// unset.
Record task_record() { return base().to_record(stamp); }

TEST(Task, FromRecordReadsDefaultsAndRefusesWrongVariants) {
  struct Case {
    std::string_view what;
    std::function<void(Record &)> change;
    std::string_view error;  // "" = readable
  };
  // Most rows replace one field of a readable record. An erased list_id and a null one are
  // separate rows because they reach the reader differently, as no field and as an empty value,
  // yet must give the same error. The list row keeps all the task's fields, so only the kind can
  // refuse it.
  const Case cases[] = {
      {"written by to_record", [](Record &) {}, ""},
      {"a list", [](Record &r) { r.kind = RecordKind::List; }, "record is a List, expected Task"},
      {"no list_id", [](Record &r) { r.fields.erase("list_id"); }, "field list_id has the wrong type"},
      {"null list_id", [](Record &r) { r.set("list_id", Null{}, stamp); }, "field list_id has the wrong type"},
      {"text list_id", [](Record &r) { r.set("list_id", std::string("x"), stamp); },
       "field list_id has the wrong type"},
      {"sort_key ending in 0", [](Record &r) { r.set("sort_key", std::string("A0"), stamp); },
       "field sort_key has the wrong type"},
      {"sort_key int", [](Record &r) { r.set("sort_key", std::int64_t{1}, stamp); },
       "field sort_key has the wrong type"},
      {"priority 300", [](Record &r) { r.set("priority", std::int64_t{300}, stamp); },
       "field priority has the wrong type"},
      {"priority -1", [](Record &r) { r.set("priority", std::int64_t{-1}, stamp); },
       "field priority has the wrong type"},
      {"priority text", [](Record &r) { r.set("priority", std::string("1"), stamp); },
       "field priority has the wrong type"},
      {"title int", [](Record &r) { r.set("title", std::int64_t{1}, stamp); }, "field title has the wrong type"},
      {"due text", [](Record &r) { r.set("due", std::string("2026-01-01"), stamp); }, "field due has the wrong type"},
      {"deleted int", [](Record &r) { r.set("deleted", std::int64_t{0}, stamp); }, "field deleted has the wrong type"},
      {"evening text", [](Record &r) { r.set("evening", std::string("yes"), stamp); },
       "field evening has the wrong type"},
      // Checked in order: sort_key, then priority, then the rest.
      {"sort_key before priority",
       [](Record &r) {
         // Both fields are unreadable, so the error shows which one is read first.
         r.set("sort_key", std::string("-"), stamp);
         r.set("priority", std::int64_t{-1}, stamp);
       },
       "field sort_key has the wrong type"},
      {"priority before title",
       [](Record &r) {
         // Set in the opposite order to the reading, which shows that the reader's order decides
         // and not the order of the changes.
         r.set("title", std::int64_t{1}, stamp);
         r.set("priority", std::int64_t{999}, stamp);
       },
       "field priority has the wrong type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record r = task_record();
    c.change(r);
    auto got = Task::from_record(r);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << message(got.error());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(message(got.error()), c.error);
    }
  }
}

// The in-place reader must give the task the record reader gives, or nothing at all (the record
// reader then decides): on every kind of field, on refused values, and on bytes a stored
// document could hold that are not the codec's own form.
TEST(Task, FromWrittenGivesTheRecordReadersTaskOrNothing) {
  // Sets every field, with values at the edges of their types: a time and a day before 1970, the
  // largest 64-bit time, the earliest reminder, and text with multi-byte characters. It would fail
  // validate(), having both completed_at and a rule, which does not matter because neither reader
  // validates.
  Task full = base();
  full.notes = "hai dòng\nghi chú";
  full.parent_id = id_of(3);
  full.starred = true;
  full.priority = 3;
  full.due = timed("2026-03-01T09:30:00", "Asia/Ho_Chi_Minh");
  full.reminders = {-527'040, -15, 0};
  full.rrule = "FREQ=WEEKLY;BYDAY=MO";
  full.completed_at = -1;
  full.completed_until = date("2026-03-08");
  full.snoozed_until = std::numeric_limits<std::int64_t>::max();
  full.deleted = true;
  full.lantern_on = date("2026-03-02");
  full.lantern_days = {date("1969-12-31"), date("2026-03-03")};
  full.milestone = true;
  full.estimate_min = 1440;
  full.deadline = date("2026-03-05");
  full.evening = true;
  // The time is 2^48 - 1 = 281,474,976,710,655, and the other two parts are 65,535, so the stamps
  // are encoded with large numbers too.
  const Hlc big{.ms = (std::uint64_t{1} << 48) - 1, .counter = 0xFFFF, .node = 0xFFFF};

  struct Case {
    std::string_view what;
    std::function<Record()> make;
  };
  // The plain task with one field set to `value`.
  const auto with = [](std::string_view name, FieldValue value) {
    // Captures by copy, because the returned function runs after `with` has returned and its
    // parameters are gone.
    return [=] {
      Record r = task_record();
      r.set(name, value, stamp);
      return r;
    };
  };
  // Readable and unreadable records are mixed on purpose, since the two readers must agree on
  // refusals as well. The record with no fields at all is refused by both for want of a list_id.
  const Case cases[] = {
      {"every field", [&] { return full.to_record(big); }},
      {"only the list", [] { return Record{.id = id_of(1), .kind = RecordKind::Task, .fields = {}}; }},
      {"all-day due, nulls",
       [] {
         Task t = base();
         t.due = date("2026-01-01");
         return t.to_record(stamp);
       }},
      {"irregular values",
       [] {
         // Each of these is readable: 200 fits a byte, -5 becomes no estimate, and the days come
         // out sorted, without the repeat and without the number past the calendar.
         Record r = task_record();
         r.set("priority", std::int64_t{200}, stamp);
         r.set("estimate_min", std::int64_t{-5}, stamp);
         r.set("lantern_days", Offsets{3, 1, 3, std::numeric_limits<std::int32_t>::max()}, stamp);
         return r;
       }},
      {"a field tasks do not read",
       [] {
         // One name sorts before all the task's names and the other after them, so the lookup
         // misses at both ends of its table.
         Record r = task_record();
         r.set("aaa", std::string("kept"), stamp);
         r.set("zzz", Offsets{1}, stamp);
         return r;
       }},
      {"a list",
       [] {
         Record r = task_record();
         r.kind = RecordKind::List;
         return r;
       }},
      {"null list_id", with("list_id", Null{})},
      {"bad sort_key", with("sort_key", std::string("A0"))},
      {"priority 300", with("priority", std::int64_t{300})},
      {"due as text", with("due", std::string("2026-01-01"))},
      {"completed_at as a date", with("completed_at", date("2026-01-01"))},
  };
  // The check goes one way: a task from the fast reader must equal the slow reader's, but nothing
  // from the fast reader is accepted whatever the slow one says.
  const auto agree = [](std::span<const std::uint8_t> bytes) {
    auto fast = Task::from_written(bytes);
    auto record = codec::decode_record(bytes);
    // Bytes that do not decode are turned into an error of the same type, so both kinds of failure
    // count as no task. The error's text is not looked at.
    auto slow = record ? Task::from_record(*record) : std::unexpected(DecodeError::wrong_type(""));
    if (fast) {
      EXPECT_TRUE(slow.has_value());
      if (slow) {
        EXPECT_EQ(*fast, *slow);
      }
    }
    return slow.has_value();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Record record = c.make();
    auto bytes = codec::encode_record(record);
    ASSERT_TRUE(bytes.has_value());
    // The codec's own form of a readable task is always read in place.
    auto slow = Task::from_record(record);
    auto fast = Task::from_written(*bytes);
    // Stricter than `agree`: for bytes the codec wrote itself, giving up on a readable task is a
    // failure too.
    EXPECT_EQ(fast.has_value(), slow.has_value());
    if (fast && slow) {
      EXPECT_EQ(*fast, *slow);
    }
    // Only the fullest document goes on to the damaged forms, since it holds every kind of field.
    if (c.what != "every field") continue;
    // Every truncation and many one-byte changes: never a task the record reader would not give.
    for (std::size_t at = 0; at < bytes->size(); ++at) {
      // Lengths run from 0 to one less than the whole, so the empty input is tried and the intact
      // document is not.
      agree(std::span(*bytes).first(at));
      // The lowest bit makes a small change, such as a length or digit off by one; the highest
      // turns a byte into something quite different.
      for (std::uint8_t flip : {0x01, 0x80}) {
        // Copied for each flip, so every document tried differs from the written one in exactly
        // one byte.
        auto changed = *bytes;
        changed[at] ^= flip;
        agree(changed);
      }
    }
  }

  // Forms the record reader takes and the codec never writes go to the record reader.
  const std::vector<std::uint8_t> written = *codec::encode_record(task_record());
  // Offset of the text's first byte. The text must occur in the document; otherwise the result is
  // its size.
  const auto first = [&](std::string_view text) {
    const auto at = std::ranges::search(written, text).begin() - written.begin();
    return static_cast<std::size_t>(at);
  };
  std::vector<std::uint8_t> tagged = written;  // a tag before the title's text
  // The title is 8 bytes long, and CBOR keeps a length that short in the single head byte before
  // the text. Going back one therefore puts the tag in front of the head.
  tagged.insert(tagged.begin() + static_cast<std::ptrdiff_t>(first("Buy milk") - 1), 0xC0);
  std::vector<std::uint8_t> chunked = written;  // the title as one chunk of an indefinite text
  const std::size_t title = first("Buy milk") - 1;
  chunked.insert(chunked.begin() + static_cast<std::ptrdiff_t>(title), 0x7F);
  // The first insertion moved everything up by one: 0x7F is at `title`, the head at `title + 1`,
  // and the 8 bytes of text start at `title + 2`. The closing byte so goes at `title + 2 + 8`,
  // right after them.
  chunked.insert(chunked.begin() + static_cast<std::ptrdiff_t>(title + 2 + 8), 0xFF);
  std::vector<std::uint8_t> trailing = written;
  trailing.push_back(0x00);
  for (const auto &bytes : {tagged, chunked, trailing}) {
    // Giving nothing is required here, not just allowed, while the lines below show that the
    // record reader still gets the same title from these bytes.
    EXPECT_FALSE(Task::from_written(bytes).has_value());
    auto record = codec::decode_record(bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(Task::from_record(*record)->title, "Buy milk");
  }
}

TEST(Task, FromRecordToleratesTheThreeIrregularValues) {
  Record r{.id = id_of(1), .kind = RecordKind::Task, .fields = {}};
  // The one field a task cannot be read without; everything checked on `bare` is a default.
  r.set("list_id", id_of(2), stamp);
  auto bare = Task::from_record(r);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->sort_key.text(), "V");
  EXPECT_EQ(bare->title, "");
  EXPECT_EQ(bare->priority, 0);
  EXPECT_FALSE(bare->due.has_value());

  r.set("priority", std::int64_t{200}, stamp);  // readable, refused only by validate
  // Past the 65,535 that the field can hold, so it reads as no estimate and the task survives.
  r.set("estimate_min", std::int64_t{70'000}, stamp);
  // Day 1 is 1970-01-02 and day 3 is 1970-01-04; the repeated 3 and the number past the calendar
  // disappear.
  r.set("lantern_days", Offsets{3, 1, 3, std::numeric_limits<std::int32_t>::max()}, stamp);
  auto odd = Task::from_record(r);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->priority, 200);
  EXPECT_FALSE(odd->estimate_min.has_value());
  EXPECT_EQ(odd->lantern_days, (std::vector<Date>{date("1970-01-02"), date("1970-01-04")}));
  r.set("estimate_min", std::int64_t{-5}, stamp);
  EXPECT_FALSE(Task::from_record(r)->estimate_min.has_value());
  // The largest value that is kept, although validate() accepts no more than 1,440.
  r.set("estimate_min", std::int64_t{65'535}, stamp);
  EXPECT_EQ(Task::from_record(r)->estimate_min, 65'535);
}

TEST(Task, ToRecordWritesTheAlwaysFieldsAndOnlySetOptionalOnes) {
  auto created = Task::create(id_of(2), "Call mum", SortKey::default_key());
  ASSERT_TRUE(created.has_value());
  // Index 14 of the written id follows 8 digits, a dash, 4 digits and a dash, which is where a
  // UUID shows its version.
  EXPECT_EQ(created->id.fmt()[14], '4');
  Record fresh = created->to_record(stamp);
  std::vector<std::string> names;
  for (const auto &[name, field] : fresh.fields) {
    names.push_back(name);
    EXPECT_EQ(field.hlc, stamp);
  }
  // The whole list is compared, so an optional field written without being set would fail it, as
  // would a missing one. It holds only if the fields iterate in name order.
  EXPECT_EQ(names,
            (std::vector<std::string>{"completed_at", "completed_until", "deleted", "due", "list_id", "notes",
                                      "parent_id", "priority", "reminders", "rrule", "sort_key", "starred", "title"}));
  // An unset due is stored as an explicit null and not left out.
  EXPECT_EQ(fresh.fields.at("due").value, FieldValue{Null{}});

  Task full = base();
  full.notes = "n";
  full.parent_id = id_of(5);
  full.starred = true;
  full.priority = 2;
  full.due = timed("2026-05-01T09:30:00.5", "Europe/Berlin");
  full.reminders = {0, -30};
  full.rrule = "FREQ=DAILY";
  full.completed_until = date("2026-05-03");
  full.snoozed_until = 1'777'000'000'000;
  full.lantern_on = date("2026-05-02");
  full.lantern_days = {date("2026-05-04"), date("2026-05-09")};
  full.milestone = true;
  full.estimate_min = 45;
  full.deadline = date("2026-05-10");
  full.evening = true;
  Record written = full.to_record(stamp);
  // The 13 fields that are always written plus the 7 optional ones, all set above.
  EXPECT_EQ(written.fields.size(), 20u);
  EXPECT_EQ(written.fields.at("lantern_days").value, (FieldValue{Offsets{20'577, 20'582}}));
  EXPECT_EQ(Task::from_record(written).value(), full);
  // completed_at belongs to tasks without a rule, so the task is made non-recurring before the
  // second round trip, which covers the one field the first left unset.
  full.completed_until.reset();
  full.rrule.reset();
  full.completed_at = 5;
  EXPECT_EQ(Task::from_record(full.to_record(stamp)).value(), full);
}

TEST(Task, DeadlineForKeepsItsDistanceFromTheDue) {
  Task weekly = base();
  weekly.due = date("2024-05-06");
  weekly.rrule = "FREQ=WEEKLY";
  // No deadline yet, so there is none for the occurrence either.
  EXPECT_EQ(weekly.deadline_for(date("2024-05-13")), std::nullopt);
  weekly.deadline = date("2024-05-08");
  EXPECT_EQ(weekly.deadline_for(date("2024-05-13")), date("2024-05-15"));
  weekly.deadline = date("2024-05-01");
  // The deadline lies 5 days before the due, so it also falls 5 days before the occurrence: 13 - 5
  // = 8.
  EXPECT_EQ(weekly.deadline_for(date("2024-05-13")), date("2024-05-08"));
  weekly.due = timed("2024-05-06T23:30:00", "Pacific/Chatham");  // the due's own date counts
  EXPECT_EQ(weekly.deadline_for(date("2024-05-13")), date("2024-05-08"));
  // Back to 2 days after the due, so that the next line's result would pass the last day of the
  // calendar.
  weekly.deadline = date("2024-05-08");
  EXPECT_EQ(weekly.deadline_for(date("+32767-12-31")), std::nullopt);

  Task once = base();
  once.due = date("2024-05-06");
  once.deadline = date("2024-05-08");
  // Without a rule the occurrence plays no part, however far it is from the due.
  EXPECT_EQ(once.deadline_for(date("2030-01-01")), date("2024-05-08"));
}

TEST(Task, LanternDays) {
  Task t = base();
  t.lantern_on = date("2026-05-02");
  // Out of order and repeating lantern_on: a task built in memory need not have the tidy list that
  // reading gives, and all_lantern_days must pass it on unchanged.
  t.lantern_days = {date("2026-05-04"), date("2026-05-02")};
  EXPECT_TRUE(t.is_lantern_on(date("2026-05-02")));
  EXPECT_TRUE(t.is_lantern_on(date("2026-05-04")));
  EXPECT_FALSE(t.is_lantern_on(date("2026-05-03")));
  EXPECT_EQ(t.all_lantern_days(), (std::vector<Date>{date("2026-05-02"), date("2026-05-04"), date("2026-05-02")}));
  // Encoding keeps the given order, whereas decoding sorts.
  EXPECT_EQ(task::encode_days({date("1970-01-02"), date("1969-12-31"), date("1970-01-01")}),
            (std::vector<std::int32_t>{1, -1, 0}));
  EXPECT_EQ(task::decode_days({3, 1, 3}), (std::vector<Date>{date("1970-01-02"), date("1970-01-04")}));
  // The smallest 32-bit number lies far before the calendar's first day and is dropped, while -1
  // is an ordinary day before 1970.
  EXPECT_EQ(task::decode_days({std::numeric_limits<std::int32_t>::min(), -1}), (std::vector<Date>{date("1969-12-31")}));
}

}  // namespace task_test
}  // namespace gornbrim
