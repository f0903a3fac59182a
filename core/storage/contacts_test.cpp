/*
 * Exercises saving, deleting and listing contacts against a temporary store and compares the
 * results with the raw records underneath. A typical test writes through the store's functions,
 * then reads back both the public listing and the stored record, so value, stamp and order are
 * checked together. Where a state cannot come from a plain save, such as a field from another
 * device or a damaged row, the test overwrites the row's data directly. The clock is moved forward
 * by hand between writes, since which value wins in a merge depends on the stamps.
 */
#include "core/storage/contacts.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/internal/rows.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/unchanged_fixture.h"
#include "tests/support/python.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;

// Leaves device and key unset. The same `n` gives the same id, so a later call with that number
// addresses the record saved before.
Contact contact_named(std::uint8_t n, std::string name) { return Contact{.id = test_id(n), .name = std::move(name)}; }

// A failed ASSERT here ends only this helper; the calling test goes on. The error is read only on
// failure, because gtest evaluates the streamed message only then.
void save_contacts(TempStore &ts, const std::vector<Contact> &contacts) {
  for (const Contact &contact : contacts) {
    auto saved = store::save_contact(ts.store(), contact);
    ASSERT_TRUE(saved) << message(saved.error());
  }
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed listing
// is recorded and then treated as empty, so the caller's comparison still runs.
std::vector<std::string> listed_names(TempStore &ts) {
  auto contacts = store::contacts(ts.store());
  EXPECT_TRUE(contacts) << message(contacts.error());
  std::vector<std::string> out;
  for (const Contact &contact : contacts.value_or(std::vector<Contact>{})) out.push_back(contact.name);
  return out;
}

TEST(Contacts, ListsLiveContactsByTheirLowerCasedNamesAsBytes) {
  TempStore ts;
  EXPECT_EQ(listed_names(ts), std::vector<std::string>{});
  // The ids follow neither the expected order nor its reverse, so a listing sorted by id would be
  // caught. The keys compared are alice, bob, zoe and émile.
  save_contacts(
      ts, {contact_named(1, "zoe"), contact_named(2, "Émile"), contact_named(3, "alice"), contact_named(4, "Bob")});
  // é lower-cased begins with the byte C3, above every ASCII letter.
  EXPECT_EQ(listed_names(ts), (std::vector<std::string>{"alice", "Bob", "zoe", "Émile"}));

  // Equal keys keep the order in which the listing's own query returns them (saved in the order
  // that is not their ids' order).
  save_contacts(ts, {contact_named(6, "Anna"), contact_named(5, "anna")});
  // Reads the rows without sorting them, to learn which of the two equal names comes first instead
  // of assuming it.
  auto query_order = ts->read([](Connection &conn) {
    return store::query_rows<std::string>(conn, "SELECT data FROM records WHERE kind = 6", {},
                                          [](const sql::Statement &row) -> std::expected<std::string, StoreError> {
                                            auto record = store::read_record(row, 0);
                                            if (!record) return std::unexpected(record.error());
                                            return Contact::from_record(*record)->name;
                                          });
  });
  ASSERT_TRUE(query_order);
  // Six names come back; dropping the other four leaves the pair in row order.
  std::erase_if(*query_order, [](const std::string &name) { return name != "anna" && name != "Anna"; });
  const std::vector<std::string> names = listed_names(ts);
  // Must stop the test on a mismatch, as the lines below index into the list.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], "alice");
  // Both names have the key "anna", which falls between "alice" and "bob", so they take places 1
  // and 2.
  EXPECT_EQ((std::vector{names[1], names[2]}), *query_order);
}

// The oracle: Python's str.lower and byte order (testdata/sort_contact_names.py, run now).
TEST(Contacts, OrderAgreesWithPythonsLowerCaseAndByteOrder) {
  // The last three need more than ASCII lower-casing: a capital sigma at the end of a word becomes
  // ς, İ becomes an i followed by a combining dot, and ǅ is a title-case letter with its own
  // lower-case form.
  const std::vector<std::string> names = {"zoe", "Émile", "alice", "Bob", "ΟΔΟΣ", "İstanbul", "ǅemal"};
  std::optional<std::string> oracle = python_output("core/storage/testdata/sort_contact_names.py", names);
  ASSERT_TRUE(oracle) << "the oracle script failed";
  std::vector<std::string> expected;
  std::istringstream lines(*oracle);
  // The script's output is read as one name per line, so a name holding a line break could not be
  // used in this test.
  for (std::string line; std::getline(lines, line);) expected.push_back(line);

  TempStore ts;
  for (std::size_t i = 0; i < names.size(); ++i)
    save_contacts(ts, {contact_named(static_cast<std::uint8_t>(10 + i), names[i])});
  EXPECT_EQ(listed_names(ts), expected);
}

TEST(SaveContact, MergesAllFourFieldsAndDeleteLeavesATombstoneThatASaveRevives) {
  TempStore ts;
  // Subscribed before the first write, so each write below can be matched with the one change it
  // announces.
  auto changes = ts->subscribe();
  const Contact lan{.id = test_id(1), .name = " Lan", .device = "", .key = ""};
  save_contacts(ts, {lan});
  EXPECT_EQ(changes.try_recv(), (Change{.contacts = true}));
  EXPECT_EQ(store::contacts(ts.store()).value(), std::vector{lan}) << "stored with its leading space";
  // Read straight after the save, before another write moves it on: this is the stamp all of the
  // contact's fields must carry, the empty device and key included.
  const Hlc first = ts->last_hlc().value();
  EXPECT_EQ(stored(ts, lan.id, RecordKind::Contact), lan.to_record(first));

  ts.set_now(TempStore::start_ms + 1'000);
  ASSERT_TRUE(store::delete_contact(ts.store(), lan.id));
  EXPECT_EQ(changes.try_recv(), (Change{.contacts = true}));
  EXPECT_EQ(listed_names(ts), std::vector<std::string>{});
  // The expected tombstone is the saved record plus the mark: name, device and key keep the first
  // stamp, and only "deleted" carries the delete's.
  Record tombstone = lan.to_record(first);
  tombstone.set("deleted", true, ts->last_hlc().value());
  EXPECT_EQ(stored(ts, lan.id, RecordKind::Contact), tombstone) << "only the mark is written";
  ts.set_now(TempStore::start_ms + 2'000);
  ASSERT_TRUE(store::delete_contact(ts.store(), lan.id)) << "a deleted contact is deleted again";
  EXPECT_EQ(changes.try_recv(), (Change{.contacts = true}));
  EXPECT_EQ(stamp_of(ts, lan.id, RecordKind::Contact, "deleted"), ts->last_hlc().value());

  // A field another device wrote survives a save; one it stamped later keeps its value.
  Record synced = stored(ts, lan.id, RecordKind::Contact);
  synced.set("avatar", std::string("fox"), Hlc{.ms = 5});
  // Stamped 60 s after the start while the save below happens at 3 s, so this value must win over
  // "ffff".
  synced.set("key", std::string("ab01"), Hlc{.ms = TempStore::start_ms + 60'000, .counter = 0, .node = 9});
  overwrite_data(ts, synced);
  const Contact connected{.id = lan.id, .name = "Lan", .device = "device-7", .key = "ffff"};
  ts.set_now(TempStore::start_ms + 3'000);
  save_contacts(ts, {connected});
  // Name and device come from the save, the key from the later stamp already stored.
  const Contact expected{.id = lan.id, .name = "Lan", .device = "device-7", .key = "ab01"};
  EXPECT_EQ(store::contacts(ts.store()).value(), std::vector{expected});
  const Record merged = stored(ts, lan.id, RecordKind::Contact);
  EXPECT_EQ(merged.fields.at("avatar").value, FieldValue(std::string("fox")));
  // A revived contact keeps the "deleted" field, now false under the save's stamp, rather than
  // losing it.
  EXPECT_EQ(merged.fields.at("deleted"), (Stamped{ts->last_hlc().value(), false}));
}

TEST(Contacts, LeavesOutARecordThatDoesNotReadButFailsOnBytesThatDoNotDecode) {
  TempStore ts;
  save_contacts(ts, {contact_named(1, "Lan"), contact_named(2, "Minh"), contact_named(3, "Hoa")});
  Record numbered = contact_named(2, "Minh").to_record(Hlc{.ms = 1});
  // A number where text belongs: the record still decodes, but it does not read as a contact.
  numbered.set("name", std::int64_t{7}, Hlc{.ms = 1});
  overwrite_data(ts, numbered);
  Record without_device = contact_named(3, "Hoa").to_record(Hlc{.ms = 1});
  // A missing device, unlike a name of the wrong type, does not drop the contact; it reads back as
  // one whose device was never set.
  without_device.fields.erase("device");
  overwrite_data(ts, without_device);
  EXPECT_EQ(store::contacts(ts.store()).value(), (std::vector{contact_named(3, "Hoa"), contact_named(1, "Lan")}));

  // Damages the record that was merely skipped above. Now the whole listing fails, Lan and Hoa
  // included.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + sql_blob(test_id(2))), SQLITE_OK);
  EXPECT_EQ(outcome(store::contacts(ts.store())), "stored record has an unreadable encoding");
}

TEST(ContactWrites, ARefusedOrFailedWriteLeavesEverythingAsItWas) {
  TempStore ts;
  const RecordId list = new_list(ts, "Home");
  const RecordId task = new_task(ts, list, "Buy rice");
  save_contacts(ts, {contact_named(1, "Lan")});
  std::string hundred;
  // The letter takes several bytes, so a limit counted in bytes would refuse this name well before
  // its hundredth letter.
  for (int i = 0; i < 100; ++i) hundred += "ệ";
  // The first flag is true for just the two writes that must end in the injected fault. A leading
  // space counts towards the limit: 1 + 100 makes 101. Deleting an id that was never saved is "not
  // found", while deleting a tombstone again succeeds, as the test above shows.
  const FailingWrite writes[] = {
      {"101 letters", false, [&](Store &s) { return outcome(store::save_contact(s, contact_named(2, hundred + "ệ"))); },
       "invalid input: name is longer than 100 characters", true},
      {"a leading space and 100 letters", false,
       [&](Store &s) { return outcome(store::save_contact(s, contact_named(2, " " + hundred))); },
       "invalid input: name is longer than 100 characters", true},
      {"spaces only", false, [&](Store &s) { return outcome(store::save_contact(s, contact_named(2, "  "))); },
       "invalid input: name must not be blank", true},
      {"a next-line character", false,
       [&](Store &s) { return outcome(store::save_contact(s, contact_named(2, "Lan\u0085"))); },
       "invalid input: name contains control characters", true},
      {"a save under a task's id", false,
       [&](Store &s) { return outcome(store::save_contact(s, Contact{.id = task, .name = "Lan"})); }, "not found"},
      {"a failing save", true, [&](Store &s) { return outcome(store::save_contact(s, contact_named(2, "Minh"))); },
       "injected fault"},
      {"a delete of an id never saved", false, [&](Store &s) { return outcome(store::delete_contact(s, test_id(2))); },
       "not found"},
      {"a delete of a task's id", false, [&](Store &s) { return outcome(store::delete_contact(s, task)); },
       "not found"},
      {"a failing delete", true, [&](Store &s) { return outcome(store::delete_contact(s, test_id(1))); },
       "injected fault"},
  };
  expect_nothing_written(ts, writes);
  // The task's id was used for both a save and a delete of a contact, so its title shows that
  // neither touched it.
  EXPECT_EQ(store::task(ts.store(), task)->title, "Buy rice");

  // 100 letters of two bytes and more each are within the limit.
  TempStore fresh;
  save_contacts(fresh, {contact_named(2, hundred)});
  EXPECT_EQ(listed_names(fresh), std::vector{hundred});
}

}  // namespace
}  // namespace gornbrim
