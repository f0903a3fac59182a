/*
 * Pins down the exact bytes of replies, written as hex. A reply starts with an action byte (0 for
 * a value, 1 for an error, 2 for a close, 3 for a panic) and the payload follows in the wire
 * encoding. Results go through encode_result, which also tells whether the call failed, while
 * panic_reply and close_reply give a writer directly. The last test covers the step before a panic
 * reply, where an exception becomes its text.
 */
#include "core/bridge/reply.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge_core/functions.h"
#include "tests/support/hex.h"

namespace gornbrim::bridge {
namespace {

using testing::to_hex;

std::string hex(const EncodedResult &r) { return to_hex(r.reply.bytes()); }

TEST(EncodeResult, PutsTheActionByteBeforeTheValueOrTheError) {
  auto nothing = encode_result(std::expected<void, FfiError>());
  EXPECT_FALSE(nothing.failed);
  EXPECT_EQ(hex(nothing), "00");
  EXPECT_EQ(hex(encode_result()), "00");

  auto pong = encode_result(std::string("pong"));
  EXPECT_FALSE(pong.failed);
  EXPECT_EQ(hex(pong), "00 04 00 00 00 70 6F 6E 67");

  auto count = encode_result(std::expected<std::uint32_t, FfiError>(7u));
  EXPECT_EQ(hex(count), "00 07 00 00 00");

  // The error code comes first as an i32 (2 here), then the message as a count of 9 and its nine
  // bytes.
  auto missing =
      encode_result(std::expected<TaskDto, FfiError>(std::unexpected(FfiError::of(ErrorCode::notFound, "not found"))));
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(hex(missing), "01 02 00 00 00 09 00 00 00 6E 6F 74 20 66 6F 75 6E 64");

  // A secret has the same layout as a plain byte string: the count 2, then the bytes 01 02.
  auto key = encode_result(std::expected<SecretBytes, FfiError>(SecretBytes(Bytes{1, 2})));
  EXPECT_EQ(hex(key), "00 02 00 00 00 01 02");
}

TEST(EncodeResult, TheDefaultEditRecordsAreOneZeroPerField) {
  // Functions 87, 131 and 141 answer the record with every optional absent and every flag false.
  EXPECT_EQ(hex(encode_result(Function<fn::list_edit_dto_default>::Result{})), "00 00 00 00");
  EXPECT_EQ(hex(encode_result(Function<fn::settings_edit_dto_default>::Result{})), "00 00 00 00");
  EXPECT_EQ(hex(encode_result(Function<fn::task_edit_dto_default>::Result{})),
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(PanicReply, CarriesTheTextAndTheBacktraceAsOneText) {
  EXPECT_EQ(to_hex(panic_reply("oops").bytes()), "03 04 00 00 00 6F 6F 70 73");
  // The two parts are joined without a separator: 2 + 3 bytes give the count 5, and the 0A belongs
  // to the second argument.
  EXPECT_EQ(to_hex(panic_reply("ab", "\nbt").bytes()), "03 05 00 00 00 61 62 0A 62 74");
  EXPECT_EQ(to_hex(close_reply().bytes()), "02");
}

TEST(PanicText, IsTheExceptionsTextOrAFixedOne) {
  EXPECT_EQ(panic_text(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
  // A thrown int carries no text to take, so the fixed one stands in, as it does for a null
  // pointer.
  EXPECT_EQ(panic_text(std::make_exception_ptr(42)), "a panic without a message");
  EXPECT_EQ(panic_text(nullptr), "a panic without a message");
}

}  // namespace
}  // namespace gornbrim::bridge
