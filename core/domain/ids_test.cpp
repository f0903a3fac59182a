/*
 * Fixes the byte form and ordering of clock stamps, the stepping and drift rules of HlcClock, and
 * the text, random and ordering rules of RecordId, ending with the names and numbers of record
 * kinds. Limits are tested on both sides where they matter: the 48-bit millisecond, the full
 * counter and the allowed drift. Clock tests pass the wall time in by hand, so they don't depend
 * on the machine's time.
 */
#include "core/domain/ids.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace gornbrim {
namespace {

constexpr std::uint64_t max_ms = Hlc::max_ms;
constexpr std::uint16_t max_counter = std::numeric_limits<std::uint16_t>::max();

TEST(Hlc, TenByteFormIsBigEndianMsCounterNode) {
  // 1'250'999'896'491 is 0x0123456789AB, so each of the six time bytes differs and a swapped pair
  // would show.
  Hlc h{1'250'999'896'491, 1, 2};
  Hlc::Bytes expected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0x00, 0x01, 0x00, 0x02};
  EXPECT_EQ(h.to_bytes(), expected);
  EXPECT_EQ(Hlc::from_bytes(expected), h);

  Hlc top{max_ms, max_counter, 0xFFFF};
  EXPECT_EQ(Hlc::from_bytes(top.to_bytes()), top);
  // Only the low 48 bits of ms are written.
  EXPECT_EQ(Hlc::from_bytes(Hlc{(std::uint64_t{1} << 48) | 5, 0, 0}.to_bytes()).ms, 5u);
}

TEST(Hlc, OrdersByMsThenCounterThenNode) {
  // Each pair makes the later fields equal or larger on the smaller side, so a comparison in the
  // wrong field order fails.
  EXPECT_LT((Hlc{1, 9, 9}), (Hlc{2, 0, 0}));
  EXPECT_LT((Hlc{1, 1, 9}), (Hlc{1, 2, 0}));
  EXPECT_LT((Hlc{1, 1, 3}), (Hlc{1, 1, 7}));
  EXPECT_EQ((Hlc{1, 1, 3}), (Hlc{1, 1, 3}));
}

TEST(Hlc, SuccessorStepsCounterThenMillisecondAndRefusesAtTheTop) {
  // The result carries the node passed in, 9, and not the 1 of the previous stamp.
  EXPECT_EQ(Hlc::successor({10, 4, 1}, 9), (Hlc{10, 5, 9}));
  EXPECT_EQ(Hlc::successor({10, max_counter, 1}, 9), (Hlc{11, 0, 9}));
  EXPECT_EQ(Hlc::successor({max_ms, 7, 1}, 9), (Hlc{max_ms, 8, 9}));
  // A capped millisecond would give a stamp below the input: refused instead.
  EXPECT_EQ(Hlc::successor({max_ms, max_counter, 1}, 9), std::unexpected(HlcError::WallTimeTooLarge));
  // Adding 1 to this ms would wrap to 0, far below the input.
  EXPECT_EQ(Hlc::successor({std::numeric_limits<std::uint64_t>::max(), max_counter, 1}, 9),
            std::unexpected(HlcError::WallTimeTooLarge));
}

