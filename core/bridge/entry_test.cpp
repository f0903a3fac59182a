// The shipped library through its entry points, loaded as the interface layer loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "bridge_core/functions.h"
#include "core/bridge/api/unbuilt.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/hex.h"

namespace gornbrim::testing {
namespace {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::FfiError;

CoreLibrary &core() { return CoreLibrary::shipped(); }

// One leading byte, a four-byte little-endian length of 4 and the four ASCII bytes of pong: 1 + 4
// + 4 = 9 bytes.
constexpr std::string_view pong_reply = "00 04 00 00 00 70 6F 6E 67";
// Left is the used length the caller gave and right is how many bytes decoding read: 1 against 0
// here, since ping takes no arguments.
constexpr std::string_view one_byte_too_many = "assertion `left == right` failed\n  left: 1\n right: 0";

// Ids run from 1 to 190, so 0, -1 and 191 belong to no function; the others exist but go to the
// entry point of the wrong mode. The check must come before the table lookup, which uses id - 1 as
// its index.
TEST(EntryPointsDeathTest, AnIdTheEntryPointDoesNotServeStopsTheProcess) {
  struct Case {
    bool sync;
    std::int32_t id;
  };
  const EntryPoints &entry = core().entry();
  for (Case c : {Case{false, 0}, Case{false, -1}, Case{false, 191}, Case{false, fn::ping}, Case{true, 0},
                 Case{true, 191}, Case{true, fn::init_app}, Case{true, fn::watch_changes}}) {
    SCOPED_TRACE(::testing::Message() << (c.sync ? "sync " : "async ") << c.id);
    if (c.sync) {
      EXPECT_DEATH(entry.core_dispatch_sync(c.id, entry.core_buffer_new(0), 0, 0),
                   "internal error: entered unreachable code");
    } else {
      EXPECT_DEATH(entry.core_dispatch_async(c.id, 1, entry.core_buffer_new(0), 0, 0),
                   "internal error: entered unreachable code");
    }
  }
}

TEST(EntryPoints, AreAllTheLibraryExports) {
  // nm -D lists the dynamic symbols, one per line as address, kind and name. Comparing whole sets
  // makes an extra export fail just as a missing one does.
  std::FILE *nm = popen(("nm -D --defined-only " + core().path()).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) exported.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(exported,
            (std::set<std::string>{"core_buffer_new", "core_buffer_resize", "core_content_hash",
                                   "core_create_shutdown_callback", "core_dispatch_async", "core_dispatch_sync",
                                   "core_free_sync_reply", "core_init_port_api", "core_set_post_object"}));
}

TEST(SyncCalls, PingAnswersPongInNineBytes) {
  EXPECT_EQ(to_hex(core().dispatch_sync(fn::ping, {})), pong_reply);
  EXPECT_EQ(core().call<fn::ping>().value(), "pong");
}

TEST(SyncCalls, TheArgumentsMustTakeExactlyTheUsedBytes) {
  // A byte more than ping takes: a panic reply, and ping does not run.
  EXPECT_EQ(decode_reply<std::string>(core().dispatch_sync(fn::ping, Bytes{0}), false).panic(), one_byte_too_many);
  // A used length past the bytes read fails the same way; spare capacity does not.
  EXPECT_EQ(decode_reply<std::string>(core().dispatch_sync(fn::ping, {}, 4, 2), false).panic(),
            "assertion `left == right` failed\n  left: 2\n right: 0");
  // Capacity 16 with used 0 passes because the used length, not the capacity, is compared with the
  // number of bytes read.
  EXPECT_EQ(to_hex(core().dispatch_sync(fn::ping, {}, 16, 0)), pong_reply);
}

// Arguments are decoded on the calling thread before anything is queued. The panic raised there is
// caught in dispatch_async and posted to the call's port, so the caller receives it like any other
// reply.
TEST(AsyncCalls, MalformedArgumentsGetAPanicReplyOnTheCallsPort) {
  Port port = core().open_port();
  core().dispatch_async(fn::init_app, port.id(), Bytes{7});
  EXPECT_EQ(port.next_reply<void>(false).panic(), one_byte_too_many);
}

// Every id reaches an entry routine of its mode: those not in this build decode their arguments
// and then say so, as an error, or as a panic where the function has no error to give.
TEST(Routing, EveryFunctionThisBuildDoesNotHoldSaysSo) {
  std::size_t checked = 0;
  for (std::int32_t id = 1; id <= bridge::function_count; ++id) {
    // Turns the run-time id into a template argument, which the if constexpr branches below need.
    bridge::with_function(id, [&]<std::int32_t Id>() {
      using F = Function<Id>;
      if constexpr (api::is_unbuilt(F::name)) {
        SCOPED_TRACE(F::name);
        ++checked;
        FfiError unavailable = api::unavailable(F::name);
        if constexpr (F::mode == Mode::stream) {
          auto stream = core().open_stream<Id>();
          EXPECT_EQ(stream.started.error(), unavailable);
          EXPECT_TRUE(stream.next().closed()) << "the stream's handle was released";
        } else if constexpr (F::fallible) {
          EXPECT_EQ(core().call<Id>().error(), unavailable);
        } else {
          EXPECT_EQ(core().call<Id>().panic(), unavailable.message);
        }
      }
    });
  }
  // A name in the unbuilt list that matches no function would leave this count short.
  EXPECT_EQ(checked, std::size(api::unbuilt_functions));
}

TEST(StreamCalls, APortTextThatIsNotANumberFailsTheCallBeforeAnyStreamExists) {
  Port call = core().open_port();
  bridge::ReplyWriter w;
  // The stream argument travels as text holding a port number, so 12a already fails while it is
  // being decoded.
  bridge::wire_encode(w, std::string("12a"));
  core().dispatch_async(fn::watch_changes, call.id(), w.bytes());
  EXPECT_EQ(call.next_reply<void>().panic(), "invalid digit found in string");
}

TEST(StreamCalls, AFailureAfterTheHandleExistsStillClosesTheStream) {
  Port call = core().open_port();
  Port items = core().open_port();
  Bytes args = stream_args(items.id());
  // One byte follows a complete argument list, so the stream handle has already been decoded when
  // the length check compares size with size - 1. Dropping the decoded arguments releases the
  // handle, and that closes the items port.
  args.push_back(0);
  core().dispatch_async(fn::watch_changes, call.id(), args);
  EXPECT_EQ(call.next_reply<void>().panic(),
            "assertion `left == right` failed\n  left: " + std::to_string(args.size()) +
                "\n right: " + std::to_string(args.size() - 1));
  EXPECT_TRUE(items.next_reply<bridge::ChangeDto>().closed());
}

TEST(Buffers, ResizingKeepsTheKeptBytesAndZeroesTheAddedOnes) {
  const EntryPoints &entry = core().entry();
  std::uint8_t *buffer = entry.core_buffer_new(10);
  EXPECT_EQ(to_hex({buffer, 10}), "00 00 00 00 00 00 00 00 00 00");
  // Fills the buffer with 1 to 10, so that an old byte brought back by a later resize would show
  // as nonzero.
  for (std::uint8_t i = 0; i < 10; ++i) buffer[i] = static_cast<std::uint8_t>(i + 1);
  // Shrinking and growing again must not bring back the bytes that were cut off.
  buffer = entry.core_buffer_resize(buffer, 10, 4);
  EXPECT_EQ(to_hex({buffer, 4}), "01 02 03 04");
  buffer = entry.core_buffer_resize(buffer, 4, 10);
  EXPECT_EQ(to_hex({buffer, 10}), "01 02 03 04 00 00 00 00 00 00");
  buffer = entry.core_buffer_resize(buffer, 10, 0);
  EXPECT_NE(buffer, nullptr) << "length 0 gives the placeholder";
  buffer = entry.core_buffer_resize(buffer, 0, 3);
  EXPECT_EQ(to_hex({buffer, 3}), "00 00 00");
  // A call takes the buffer over and frees it; ping reads none of it.
  GbSyncReply reply = entry.core_dispatch_sync(fn::ping, buffer, 3, 0);
  EXPECT_EQ(to_hex({reply.data, static_cast<std::size_t>(reply.length)}), pong_reply);
  // The reply's memory belongs to the caller, who gives it back with the length it came with.
  entry.core_free_sync_reply(reply.data, reply.length);
}

TEST(PortApi, OnlyMajorVersionTwoIsTaken) {
  const EntryPoints &entry = core().entry();
  // Leaves room behind the struct for the one entry written next; calloc also zeroes the fields
  // the test does not set.
  auto *table = static_cast<GbPortApi *>(std::calloc(1, sizeof(GbPortApi) + sizeof(GbPortEntry)));
  table->entries[0] = {"", nullptr};
  for (std::int32_t major : {1, 3}) {
    table->major = major;
    EXPECT_EQ(entry.core_init_port_api(table), -1) << major;
  }
  table->major = 2;
  EXPECT_EQ(entry.core_init_port_api(table), 0);
  EXPECT_EQ(entry.core_init_port_api(nullptr), -1);
  std::free(table);
  core().attach();  // the harness's own table again
}

}  // namespace
}  // namespace gornbrim::testing
