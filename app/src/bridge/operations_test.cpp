// The account, sync, pairing, groups, world and splits calls against the stand-in core, through
// the process's bridge (CoreBridge::shared(), which the wrappers use), started once for all
// tests of this program.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>

#include "app/src/bridge/call_table.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/fake_bridge.h"
#include "app/src/bridge/operations.h"

namespace brimgorn::bridge {
namespace {

using call_table::Mode;
using call_table::Outcome;
using stand_in::failure;
using stand_in::Fake;
using stand_in::raised;

class OnStandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fake &fake = Fake::get();
    // Has to be read before startShared(), after which the bridge counts as initialised. Only the
    // start that really happens leaves init_app as the last call; on a later set-up lastId belongs
    // to whatever ran before.
    const bool first = !CoreBridge::shared().isInitialised();
    fake.startShared();
    if (first) {
      ASSERT_EQ(fake.state->lastId, fn::init_app);
    }
  }
  // Empties the synchronous reply, so that bytes loaded by an earlier test cannot answer a call in
  // this one.
  void SetUp() override { fake.state->syncReplyLength = 0; }

  Fake &fake = Fake::get();
};

TEST_F(OnStandIn, EveryFunctionGoesOutUnderItsOwnIdAndMode) {
  const auto &rows = call_table::rows();
  ASSERT_EQ(rows.size(), 124u);  // 27 account, 5 pairing, 35 groups, 48 world, 9 splits
  std::set<std::int32_t> ids;
  std::set<std::string> sync, stream;
  for (const call_table::Row &row : rows) {
    SCOPED_TRACE(row.name);
    // insert() reports false for an id already in the set, so two functions sharing an id fail
    // here.
    EXPECT_TRUE(ids.insert(row.id).second);
    FakeCore before = *fake.state;
    Outcome outcome = row.call();
    EXPECT_EQ(fake.state->lastId, row.id);
    if (outcome.mode() == Mode::sync) {
      sync.insert(row.name);
      EXPECT_EQ(fake.state->syncCalls, before.syncCalls + 1);
      EXPECT_EQ(fake.state->asyncCalls, before.asyncCalls);
      // The reply is empty here, as SetUp left it, and must still be given back exactly once.
      EXPECT_EQ(fake.state->freedReplies, before.freedReplies + 1);
    } else {
      if (outcome.mode() == Mode::stream) stream.insert(row.name);
      EXPECT_EQ(fake.state->asyncCalls, before.asyncCalls + 1);
      EXPECT_EQ(fake.state->syncCalls, before.syncCalls);
      // Nothing has posted a reply to the port, so an outcome that is already settled did not wait
      // for the core.
      EXPECT_FALSE(outcome.settled());
    }
  }
  // Comparing whole sets also catches a function that changed its mode, which the counters alone
  // would accept.
  EXPECT_EQ(sync, (std::set<std::string>{"connect_is_code", "parse_bill", "split_sums", "vietqr_payload",
                                         "world_aim_tile", "world_festival_music"}));
  EXPECT_EQ(stream, std::set<std::string>{"run_sync"});
}

