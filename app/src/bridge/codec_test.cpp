// The byte format as the interface layer writes and reads it, against fixed bytes.
#include "app/src/bridge/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/src/bridge/calls.h"
#include "app/src/bridge/errors.h"
#include "bridge_client/dto.h"
#include "tests/support/hex.h"

namespace brimgorn::bridge {
namespace {

using gornbrim::testing::from_hex;
using gornbrim::testing::to_hex;

// Counts the calls to heapResize, so a test can tell how often a writer had to grow.
int g_resizes = 0;

std::uint8_t *heapNew(std::int32_t n) { return static_cast<std::uint8_t *>(std::calloc(static_cast<std::size_t>(n), 1)); }
std::uint8_t *heapResize(std::uint8_t *p, std::int32_t old, std::int32_t n) {
  ++g_resizes;
  auto *q = static_cast<std::uint8_t *>(std::realloc(p, static_cast<std::size_t>(n)));
  std::memset(q + old, 0, static_cast<std::size_t>(n - old));
  return q;
}

// Encodes with a writer on the heap and gives the bytes as hex.
template <class T>
std::string encoded(const T &value) {
  // The two functions are the writer's whole access to memory: one for the first buffer, one for
  // growth.
  Writer w({&heapNew, &heapResize});
  Codec<T>::encode(w, value);
  std::string hex = to_hex(w.written());
  // The hex text is already made, so the buffer can go; without the hand-over and free each call
  // would leak it.
  std::free(w.handOver().data);
  return hex;
}

// Decodes one value from the front of the bytes and does not check that they are used up. bytes is
// a local, so the result must not refer back into it.
template <class T>
T decoded(std::string_view hex) {
  auto bytes = from_hex(hex);
  Reader r(bytes);
  return Codec<T>::decode(r);
}

TEST(ClientCodec, WritesTheFixedCases) {
  EXPECT_EQ(encoded(ThemeDto::dark), "02 00 00 00");
  EXPECT_EQ(encoded(std::optional<QString>()), "00");
  // A present but empty text stays distinct from an absent one: presence byte 01, then a length of
  // zero.
  EXPECT_EQ(encoded(std::optional<QString>(QString())), "01 00 00 00 00");
  EXPECT_EQ(encoded(QList<std::int32_t>{5, -1}), "02 00 00 00 05 00 00 00 FF FF FF FF");
  EXPECT_EQ(encoded(std::numeric_limits<std::uint64_t>::max()), "FF FF FF FF FF FF FF FF");
  // The length counts UTF-8 bytes, not characters: this single letter takes three.
  EXPECT_EQ(encoded(QString::fromUtf8("ừ")), "03 00 00 00 E1 BB AB");

  TaskEditDto edit;
  edit.title = QStringLiteral("abc");
  // One presence byte, four of length and three of text make 8; the fields left unset add 14 zero
  // bytes, 22 in all.
  EXPECT_EQ(encoded(edit), "01 03 00 00 00 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(from_hex(encoded(edit)).size(), 22u);

  // The enum takes four bytes, little-endian, and the absent anchor a single 00.
  EXPECT_EQ(encoded(PositionDto{.kind = PositionKind::end, .anchor = std::nullopt}), "01 00 00 00 00");
}

TEST(ClientCodec, ReadsTheFixedCases) {
  EXPECT_EQ(decoded<ThemeDto>("02 00 00 00"), ThemeDto::dark);
  // An index outside the enum is refused, not cast: 3 is one past dark, and FF FF FF FF reads as
  // -1.
  EXPECT_THROW(decoded<ThemeDto>("03 00 00 00"), WireRangeError);
  EXPECT_THROW(decoded<ThemeDto>("FF FF FF FF"), WireRangeError);
  EXPECT_TRUE(decoded<bool>("02"));
  EXPECT_FALSE(decoded<bool>("00"));
  EXPECT_EQ(decoded<std::optional<QString>>("07 00 00 00 00"), QString());  // any non-zero byte is present

  // The id has all 64 bits set, so any detour through a signed or floating type would show up as a
  // changed value.
  SyncCallDto call = decoded<SyncCallDto>("FF FF FF FF FF FF FF FF 02 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
  EXPECT_EQ(call.id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(call.kind, SyncCallKind::done);
  EXPECT_EQ(call.cursor, 1u);
  EXPECT_EQ(encoded(call.id), "FF FF FF FF FF FF FF FF");
}

TEST(ClientCodec, RefusesWhatTheWireDoesNotAllow) {
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. The length itself is fine,
  // hence the format error and not the range error.
  EXPECT_THROW(decoded<QString>("02 00 00 00 C3 28"), WireFormatError);
  EXPECT_THROW(decoded<QString>("FF FF FF FF"), WireRangeError);
  // The length promises five bytes and one follows.
  EXPECT_THROW(decoded<QString>("05 00 00 00 61"), WireRangeError);
  EXPECT_THROW(decoded<QList<std::int32_t>>("FF FF FF FF"), WireRangeError);
  // Two numbers need eight bytes after the count; only four are there.
  EXPECT_THROW(decoded<QList<std::int32_t>>("02 00 00 00 05 00 00 00"), WireRangeError);
  EXPECT_THROW(decoded<std::uint16_t>("01"), WireRangeError);
  // A negative count of any other list is an empty list that consumes nothing more.
  auto bytes = from_hex("FF FF FF FF 2A");
  Reader r(bytes);
  EXPECT_TRUE(Codec<QList<TaskDto>>::decode(r).isEmpty());
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(ClientCodec, ATextKeepsALeadingByteOrderMark) {
  // U+FEFF is an ordinary character in a stored text; a text that starts with it must not lose it.
  const QString mark(QChar(0xFEFF));
  // The mark is tried alone, in front and at the end, since Qt's own UTF-8 conversion drops it
  // only at the start.
  for (const QString &text : {mark, mark + QStringLiteral("a"), QStringLiteral("a") + mark}) {
    EXPECT_EQ(decoded<QString>(encoded(text)), text) << encoded(text);
  }
  EXPECT_EQ(decoded<QString>("03 00 00 00 EF BB BF").size(), 1);
}

TEST(ClientCodec, ATaskRoundTripsAndAShortReplyFails) {
  TaskDto task;
  task.id = QStringLiteral("0f8e7c1a-0000-4000-8000-000000000001");
  task.title = QString::fromUtf8("Mua sữa");
  task.due = DueDto{.date = "2024-05-11", .time = "09:00", .timezone = "Asia/Ho_Chi_Minh"};
  task.reminders = {0, 30};
  // Milliseconds since the epoch for 09:00 at UTC+7. The codec only carries the number; nothing
  // here derives it from due.
  task.dueAt = 1715392800000;
  task.lantern = QStringLiteral("2024-05-10");
  task.estimateMin = 25;
  auto bytes = from_hex(encoded(task));

  Reader whole(bytes);
  EXPECT_EQ(Codec<TaskDto>::decode(whole), task);

  auto extra = bytes;
  extra.push_back(0x7F);  // bytes after the value are ignored
  // A reply starts with an action byte, and 0 means a value follows.
  auto reply = std::vector<std::uint8_t>{0};
  reply.insert(reply.end(), extra.begin(), extra.end());
  EXPECT_EQ(decodeReply<TaskDto>(reply, true), task);

  // Keeps the action byte and all but the last three bytes of the task, so the decoder runs out of
  // input inside the value.
  reply.resize(bytes.size() - 3 + 1);
  EXPECT_THROW(decodeReply<TaskDto>(reply, true), WireRangeError);
}

TEST(ClientCodec, AWriterGrowsAndIsHandedOverOnce) {
  // The counter is shared with every other test that encodes, so it starts from zero here.
  g_resizes = 0;
  Writer w({&heapNew, &heapResize});
  QByteArray big(100, 'x');
  Codec<QByteArray>::encode(w, big);
  // Four bytes of length plus the 100 of content.
  EXPECT_EQ(w.used(), 104);
  EXPECT_EQ(g_resizes, 1);  // 8 -> 104 at once, the larger of twice and what is needed
  Writer::Buffer buffer = w.handOver();
  EXPECT_EQ(buffer.capacity, 104);
  EXPECT_THROW(w.handOver(), BridgeStateError);
  // After the hand-over the memory belongs to the caller, so a late write must be refused and not
  // land in it.
  EXPECT_THROW(w.u8(1), BridgeStateError);
  std::free(buffer.data);
}

TEST(ClientCodec, RepliesOtherThanAValueRaiseTheirError) {
  // action 1 with FfiError {notFound, "gone"}
  auto error = from_hex("01 02 00 00 00 04 00 00 00 67 6F 6E 65");
  // Caught by hand because EXPECT_THROW checks the type alone, and the code and message matter
  // too.
  try {
    decodeReply<void>(error, true);
    FAIL() << "no error raised";
  } catch (const FfiError &e) {
    EXPECT_EQ(e, FfiError(ErrorCode::notFound, "gone"));
  }
  // The same bytes with false as second argument: the call declares no error type, so the reply
  // cannot be turned into an FfiError.
  EXPECT_THROW(decodeReply<void>(error, false), NoErrorDecoder);

  try {
    decodeReply<QString>(from_hex("07"), true);
    FAIL() << "no error raised";
  } catch (const UnsupportedMessage &e) {
    EXPECT_STREQ(e.what(), "Unsupported message (action=7)");
  }
  try {
    // Action 3 carries a panic text: a length of 4, then the bytes of "boom".
    decodeReply<QString>(from_hex("03 04 00 00 00 62 6F 6F 6D"), true);
    FAIL() << "no panic raised";
  } catch (const CorePanic &e) {
    EXPECT_EQ(e.text(), "boom");
  }
  // An empty reply lacks even the action byte.
  EXPECT_THROW(decodeReply<void>({}, true), WireRangeError);
}

TEST(ClientCodec, FfiErrorsWithTheSameCodeAndMessageAreEqual) {
  EXPECT_EQ(FfiError(ErrorCode::invalid, "x"), FfiError(ErrorCode::invalid, "x"));
  // Code and message are varied one at a time, so an equality that looked at just one of them
  // would fail.
  EXPECT_FALSE(FfiError(ErrorCode::invalid, "x") == FfiError(ErrorCode::storage, "x"));
  EXPECT_FALSE(FfiError(ErrorCode::invalid, "x") == FfiError(ErrorCode::invalid, "y"));
}

}  // namespace
}  // namespace brimgorn::bridge
