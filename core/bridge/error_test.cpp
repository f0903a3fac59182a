/*
 * Pins the wire form of FfiError: known bytes on encoding, an equal value on decoding, and refusal
 * of an unknown code.
 */
#include "core/bridge/error.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace gornbrim::bridge {
namespace {

TEST(FfiError, TravelsAsItsCodeThenItsText) {
  ReplyWriter w;
  wire_encode(w, FfiError::of(ErrorCode::notFound, "not found"));
  // Code 2 as four little-endian bytes, the text length 9 likewise, then nine characters without a
  // terminator.
  EXPECT_EQ(testing::to_hex(w.bytes()), "02 00 00 00 09 00 00 00 6E 6F 74 20 66 6F 75 6E 64");

  Bytes bytes(w.bytes().begin(), w.bytes().end());
  auto back = decode_arguments(bytes, bytes.size(), [](ArgReader &r) { return wire_decode<FfiError>(r); });
  EXPECT_EQ(back.value(), FfiError::of(ErrorCode::notFound, "not found"));

  // Code 13 with an empty text.
  Bytes bad_code = testing::from_hex("0D 00 00 00 00 00 00 00");
  auto refused = decode_arguments(bad_code, bad_code.size(), [](ArgReader &r) { return wire_decode<FfiError>(r); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "internal error: entered unreachable code: Invalid variant for ErrorCode: 13");
}

}  // namespace
}  // namespace gornbrim::bridge
