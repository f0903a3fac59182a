/*
 * Pins the wire format of the bridge's records and enumerations from two sides. Templates walk the
 * type lists AllRecords and AllEnums and check that encoding and decoding agree, also on damaged
 * input. Tables of hand-written hex then fix the actual bytes, which a round trip alone cannot do:
 * an encoder and decoder changed in the same way would still agree with each other.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "bridge_core/dto.h"
#include "bridge_core/dto_samples.h"
#include "core/bridge/wire.h"
#include "tests/support/hex.h"

namespace gornbrim::bridge {
namespace {

using samples::sample;
using testing::from_hex;
using testing::to_hex;

template <class T>
Bytes encode(const T &value) {
  ReplyWriter w;
  wire_encode(w, value);
  return {w.bytes().begin(), w.bytes().end()};
}

// Goes through decode_arguments with the full size as the stated length, so the check that all
// bytes were used runs as well as the record's own decoder.
template <class T>
std::expected<T, WireError> decode(std::span<const std::uint8_t> bytes) {
  return decode_arguments(bytes, bytes.size(), [](ArgReader &r) { return wire_decode<T>(r); });
}

// Every record decodes back to what was encoded; every shorter prefix fails as an end of data
// (nothing is made up for missing bytes); one byte more fails the end check.
template <class T>
void check_round_trip(std::string_view name) {
  // Each seed asks for another sample of the record, and the trace names type and seed when a
  // check fails.
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << name << " seed " << seed);
    Bytes bytes = encode(sample<T>(seed));
    // WireMin must be a true lower bound: no sample may encode to fewer bytes than it promises.
    EXPECT_GE(bytes.size(), WireMin<T>::value);
    auto back = decode<T>(bytes);
    ASSERT_TRUE(back) << message(back.error());
    EXPECT_TRUE(*back == sample<T>(seed));
    // Encoding again catches a difference that the record's own == might not look at.
    EXPECT_EQ(encode(*back), bytes);

    // Starts with the empty buffer and stops one byte short of the full one.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      auto part = decode<T>(std::span(bytes).first(cut));
      ASSERT_FALSE(part) << "decoded from " << cut << " of " << bytes.size() << " bytes";
      EXPECT_EQ(part.error().kind, WireError::Kind::EndOfData);
    }
    Bytes longer = bytes;
    longer.push_back(0);
    auto extra = decode<T>(longer);
    ASSERT_FALSE(extra);
    // The error carries the length given, then the length used: a 7-byte record with one byte
    // added reports 8 and 7.
    EXPECT_EQ(extra.error(), (WireError{WireError::Kind::UsedLength, static_cast<std::int64_t>(longer.size()),
                                        static_cast<std::int64_t>(bytes.size())}));
  }
}

// The pointer only carries the type list and is never dereferenced, so callers pass null. A failed
// ASSERT leaves just the one check_round_trip call, and the next type is still checked.
template <class... T>
void check_all(std::tuple<T...> *) {
  (check_round_trip<T>(typeid(T).name()), ...);
}

TEST(Records, EveryRecordRoundTripsAndRefusesShortAndLongBuffers) {
  check_all(static_cast<samples::AllRecords *>(nullptr));
}

// Finds the number of cases by itself: it counts up from 0 until an index is refused. With three
// cases, 0 to 2 decode and 3 must fail as InvalidVariant carrying 3. This relies on the cases
// being numbered without gaps.
template <class E>
void check_enum_cases() {
  for (int index = 0;; ++index) {
    SCOPED_TRACE(::testing::Message() << typeid(E).name() << " " << index);
    Bytes bytes = encode(index);
    auto value = decode<E>(bytes);
    if (!value) {
      // Index 0 must have decoded, so an enumeration that refuses everything does not pass.
      EXPECT_GT(index, 0);
      EXPECT_EQ(value.error().kind, WireError::Kind::InvalidVariant);
      EXPECT_EQ(value.error().a, index);
      // A negative index must be refused too, and reported with its sign.
      EXPECT_EQ(decode<E>(encode(-1)).error().a, -1);
      return;
    }
    EXPECT_EQ(static_cast<int>(*value), index);
    EXPECT_FALSE(name(*value).empty());
    EXPECT_EQ(encode(*value), bytes);
  }
}

template <class... E>
void check_enums(std::tuple<E...> *) {
  (check_enum_cases<E>(), ...);
}

TEST(Records, EveryEnumerationTakesItsCasesAndRefusesTheNextIndex) {
  check_enums(static_cast<samples::AllEnums *>(nullptr));
  // Names are compared by spelling here, since the loop above only asks that they are not empty.
  EXPECT_EQ(name(WorldDenyDto::NeedLight), "NeedLight");
  EXPECT_EQ(name(SnoozeChoice::nextWeek), "nextWeek");
}

TEST(Records, SharedRecordsHaveTheDocumentedBytes) {
  // One field is set in each of these edits, so its place among the absent flags shows in the
  // bytes.
  TaskEditDto star_only;
  star_only.starred = true;
  ListEditDto name_only;
  name_only.name = "Home";
  TaskEditDto title_only;
  title_only.title = "abc";
  ChangeDto tasks_only{};
  tasks_only.tasks = true;

  struct Case {
    std::string_view what;
    Bytes bytes;
    std::string_view hex;
  };
  // Numbers are little-endian: 540 minutes is 0x021C, written 1C 02, and 513 is 0x0201, written 01
  // 02 00 00. An optional starts with a flag byte, and a string with a four-byte length, so the
  // title "abc" is 01, 03 00 00 00, 61 62 63.
  const std::vector<Case> cases = {
      {"TaskEditDto starring a task", encode(star_only), "00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"TaskEditDto with a title", encode(title_only),
       "01 03 00 00 00 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"ListEditDto with a name", encode(name_only), "01 04 00 00 00 48 6F 6D 65 00 00"},
      {"PositionDto at the end", encode(PositionDto{PositionKind::end, std::nullopt}), "01 00 00 00 00"},
      {"ChangeDto of tasks", encode(tasks_only), "00 01 00 00 00 00"},
      {"SettingsDto dark, Monday, 09:00", encode(SettingsDto{ThemeDto::dark, 1, 540}), "02 00 00 00 01 1C 02"},
      {"HabitReminderTimeDto 07:30", encode(HabitReminderTimeDto{"", 450}), "00 00 00 00 C2 01"},
      {"default SettingsEditDto", encode(SettingsEditDto{}), "00 00 00"},
      {"ImportResultDto", encode(ImportResultDto{2, 513, true}), "02 00 00 00 01 02 00 00 01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_hex(c.bytes), c.hex);
  }
}

TEST(Records, AccountAndPairingRecordsHaveTheDocumentedBytes) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    std::string_view hex;
  };
  // An absent optional is a single 00, while a present one is 01 and its value: 258 is 0x0102,
  // hence 01 and then 02 01 with six zero bytes. The two platform enumerations number macos
  // differently, 3 in DeviceDto and 2 in PlatformDto, so they cannot stand in for each other.
  const std::vector<Case> cases = {
      {"AccountStatusDto signed in without a server address", encode(AccountStatusDto{true, "a@b", std::nullopt, 5}),
       "01 01 03 00 00 00 61 40 62 00 05 00 00 00"},
      {"AccountStatusDto signed out", encode(AccountStatusDto{false, std::nullopt, std::nullopt, 0xFFFFFFFF}),
       "00 00 00 FF FF FF FF"},
      {"DeviceDto of this macOS device, unnamed",
       encode(DeviceDto{"d", std::nullopt, DevicePlatformDto::macos, 258, true}),
       "01 00 00 00 64 00 03 00 00 00 01 02 01 00 00 00 00 00 00 01"},
      {"DeviceDto named, never synced", encode(DeviceDto{"d", "n", DevicePlatformDto::other, std::nullopt, false}),
       "01 00 00 00 64 01 01 00 00 00 6E 04 00 00 00 00 00"},
      {"PreparedRegisterDto", encode(PreparedRegisterDto{"{}", SecretText("k")}), "02 00 00 00 7B 7D 01 00 00 00 6B"},
      {"PairQrDto", encode(PairQrDto{"q", "s"}), "01 00 00 00 71 01 00 00 00 73"},
      {"PairProgressDto with a code", encode(PairProgressDto{4, "123456", std::nullopt}),
       "04 00 00 00 00 00 00 00 01 06 00 00 00 31 32 33 34 35 36 00"},
      {"PairProgressDto of an empty poll", encode(PairProgressDto{0, std::nullopt, std::nullopt}),
       "00 00 00 00 00 00 00 00 00 00"},
      {"PairScanDto", encode(PairScanDto{"s", "h", "c", "n"}),
       "01 00 00 00 73 01 00 00 00 68 01 00 00 00 63 01 00 00 00 6E"},
      {"PairApprovalDto", encode(PairApprovalDto{"a", "k"}), "01 00 00 00 61 01 00 00 00 6B"},
      {"SyncCallDto pulling after 300", encode(SyncCallDto{1, SyncCallKind::pull, "", 300}),
       "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 2C 01 00 00 00 00 00 00"},
      {"SyncCallDto done", encode(SyncCallDto{0, SyncCallKind::done, "{}", 0}),
       "00 00 00 00 00 00 00 00 02 00 00 00 02 00 00 00 7B 7D 00 00 00 00 00 00 00 00"},
      {"PlatformDto macos", encode(PlatformDto::macos), "02 00 00 00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_hex(c.bytes), c.hex);
  }
}

TEST(Records, ATaskWithoutOptionalPartsHasTenAbsentFlagsAndAnEmptyReminderList) {
  // The braces zero the plain fields, which the expected bytes depend on.
  TaskDto task{};
  task.id = "a";
  task.listId = "b";
  task.title = "c";
  task.priority = 3;
  std::string want =
      "01 00 00 00 61 "           // id
      "01 00 00 00 62 "           // listId
      "00 "                       // parentId
      "01 00 00 00 63 "           // title
      "00 00 00 00 "              // notes
      "00 03 "                    // starred, priority
      "00 "                       // due
      "00 00 00 00 "              // reminders
      "00 00 00 00 00 00 "        // rrule, done, completedAt, completedUntil, nextDate, dueAt
      "00 00 00 00 00 00 00 00 "  // subtaskCount, subtasksDone
      "00 00 00 00 00";           // lanternOn, milestone, estimateMin, deadline, evening
  // The expected text passes through from_hex and to_hex, so its spacing need not match what
  // to_hex writes.
  EXPECT_EQ(to_hex(encode(task)), to_hex(from_hex(want)));
}

}  // namespace
}  // namespace gornbrim::bridge