TEST_F(OnStandIn, FixedAndReorderedArgumentsGoOutInTheCoresOrder) {
  const std::string linux_macos = "05 00 00 00 4C 69 6E 75 78 02 00 00 00";  // "Linux", platform index 2
  struct Case {
    const char *what;
    std::function<void()> call;
    std::int32_t id;
    std::string args;
  };
  // Numbers are little-endian. A string is a 4-byte length and its UTF-8 bytes, a list a 4-byte
  // count and its items, and an optional starts with 00 or 01. In worldReveal, 07 00 is 7 and 2C
  // 01 is 300 (0x012C), each in two bytes; then come one date of 0A (10) characters, and 01 for
  // the present text "one".
  const Case cases[] = {
      {"pairNewDeviceStart", [] { pairing::pairNewDeviceStart(); }, 97, linux_macos},
      {"prepareLogin", [] { account::prepareLogin("a@b", SecretText(QString("pw")), "{}"); }, 107,
       "03 00 00 00 61 40 62 02 00 00 00 70 77 02 00 00 00 7B 7D " + linux_macos},
      {"prepareRegister", [] { account::prepareRegister("a@b", SecretText(QString("pw")), "042917"); }, 110,
       "03 00 00 00 61 40 62 02 00 00 00 70 77 06 00 00 00 30 34 32 39 31 37 " + linux_macos},
      {"prepareRecover", [] { account::prepareRecover(SecretText(QString("RK")), "{}", SecretText(QString("pw"))); },
       108, "02 00 00 00 52 4B 02 00 00 00 7B 7D 02 00 00 00 70 77 " + linux_macos},
      {"groupKeyPackages", [] { groups::groupKeyPackages(); }, 72, "0A 00 00 00"},
      {"saveContact without an id", [] { groups::saveContact("An", "d", "k"); }, 120,
       "00 02 00 00 00 41 6E 01 00 00 00 64 01 00 00 00 6B"},
      {"saveContact with an id", [] { groups::saveContact("An", "", "", QString("c")); }, 120,
       "01 01 00 00 00 63 02 00 00 00 41 6E 00 00 00 00 00 00 00 00"},
      // The wrapper takes no simulated days, so the world's local ones cannot reach the core.
      {"worldFocusFinishGain", [] { world::worldFocusFinishGain("t", "2024-05-10", 25); }, 164,
       "01 00 00 00 74 0A 00 00 00 32 30 32 34 2D 30 35 2D 31 30 19 00 00 00 00 00 00 00"},
      {"setBankAccount without an account", [] { split::setBankAccount(); }, 125, "00"},
      {"setBankAccount with an account",
       [] {
         // 01 marks the account as present, then come six characters and four. The account number
         // travels as text, so the leading zeros of "0011" survive.
         split::setBankAccount(BankAccountDto{"970436", "0011"});
       },
       125, "01 06 00 00 00 39 37 30 34 33 36 04 00 00 00 30 30 31 31"},
      // Generated calls whose layout the screens rely on.
      {"syncReply after a failed request", [] { account::syncReply(UINT64_MAX, 0, ""); }, 140,
       "FF FF FF FF FF FF FF FF 00 00 00 00 00 00"},
      {"groupEventReply", [] { groups::groupEventReply("b", 3, true, "r"); }, 69,
       "01 00 00 00 62 03 00 00 00 01 01 00 00 00 72"},
      {"worldReveal", [] { world::worldReveal(7, 300, {"2024-05-08"}, "one"); }, 178,
       "07 00 2C 01 01 00 00 00 0A 00 00 00 32 30 32 34 2D 30 35 2D 30 38 01 03 00 00 00 6F 6E 65"},
      {"groupReceive", [] { groups::groupReceive(5, "g", "s", true, QByteArray("\x00\xff", 2)); }, 76,
       "05 00 00 00 00 00 00 00 01 00 00 00 67 01 00 00 00 73 01 02 00 00 00 00 FF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int async = fake.state->asyncCalls;
    c.call();
    EXPECT_EQ(fake.state->asyncCalls, async + 1);
    EXPECT_EQ(fake.state->lastId, c.id);
    // lastArgs() covers exactly the bytes the call used, so a surplus argument at the end fails as
    // well as a swapped one.
    EXPECT_EQ(fake.lastArgs(), c.args);
  }

  // The one synchronous call here: BIN first, the amount as 8 bytes.
  fake.loadSyncReply("00 03 00 00 00 51 52 31");
  // In the reply 00 means success, 03 00 00 00 is the length and 51 52 31 is "QR1".
  EXPECT_EQ(split::vietqrPayload("970436", "0011", 150000, "n"), "QR1");
  EXPECT_EQ(fake.state->lastId, 148);
  // 150000 is 0x0249F0, hence F0 49 02 and five zero bytes; the note "n" follows with its length.
  EXPECT_EQ(fake.lastArgs(),
            "06 00 00 00 39 37 30 34 33 36 04 00 00 00 30 30 31 31 F0 49 02 00 00 00 00 00 01 00 00 00 6E");
}

TEST_F(OnStandIn, SynchronousCallsAnswerAtOnceWithoutAPortAndFreeTheirReplyOnce) {
  // Ends in a space so that the pieces of a reply can be joined directly.
  const std::string zeros8 = "00 00 00 00 00 00 00 00 ";
  SplitDto draft{.id = "s", .title = "t", .date = "2024-05-10"};
  struct Case {
    const char *what;
    std::int32_t id;
    std::string reply;
    std::function<void()> callAndCheck;
  };
  // Each reply starts with 00 for success. For splitSums, 01 00 00 00 announces one share and 10
  // 27 is 10000 (0x2710); the second 10 27 is the total. For worldAimTile, 05 00 is x and 00 00 is
  // y, two bytes each. For worldFestivalMusic, 01 says that a name is present.
  const Case cases[] = {
      {"connectIsCode", 11, "00 01", [] { EXPECT_TRUE(groups::connectIsCode("x")); }},
      {"parseBill", 99, "00 00 00 00 00 " + zeros8 + zeros8 + zeros8 + "00 01",
       [] {
         BillDraftDto parsed = split::parseBill({});
         EXPECT_TRUE(parsed.items.isEmpty());
         EXPECT_EQ(parsed.total, std::nullopt);
         EXPECT_TRUE(parsed.balanced);
       }},
      {"splitSums", 137,
       "00 01 00 00 00 10 27 00 00 00 00 00 00 " + zeros8 + "10 27 00 00 00 00 00 00 " + zeros8 + "00 00 00 00",
       [&] {
         // The sums come from the loaded reply, not from the draft, which only has to be encoded.
         SplitSumsDto sums = split::splitSums(draft);
         EXPECT_EQ(sums.shares, QList<std::int64_t>{10000});
         EXPECT_EQ(sums.total, 10000);
       }},
      {"vietqrPayload", 148, "00 03 00 00 00 51 52 31",
       [] { EXPECT_EQ(split::vietqrPayload("970436", "0011", 1, "n"), "QR1"); }},
      {"worldAimTile", 152, "00 05 00 00 00",
       [] { EXPECT_EQ(evening::worldAimTile(AimDto::north), (TileDto{.x = 5, .y = 0})); }},
      {"worldFestivalMusic", 163, "00 01 03 00 00 00 74 65 74",
       [] { EXPECT_EQ(festival_music::worldFestivalMusic("2025-01-29"), QString("tet")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake.loadSyncReply(c.reply);
    FakeCore before = *fake.state;
    c.callAndCheck();  // no event loop runs: the value is there on return
    EXPECT_EQ(fake.state->lastId, c.id);
    EXPECT_EQ(fake.state->syncCalls, before.syncCalls + 1);
    EXPECT_EQ(fake.state->asyncCalls, before.asyncCalls);
    // Only an asynchronous dispatch writes lastPort, so an unchanged value shows that no port was
    // handed over.
    EXPECT_EQ(fake.state->lastPort, before.lastPort);
    EXPECT_EQ(fake.state->freedReplies, before.freedReplies + 1);
  }
}

TEST_F(OnStandIn, AnErrorReplyToACallWithoutAnErrorDecoderRaisesNoErrorDecoder) {
  // A well-formed error: 01 for failure, code 3, then the two-character text "no". What decides
  // the exception is that these functions have no error decoder, not the bytes.
  const std::string error = "01 03 00 00 00 02 00 00 00 6E 6F";
  for (auto [what, call] :
       {std::pair<const char *, std::function<void()>>{"connectIsCode", [] { groups::connectIsCode("x"); }},
        {"parseBill", [] { split::parseBill({}); }}}) {
    SCOPED_TRACE(what);
    fake.loadSyncReply(error);
    int freed = fake.state->freedReplies;
    EXPECT_THROW(call(), NoErrorDecoder);
    EXPECT_EQ(fake.state->freedReplies, freed + 1);
  }
  // The same rule for an asynchronous call: the error arrives through the port, and the future
  // carries NoErrorDecoder instead of the call throwing it.
  auto id = groups::groupNewId();
  EXPECT_TRUE(fake.send(fake.state->lastPort, error));
  EXPECT_THROW(std::rethrow_exception(failure(id)), NoErrorDecoder);
}

TEST_F(OnStandIn, SplitSumsRaisesTheCoresErrorAtOnce) {
  // 01 for failure, code 3, then 0C (12) bytes of text, "malformed id". Unlike the calls above,
  // splitSums can fail, so the same layout becomes an FfiError.
  fake.loadSyncReply("01 03 00 00 00 0C 00 00 00 6D 61 6C 66 6F 72 6D 65 64 20 69 64");
  int async = fake.state->asyncCalls;
  try {
    split::splitSums(SplitDto{});
    ADD_FAILURE() << "no FfiError";
  } catch (const FfiError &e) {
    EXPECT_EQ(e, FfiError(ErrorCode::invalid, "malformed id"));
  }
  EXPECT_EQ(fake.state->asyncCalls, async);
  // Both totals run since the bridge was started, so this covers earlier synchronous calls too:
  // each reply was freed, including those that ended in an exception.
  EXPECT_EQ(fake.state->freedReplies, fake.state->syncCalls);
}

// A sync step as the core sends it: id, kind, body, cursor.
std::string syncItem(std::string_view id, std::string_view kind, std::string_view cursor) {
  // 00 marks a stream item. The id and the cursor take eight bytes each, the kind four, and the
  // body is always "{}", two characters.
  return "00 " + std::string(id) + " " + std::string(kind) + " 02 00 00 00 7B 7D " + std::string(cursor);
}

TEST_F(OnStandIn, SyncStepsAreKeptUntilTheListenerComesAndKeepTheirFullIds) {
  Stream<SyncCallDto> steps = account::runSync();
  EXPECT_EQ(fake.state->lastId, 119);
  // Two ports are in play: the stream's, sent as the call's argument, and lastPort, where the
  // reply to the opening call goes. It is read at once because the next call overwrites lastArgs.
  std::int64_t port = fake.sinkPort();
  EXPECT_TRUE(fake.send(fake.state->lastPort, "00"));  // the call itself started

  // The ids and cursors reach the top bit: eight FF are UINT64_MAX, and a final 80 is 2^63.
  // Passing through a signed or floating-point number would show in the checks below.
  EXPECT_TRUE(fake.send(port, syncItem("FF FF FF FF FF FF FF FF", "01 00 00 00", "00 00 00 00 00 00 00 80")));
  EXPECT_TRUE(fake.send(port, syncItem("00 00 00 00 00 00 00 80", "00 00 00 00", "01 00 00 00 00 00 00 00")));
  EXPECT_TRUE(fake.send(port, syncItem("02 00 00 00 00 00 00 00", "02 00 00 00", "01 00 00 00 00 00 00 00")));
  // 02 closes the stream.
  EXPECT_TRUE(fake.send(port, "02"));
  // Three items and the close, which is held in the same queue, make four.
  EXPECT_EQ(steps.buffered(), 4u);

  std::vector<SyncCallDto> seen;
  bool done = false;
  // Everything held is delivered before listen() returns: no event loop runs between here and the
  // checks.
  steps.listen([&](const SyncCallDto &step) { seen.push_back(step); },
               [](std::exception_ptr) { ADD_FAILURE() << "an error"; }, [&] { done = true; });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, UINT64_MAX);
  EXPECT_EQ(seen[0].kind, SyncCallKind::pull);
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[0].cursor, 1ULL << 63);
  EXPECT_EQ(seen[1].id, 1ULL << 63);
  EXPECT_EQ(seen[1].kind, SyncCallKind::push);
  EXPECT_EQ(seen[2].kind, SyncCallKind::done);
  EXPECT_TRUE(done);
}

TEST_F(OnStandIn, ASyncStepErrorArrivesAsTextAndEndsTheStream) {
  Stream<SyncCallDto> steps = account::runSync();
  std::int64_t port = fake.sinkPort();
  std::exception_ptr error;
  int ends = 0;
  // This listener is there before anything is posted, so the error reaches it directly and not out
  // of the buffer.
  steps.listen([](const SyncCallDto &) { ADD_FAILURE() << "an item"; }, [&](std::exception_ptr e) { error = e; },
               [&] { ++ends; });
  // 01 marks an error, 0B is the length 11, and the text follows. A stream error has no code,
  // unlike the error reply of a call.
  EXPECT_TRUE(fake.send(port, "01 0B 00 00 00 6E 6F 20 72 65 73 70 6F 6E 73 65"));
  EXPECT_EQ(raised<StreamError>(error).text(), "no response");
  // The error alone ends the stream, and once: no closing 02 was posted.
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(steps.isOpen());
}

}  // namespace
}  // namespace brimgorn::bridge
