/*
 * Tests stream sinks from the port text to the close reply, with Runtime in place of the interface
 * layer. Sinks are opened directly or by decoding real call arguments, and what they post lands in
 * Runtime::posted as hex. The fixture installs Runtime's post function and log sink before each
 * test and removes them afterwards. Much of the checking concerns when the close reply 02 appears,
 * which depends on how long the copies of a sink live.
 */
#include "core/bridge/stream.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge_core/functions.h"
#include "core/bridge/log.h"
#include "core/bridge/post.h"
#include "tests/support/hex.h"

namespace gornbrim::bridge {
namespace {

using testing::to_hex;

// A post function that records what reaches each port, accepting or refusing as told, and a
// log sink that keeps the warnings.
struct Runtime {
  // The bytes are kept as text because the message is released as soon as it has been recorded.
  struct Posted {
    std::int64_t port;
    std::string hex;
  };
  // Static members, so the static functions below can reach them without an object. The mutex is
  // needed because one test posts from a second thread.
  static inline std::mutex mutex;
  static inline std::vector<Posted> posted;
  static inline std::vector<std::string> warnings;
  static inline bool accept = true;

  static bool post(std::int64_t port, const GbMessage *m) {
    std::lock_guard lock(mutex);
    // A refused message is neither recorded nor released here.
    if (!accept) return false;
    posted.push_back({port, to_hex({m->data, static_cast<std::size_t>(m->length)})});
    m->release(m->peer);
    return true;
  }
  static void log(LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    if (level == LogLevel::warn) warnings.emplace_back(text);
  }
};

class StreamSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static records outlive a test, so each one starts by emptying them and accepting posts
    // again.
    Runtime::posted.clear();
    Runtime::warnings.clear();
    Runtime::accept = true;
    set_post_function(&Runtime::post);
    set_log_sink(&Runtime::log);
  }
  void TearDown() override {
    set_post_function(nullptr);
    set_log_sink(nullptr);
  }
};

using ChangeSink = StreamSink<ChangeDto>;

TEST(ParsePort, TakesASignedDecimalNumberAndNothingElse) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> port;
    std::string_view error;
  };
  // The empty text has an error of its own, while a lone sign counts as a bad digit. Spaces are
  // not trimmed, leading zeros are allowed, and the last two cases lie one step outside the i64
  // range.
  const std::vector<Case> cases = {
      {"12345", 12345, ""},
      {"-5", -5, ""},
      {"+7", 7, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"", {}, "cannot parse integer from empty string"},
      {"+", {}, "invalid digit found in string"},
      {"-", {}, "invalid digit found in string"},
      {" 5", {}, "invalid digit found in string"},
      {"5 ", {}, "invalid digit found in string"},
      {"12a", {}, "invalid digit found in string"},
      {"0x10", {}, "invalid digit found in string"},
      {"9223372036854775808", {}, "number too large to fit in target type"},
      {"-9223372036854775809", {}, "number too small to fit in target type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_port(c.text);
    if (c.port) {
      EXPECT_EQ(got.value(), *c.port);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(message(got.error()), c.error);
    }
  }
}

