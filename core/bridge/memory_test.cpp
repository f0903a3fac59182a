#include "core/bridge/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge_core/functions.h"
#include "core/bridge/reply.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {
namespace {

// Watches every block the bridge frees: its size and whether any byte was left unwiped.
class FreedBlocks : public ::testing::Test {
 protected:
  struct Freed {
    std::size_t size;
    bool wiped;
  };
  static inline std::vector<Freed> freed;

  void SetUp() override {
    freed.clear();
    set_free_observer([](const std::uint8_t *block, std::size_t n) {
      freed.push_back({n, std::all_of(block, block + n, [](std::uint8_t b) { return b == 0; })});
    });
  }
  void TearDown() override { set_free_observer(nullptr); }

  static bool all_wiped() {
    return std::all_of(freed.begin(), freed.end(), [](const Freed &f) { return f.wiped; });
  }
  static bool freed_one_of(std::size_t size) {
    return std::any_of(freed.begin(), freed.end(), [&](const Freed &f) { return f.size == size; });
  }
};

void write(std::uint8_t *buffer, std::string_view bytes) { std::memcpy(buffer, bytes.data(), bytes.size()); }

TEST(CallBuffer, ResizingKeepsTheOldBytesAndZeroesTheNewOnes) {
  std::uint8_t *buffer = buffer_new(4);
  write(buffer, "\x01\x02\x03\x04");
  buffer = buffer_resize(buffer, 4, 10);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  buffer = buffer_resize(buffer, 10, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 2), (std::vector<std::uint8_t>{1, 2}));
  buffer = buffer_resize(buffer, 2, 0);
  EXPECT_EQ(buffer, placeholder());
  buffer_free(buffer, 0);

  std::uint8_t *empty = buffer_new(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(empty, placeholder());
  buffer = buffer_resize(empty, 0, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), (std::vector<std::uint8_t>{0, 0, 0}));
  buffer_free(buffer, 3);
}

TEST_F(FreedBlocks, ACallBufferWithAPassphraseIsWipedWhenFreedOrMoved) {
  // The interface layer writes export_backup's password, grows the buffer, hands it over; the
  // core decodes and frees it.
  std::uint8_t *buffer = buffer_new(8);
  write(buffer, std::string_view("\x0A\x00\x00\x00"
                                 "corr",
                                 8));
  buffer = buffer_resize(buffer, 8, 16);
  write(buffer + 8, "ect pa");
  auto args = decode_arguments(std::span<const std::uint8_t>(buffer, 16), 14, Function<fn::export_backup>::decode);
  buffer_free(buffer, 16);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->password.view(), "correct pa");
  EXPECT_TRUE(freed_one_of(8));   // the block left behind by the resize
  EXPECT_TRUE(freed_one_of(16));  // the buffer itself
  EXPECT_TRUE(all_wiped());

  freed.clear();
  args = std::unexpected(WireError{WireError::Kind::EndOfData});  // the password had a holder of its own
  EXPECT_TRUE(freed_one_of(10));
  EXPECT_TRUE(all_wiped());
}

TEST_F(FreedBlocks, ADecodedDatabaseKeyIsWipedWithItsHolder) {
  ReplyWriter call;
  wire_encode(call, std::string("/db"));
  wire_encode(call, SecretBytes(Bytes(32, 0xA5)));
  wire_encode(call, std::string("UTC"));
  Bytes bytes(call.bytes().begin(), call.bytes().end());
  {
    auto args = decode_arguments(bytes, bytes.size(), Function<fn::open_store>::decode);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->key.size(), 32u);
    freed.clear();
  }
  EXPECT_TRUE(freed_one_of(32));
  EXPECT_TRUE(all_wiped());
}

TEST_F(FreedBlocks, RepliesAreWipedWhenReleasedAndWhenTheyGrow) {
  // generate_db_key's reply, posted as a message: the receiver's release wipes it.
  auto key = encode_result(std::expected<SecretBytes, FfiError>(SecretBytes(Bytes(32, 0x5A))));
  GbMessage message = std::move(key.reply).into_message();
  EXPECT_EQ(message.length, 37);
  EXPECT_EQ(message.data[5], 0x5A);
  freed.clear();
  message.release(message.peer);
  EXPECT_TRUE(freed_one_of(64));
  EXPECT_TRUE(all_wiped());

  // A synchronous reply is handed over at its exact length and freed as a call buffer is.
  ReplyWriter w;
  wire_encode(w, SecretText(std::string(100, 'k')));  // grows past the first block
  EXPECT_TRUE(freed_one_of(64));
  GbSyncReply reply = std::move(w).into_sync_reply();
  EXPECT_EQ(reply.length, 104);
  EXPECT_EQ(reply.data[4], 'k');
  buffer_free(reply.data, reply.length);
  EXPECT_TRUE(freed_one_of(104));
  EXPECT_TRUE(all_wiped());
}

TEST(SyncReply, AnEmptyReplyOwnsNothing) {
  GbSyncReply reply = ReplyWriter().into_sync_reply();
  EXPECT_EQ(reply.length, 0);
  EXPECT_NE(reply.data, nullptr);
  buffer_free(reply.data, reply.length);
}

}  // namespace
}  // namespace gornbrim::bridge