TEST(HlcClock, NowNeverGoesBackwardsAndCarriesItsOwnNode) {
  struct Case {
    const char *what;
    Hlc last;
    std::uint64_t wall;
    std::expected<Hlc, HlcError> want;
  };
  // A wall time that is equal or behind steps the counter from the last stamp; only one strictly
  // ahead resets it to 0. At the top of the range the outcome depends on the counter: with room it
  // still steps, when full it is refused. A last stamp already past 48 bits is refused even though
  // its counter is free.
  const Case cases[] = {
      {"wall ahead", {100, 5, 3}, 200, Hlc{200, 0, 1}},
      {"wall equal", {100, 5, 3}, 100, Hlc{100, 6, 1}},
      {"wall set back", {100, 5, 3}, 50, Hlc{100, 6, 1}},
      {"counter full", {100, max_counter, 3}, 100, Hlc{101, 0, 1}},
      {"wall at the top", {100, 0, 3}, max_ms, Hlc{max_ms, 0, 1}},
      {"wall past 48 bits", {100, 0, 3}, max_ms + 1, std::unexpected(HlcError::WallTimeTooLarge)},
      {"last at the top, counter free", {max_ms, 1, 3}, 5, Hlc{max_ms, 2, 1}},
      {"last at the top, counter full", {max_ms, max_counter, 3}, 5, std::unexpected(HlcError::WallTimeTooLarge)},
      {"last past 48 bits", {max_ms + 1, 0, 3}, 5, std::unexpected(HlcError::WallTimeTooLarge)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HlcClock clock(c.last, HlcClock::default_max_drift_ms, 1);
    auto got = clock.now(c.wall);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(clock.last(), got ? *got : c.last);  // unchanged on failure
  }
}

TEST(HlcClock, BurstBeyondTheCounterBorrowsTheNextMillisecond) {
  HlcClock clock({1000, 0, 0}, HlcClock::default_max_drift_ms, 4);
  Hlc prev = clock.last();
  // The wall clock stands still at 1000. Calls 1 to 65,535 use up the counter, call 65,536 gives
  // ms 1001 with counter 0, and call 70,000 ends at counter 4,464.
  for (int i = 0; i < 70'000; ++i) {
    auto h = clock.now(1000);
    ASSERT_TRUE(h);
    ASSERT_GT(*h, prev);
    prev = *h;
  }
  EXPECT_EQ(prev, (Hlc{1001, 70'000 - 65'536, 4}));
}

TEST(HlcClock, ObserveAcceptsUpToTheDriftLimit) {
  const std::uint64_t wall = 5'000'000;
  HlcClock clock({wall, 0, 1}, HlcClock::default_max_drift_ms, 1);
  // One millisecond over the limit is refused and leaves the clock alone; exactly on the limit is
  // accepted and moves it a day ahead.
  EXPECT_EQ(clock.observe({wall + 86'400'001, 0, 2}, wall), std::unexpected(HlcError::RemoteTooFarAhead));
  EXPECT_EQ(clock.last(), (Hlc{wall, 0, 1}));
  EXPECT_TRUE(clock.observe({wall + 86'400'000, 0, 2}, wall));
  EXPECT_EQ(clock.last(), (Hlc{wall + 86'400'000, 0, 2}));

  // The limit saturates instead of wrapping.
  HlcClock late({0, 0, 1}, HlcClock::default_max_drift_ms, 1);
  // A wrapped sum would give a limit of 86,399,989, and the remote stamp at max_ms would be
  // refused.
  EXPECT_TRUE(late.observe({max_ms, 0, 2}, std::numeric_limits<std::uint64_t>::max() - 10));
}

TEST(HlcClock, ObserveKeepsTheGreaterStampAndNowStepsPastIt) {
  HlcClock clock({500, 4, 3}, HlcClock::default_max_drift_ms, 3);
  EXPECT_TRUE(clock.observe({500, 2, 9}, 500));  // smaller: ignored
  EXPECT_EQ(clock.last(), (Hlc{500, 4, 3}));
  EXPECT_TRUE(clock.observe({500, 4, 7}, 500));  // same ms and counter, higher node
  EXPECT_EQ(clock.last(), (Hlc{500, 4, 7}));
  // Node 3 is lower than the absorbed 7, yet the stamp is greater because the counter went from 4
  // to 5, and the counter is compared first.
  EXPECT_EQ(clock.now(500), (Hlc{500, 5, 3}));
}

TEST(RecordId, ParsesTheFourLayoutsAndRefusesEverythingElse) {
  const RecordId want(RecordId::Bytes{0x0f, 0x8e, 0x2c, 0x4a, 0x1b, 0x2c, 0x4d, 0x5e, 0x8f, 0x90, 0xa1, 0xb2,
                                      0xc3, 0xd4, 0xe5, 0xf6});
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Several refused rows have an accepted length, so they get past the length check: the misplaced
  // hyphen and the "+" fail at a hyphen position, the parentheses at the brace check, and
  // "urn:uuud:" at the prefix. Braces around bare digits make 34 characters and fail on length.
  const Case cases[] = {
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6", true},
      {"0F8E2C4A-1B2C-4D5E-8F90-A1B2C3D4E5F6", true},
      {"0f8e2c4a1b2c4d5e8f90a1b2c3d4e5f6", true},
      {"{0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6}", true},
      {"URN:UUID:0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6", true},
      {"urn:uuid:0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6", true},
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f", false},     // 35
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f60", false},   // 37
      {"0f8e2c4a1-b2c-4d5e-8f90-a1b2c3d4e5f6", false},    // hyphen misplaced
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5g6", false},    // g
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6 ", false},
      {"(0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6)", false},
      {"urn:uuud:0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6", false},
      {"{0f8e2c4a1b2c4d5e8f90a1b2c3d4e5f6}", false},
      {"0f8e2c4a-1b2c-4d5e-8f90+a1b2c3d4e5f6", false},
      {"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e\xc3\xa9", false},
      {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto got = RecordId::from_str(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, want);
      // Whatever layout came in, the output is the same lowercase hyphenated text.
      EXPECT_EQ(got->fmt(), "0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    } else {
      EXPECT_FALSE(message(got.error()).empty());
    }
  }
  // Positions count from 0 in the full text, hyphens included: the last group starts at 24 and the
  // "g" is 10 further on.
  EXPECT_EQ(message(RecordId::from_str("0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5g6").error()),
            "invalid record id: invalid character 'g' at position 34");
}

TEST(RecordId, NewRandomIsVersion4WithTheStandardVariant) {
  std::set<RecordId> seen;
  for (int i = 0; i < 2000; ++i) {
    auto id = RecordId::new_random();
    ASSERT_TRUE(id);
    std::string text = id->fmt();
    // Characters 14 and 19 are the first digits of bytes 6 and 8. The variant fixes the top two
    // bits as 10, which leaves 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    EXPECT_EQ(RecordId::from_str(text), *id);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(RecordId, OrdersBytewiseUnsigned) {
  // As signed bytes 0x80 would be -128 and sort first, so this pair shows the comparison is
  // unsigned.
  RecordId low(RecordId::Bytes{0x7f});
  RecordId high(RecordId::Bytes{0x80});
  EXPECT_LT(low, high);
  EXPECT_LT(RecordId(), low);
}

TEST(RecordKind, NamesAndNumbersRoundTrip) {
  for (std::uint8_t n = 0; n < record_kind_count; ++n) {
    auto kind = record_kind_from_number(n);
    ASSERT_TRUE(kind);
    EXPECT_EQ(record_kind_from_name(name(*kind)), kind);
  }
  EXPECT_EQ(name(RecordKind::FocusSession), "FocusSession");
  // 8 is one past the last kind, and the lower-case "task" below shows that names match case
  // exactly.
  EXPECT_FALSE(record_kind_from_number(8));
  EXPECT_FALSE(record_kind_from_name("task"));
  EXPECT_FALSE(record_kind_from_name("Notebook"));
}

}  // namespace
}  // namespace gornbrim