TEST_F(StreamSinkTest, ItemsGoToTheStreamsPortAndTheLastCopyClosesItOnce) {
  Bytes arg = testing::from_hex("05 00 00 00 31 32 33 34 35");  // "12345"
  auto args = decode_arguments(arg, arg.size(), Function<fn::watch_changes>::decode);
  ASSERT_TRUE(args);
  // Moving leaves args without a share in the closer. A copy would keep the stream open until args
  // goes out of scope, and the close reply expected after release() would be missing.
  ChangeSink sink = std::move(args->sink);
  EXPECT_EQ(sink.port(), 12345);

  ChangeDto tasks{};
  tasks.tasks = true;
  EXPECT_TRUE(sink.add(tasks));
  {
    ChangeSink copy = sink;  // shares the closer
    // The lambda captures a further copy, so the stream is held from another thread as well.
    std::thread producer([copy] {
      ChangeDto lists{};
      lists.lists = true;
      EXPECT_TRUE(copy.add(lists));
    });
    // Joining makes sure the second item is recorded before the count is read, and fixes the order
    // of the two items.
    producer.join();
  }
  EXPECT_EQ(Runtime::posted.size(), 2u);  // the copies are gone, one is left: not closed
  // This gives up the last share, so the close reply is posted during this call, on this thread.
  sink.release();
  EXPECT_FALSE(sink.add(tasks));  // released on this side: nothing is posted

  ASSERT_EQ(Runtime::posted.size(), 3u);
  EXPECT_EQ(Runtime::posted[0].port, 12345);
  // Action byte 0, then six bytes of the record. The two items show that lists is the first field
  // and tasks the second.
  EXPECT_EQ(Runtime::posted[0].hex, "00 00 01 00 00 00 00");
  EXPECT_EQ(Runtime::posted[1].hex, "00 01 00 00 00 00 00");
  EXPECT_EQ(Runtime::posted[2].port, 12345);
  EXPECT_EQ(Runtime::posted[2].hex, "02");
  EXPECT_TRUE(Runtime::warnings.empty());
}

TEST_F(StreamSinkTest, ARefusingPortAnswersFalseAndTheLostCloseReplyIsLogged) {
  {
    // Negative numbers are valid ports, and opening a sink posts nothing.
    ChangeSink sink(-5);
    // Refusal starts while the sink is open, so both the item and the close reply at the end of
    // the block are turned down.
    Runtime::accept = false;  // the interface layer stopped listening
    EXPECT_FALSE(sink.add(ChangeDto{}));
    EXPECT_TRUE(Runtime::warnings.empty());  // a refused item is the producer's business
  }
  EXPECT_TRUE(Runtime::posted.empty());
  // The single warning comes from the closer, which posts through post_or_warn; add() uses the
  // quiet post.
  ASSERT_EQ(Runtime::warnings.size(), 1u);
  EXPECT_NE(Runtime::warnings[0].find("port -5"), std::string::npos);
}

TEST_F(StreamSinkTest, ABadPortTextOpensNoStream) {
  for (std::string_view text : {"", "+", "1 ", "12a"}) {
    SCOPED_TRACE(text);
    ReplyWriter w;
    // The text is properly encoded, so decoding gets past the count and the UTF-8 check and fails
    // in parse_port.
    wire_encode(w, std::string(text));
    Bytes bytes(w.bytes().begin(), w.bytes().end());
    auto args = decode_arguments(bytes, bytes.size(), Function<fn::run_sync>::decode);
    EXPECT_FALSE(args);
  }
  EXPECT_TRUE(Runtime::posted.empty());  // no handle, no close reply
}

TEST_F(StreamSinkTest, AFailureAfterTheHandleExistedStillClosesTheStream) {
  // The sink decodes, then one byte too many fails the call: the handle is released with it.
  Bytes bytes = testing::from_hex("01 00 00 00 39 00");
  // The count and "9" take five of the six bytes, so finish() finds position 5 against a used
  // length of 6. The decoded arguments are destroyed when decode_arguments returns the error, and
  // the close reply goes out then.
  auto args = decode_arguments(bytes, bytes.size(), Function<fn::run_sync>::decode);
  ASSERT_FALSE(args);
  ASSERT_EQ(Runtime::posted.size(), 1u);
  EXPECT_EQ(Runtime::posted[0].port, 9);
  EXPECT_EQ(Runtime::posted[0].hex, "02");
}

TEST(Post, WithoutAPostFunctionAReplyIsDroppedWithAWarning) {
  // Static, so the lambda can use it without a capture and still convert to a plain function
  // pointer.
  static std::vector<std::string> warnings;
  set_log_sink([](LogLevel, std::string_view text) { warnings.emplace_back(text); });
  set_post_function(nullptr);
  // post reports the loss through its result alone; post_or_warn gives the same answer and logs
  // it.
  EXPECT_FALSE(post(1, close_reply()));
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(post_or_warn(1, close_reply()));
  EXPECT_EQ(warnings.size(), 1u);
  set_log_sink(nullptr);
}

}  // namespace
}  // namespace gornbrim::bridge
