// Start-up, calls, replies and streams against a stand-in core library that records what reaches
// its entry points and posts what a test gives it.
#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/src/bridge/call_table.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/fake_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/state/unhandled.h"
#include "tests/support/hex.h"

namespace brimgorn::bridge {
namespace {

using gornbrim::testing::from_hex;
using stand_in::failure;
using stand_in::Fake;
using stand_in::raised;

// Collects what the bridge logs while it lives.
class LogCapture {
 public:
  // Qt takes a plain function pointer as message handler, so the lambda captures nothing and
  // reaches the list through a static member. Only one capture may live at a time, since a second
  // would replace the first one's list.
  LogCapture() {
    _lines = new QStringList;
    _previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { _lines->append(message); });
  }
  ~LogCapture() {
    // The previous handler returns before the list is deleted, so that no message is appended to
    // freed memory.
    qInstallMessageHandler(_previous);
    delete _lines;
    _lines = nullptr;
  }
  QString all() const { return _lines->join('\n'); }

 private:
  static inline QStringList *_lines = nullptr;
  QtMessageHandler _previous;
};

// A bridge on the stand-in, started (its init_app answered).
class FakeBridge : public ::testing::Test {
 protected:
  // Starting takes two steps: init sends init_app, and the reply 00, a result byte with no
  // payload, settles the future. That reply is the first one released, so release counts in the
  // tests on this fixture start from one.
  void SetUp() override {
    FakeCore &s = *fake.state;
    fake.reset();
    s.hash = content_hash;
    auto started = bridge.init(GB_FAKE_CORE);
    EXPECT_EQ(s.lastId, fn::init_app);
    EXPECT_TRUE(fake.send(s.lastPort, "00"));
    EXPECT_TRUE(started.hasValue());
  }

  Fake &fake = Fake::get();
  CoreBridge bridge;
};

TEST(BridgeStartUp, AForeignHashIsRefusedBeforeAnyRegistrationAndNoWrapperDispatches) {
  Fake &fake = Fake::get();
  fake.reset();
  fake.state->hash = content_hash + 1;

  auto started = CoreBridge::shared().init(GB_FAKE_CORE);
  auto error = raised<BridgeStateError>(failure(started));
  EXPECT_NE(std::string(error.what()).find(std::to_string(content_hash)), std::string::npos) << error.what();
  EXPECT_NE(std::string(error.what()).find(std::to_string(content_hash + 1)), std::string::npos) << error.what();
  // Both counters at zero show that the hash is compared before the core is given the post
  // function or a port.
  EXPECT_EQ(fake.state->setPostCalls, 0);
  EXPECT_EQ(fake.state->initPortCalls, 0);
  EXPECT_FALSE(CoreBridge::shared().isInitialised());

  EXPECT_THROW(app::getLists(), BridgeStateError);
  EXPECT_THROW(app::createTask("list", "title"), BridgeStateError);
  EXPECT_THROW(app::watchChanges(), BridgeStateError);
  EXPECT_THROW(quick_add::parseQuickAdd("x", "2024-05-10T08:00", false, {}, {}), BridgeStateError);
  EXPECT_EQ(fake.state->asyncCalls, 0);
  EXPECT_EQ(fake.state->syncCalls, 0);
}

TEST(BridgeStartUp, AccountGroupWorldAndSplitCallsRaiseBeforeStartUpAndSendNothing) {
  Fake &fake = Fake::get();
  fake.reset();
  // The test depends on the shared bridge never having been started in this process; on a started
  // one the calls below would go out.
  ASSERT_FALSE(CoreBridge::shared().isInitialised());
  for (const call_table::Row &row : call_table::rows()) {
    SCOPED_TRACE(row.name);
    call_table::Outcome outcome = row.call();
    EXPECT_TRUE(outcome.raisedAtOnce());
    raised<BridgeStateError>(outcome.error());
  }
  EXPECT_EQ(fake.state->asyncCalls, 0);
  EXPECT_EQ(fake.state->syncCalls, 0);
}

TEST(BridgeStartUp, AMissingLibraryFailsTheStart) {
  CoreBridge bridge;
  EXPECT_THROW(std::rethrow_exception(failure(bridge.init("/nonexistent/libgornbrim_ffi.so"))), LibraryError);
  EXPECT_FALSE(bridge.isInitialised());
}

TEST_F(FakeBridge, StartUpRegistersOnceAndASecondStartIsRefused) {
  EXPECT_EQ(fake.state->setPostCalls, 1);
  EXPECT_EQ(fake.state->initPortCalls, 1);
  EXPECT_EQ(fake.state->released, 1);  // init_app's reply, released once read
  EXPECT_THROW(std::rethrow_exception(failure(bridge.init(GB_FAKE_CORE))), BridgeStateError);
  EXPECT_EQ(fake.state->setPostCalls, 1);
}

TEST(BridgeStartUp, CallsAreAcceptedWhileInitAppRuns) {
  Fake &fake = Fake::get();
  fake.reset();
  fake.state->hash = content_hash;
  CoreBridge bridge;
  auto started = bridge.init(GB_FAKE_CORE);
  // Kept here because the next call overwrites lastPort, and init_app is answered after it.
  std::int64_t initPort = fake.state->lastPort;
  auto lists = bridge.api().getLists();
  EXPECT_EQ(fake.state->lastId, fn::get_lists);
  // Two calls: init_app, which travels as an ordinary asynchronous call, and get_lists.
  EXPECT_EQ(fake.state->asyncCalls, 2);
  EXPECT_FALSE(started.isSettled());
  // An error to init_app, which has no error decoder, fails the start.
  fake.send(initPort, "01 05 00 00 00 00 00 00 00");
  EXPECT_THROW(std::rethrow_exception(failure(started)), NoErrorDecoder);
}

TEST_F(FakeBridge, AnAsyncCallSendsItsArgumentsInOrderAndSettlesWithTheFirstReply) {
  auto task = bridge.api().getTasks("abc", true);
  EXPECT_EQ(fake.state->lastId, fn::get_tasks);
  // A count of 3, the bytes of "abc", then 01 for true.
  EXPECT_EQ(fake.lastArgs(), "03 00 00 00 61 62 63 01");
  // The arguments take 4 + 3 + 1 = 8 bytes, which just fills the first buffer, so it was never
  // resized.
  EXPECT_EQ(fake.state->lastCapacity, 8);
  std::int64_t port = fake.state->lastPort;
  EXPECT_FALSE(task.isSettled());

  // Action 1, error code 2 (notFound), then a text of 4 bytes, "gone".
  EXPECT_TRUE(fake.send(port, "01 02 00 00 00 04 00 00 00 67 6F 6E 65"));
  EXPECT_EQ(raised<FfiError>(failure(task)), FfiError(ErrorCode::notFound, "gone"));
  // Two releases: the reply to init_app and this one.
  EXPECT_EQ(fake.state->released, 2);
  EXPECT_FALSE(fake.send(port, "00 00 00 00 00"));  // the port took its one reply
  EXPECT_EQ(fake.state->released, 2);

  auto created = bridge.api().createList("Errands", std::nullopt);
  // The closing 00 is the presence byte of the absent optional.
  EXPECT_EQ(fake.lastArgs(), "07 00 00 00 45 72 72 61 6E 64 73 00");
  fake.send(fake.state->lastPort,
            "00 01 00 00 00 61 07 00 00 00 45 72 72 61 6E 64 73 00 00 00 00 00 00 00 00 02 00 00 00");
  ASSERT_TRUE(created.hasValue());
  EXPECT_EQ(created.get().name, "Errands");
  EXPECT_EQ(created.get().openCount, 2u);
}

TEST_F(FakeBridge, RepliesThatNoCallAllowsFailTheCall) {
  auto kind = bridge.api().backupKind(QByteArray("x"));
  // The bytes are a well-formed error, but backupKind is called as a function without an error
  // decoder, so the caller gets NoErrorDecoder instead of an FfiError.
  fake.send(fake.state->lastPort, "01 03 00 00 00 00 00 00 00");
  EXPECT_THROW(std::rethrow_exception(failure(kind)), NoErrorDecoder);

  auto lists = bridge.api().getLists();
  fake.send(fake.state->lastPort, "07");
  EXPECT_STREQ(raised<UnsupportedMessage>(failure(lists)).what(), "Unsupported message (action=7)");

  auto settings = bridge.api().getSettings();
  fake.send(fake.state->lastPort, "03 04 00 00 00 62 6F 6F 6D");
  EXPECT_EQ(raised<CorePanic>(failure(settings)).text(), "boom");

  auto task = bridge.api().getTask("x");
  fake.send(fake.state->lastPort, "00 01 00 00 00");  // ends inside the record
  EXPECT_THROW(std::rethrow_exception(failure(task)), WireRangeError);
}

TEST_F(FakeBridge, ASyncReplyIsFreedOnceWhateverItHolds) {
  struct Case {
    std::string reply;
    std::function<void()> expect;
  };
  // The reply has to be loaded before each call, because a synchronous call decodes it before
  // returning.
  auto call = [&] { return bridge.api().parseQuickAdd("x", "now", true, {"Work"}, {QuickAddPart::list}); };
  auto load = [&](std::string_view hex) { fake.loadSyncReply(hex); };

  load("00 05 00 00 00 61");  // a title that ends early
  // The text announces 5 bytes and one follows, so decoding throws while the reply object is still
  // alive; its destructor does the freeing counted next. The count runs on through the test: 1, 2,
  // 3.
  EXPECT_THROW(call(), WireRangeError);
  EXPECT_EQ(fake.state->freedReplies, 1);
  EXPECT_EQ(fake.state->lastId, fn::parse_quick_add);
  // In order: "x", "now", 01 for true, a list of one text "Work", and a list of one enumeration
  // index, 4 for QuickAddPart::list.
  EXPECT_EQ(fake.lastArgs(),
            "01 00 00 00 78 03 00 00 00 6E 6F 77 01 01 00 00 00 04 00 00 00 57 6F 72 6B 01 00 00 00 04 00 00 00");

  load("01 03 00 00 00 02 00 00 00 6E 6F");
  // Turns the thrown error into a value that can be compared. If nothing is thrown, the substitute
  // error differs from the expected one and the check fails.
  EXPECT_EQ(([&] {
              try {
                call();
              } catch (const FfiError &e) {
                return e;
              }
              return FfiError(ErrorCode::internal, "none");
            }()),
            FfiError(ErrorCode::invalid, "no"));
  EXPECT_EQ(fake.state->freedReplies, 2);

  load("00 01 00 00 00 74 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(call().title, "t");
  EXPECT_EQ(fake.state->freedReplies, 3);
}

TEST_F(FakeBridge, StreamItemsBeforeTheListenerAreKeptAndComeInOrder) {
  Stream<ChangeDto> changes = bridge.api().watchChanges();
  EXPECT_EQ(fake.state->lastId, fn::watch_changes);
  // Two ports are in play: lastPort takes the single reply to the call, while this one, sent as
  // the call's argument, takes the items.
  std::int64_t port = fake.sinkPort();
  ASSERT_GT(port, 0);
  EXPECT_TRUE(fake.send(fake.state->lastPort, "00"));  // the call itself started

  EXPECT_TRUE(fake.send(port, "00 01 00 00 00 00 00"));
  EXPECT_TRUE(fake.send(port, "00 00 01 00 00 00 00"));
  EXPECT_TRUE(fake.send(port, "02"));
  // Two items and the end, which is queued as an event of its own.
  EXPECT_EQ(changes.buffered(), 3u);
  // The port closes as soon as the end arrives, even though nobody listens yet.
  EXPECT_FALSE(fake.send(port, "00 00 00 01 00 00 00"));  // closed after the end

  std::vector<ChangeDto> items;
  bool done = false;
  // listen hands over the kept events before it returns, so the results can be checked without
  // running the event loop.
  changes.listen([&](const ChangeDto &c) { items.push_back(c); }, {}, [&] { done = true; });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].lists && !items[0].tasks);
  EXPECT_TRUE(items[1].tasks && !items[1].lists);
  EXPECT_TRUE(done);
  // The listening mark is never taken back, so a second listener is refused even after the stream
  // has ended.
  EXPECT_THROW(changes.listen([](const ChangeDto &) {}), BridgeStateError);
}

TEST_F(FakeBridge, AStreamErrorEndsTheStream) {
  Stream<ChangeDto> changes = bridge.api().watchChanges();
  std::int64_t port = fake.sinkPort();
  QString error;
  int ends = 0;
  changes.listen([](const ChangeDto &) {}, [&](std::exception_ptr e) { error = raised<StreamError>(e).text(); },
                 [&] { ++ends; });
  // A stream error carries only a text after its action byte, here "lost", with no error code as a
  // failed call has.
  EXPECT_TRUE(fake.send(port, "01 04 00 00 00 6C 6F 73 74"));
  EXPECT_EQ(error, "lost");
  // An error is followed by the end, so onDone runs after onError as well.
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(changes.isOpen());
}

TEST_F(FakeBridge, AMessageForAPortClosedBeforeDeliveryIsStillReleasedOnce) {
  Stream<ChangeDto> changes = bridge.api().watchChanges();
  std::int64_t port = fake.sinkPort();
  int before = fake.state->released;
  auto bytes = from_hex("00 01 00 00 00 00 00");
  // post only queues the message; delivery waits for the event loop. That leaves room to cancel in
  // between, which fake.send would not.
  EXPECT_TRUE(fake.post(port, bytes.data(), static_cast<std::int32_t>(bytes.size())));  // queued, not delivered
  changes.cancel();
  QCoreApplication::processEvents();
  // The message now finds its port closed. Its bytes must still go back to the core, once, or they
  // would leak.
  EXPECT_EQ(fake.state->released, before + 1);
  EXPECT_EQ(changes.buffered(), 0u);
}

// Both stream calls, refused by the core: the refusal becomes the stream's error.
TEST_F(FakeBridge, ARefusedStreamCallEndsItsStreamWithTheRefusal) {
  struct Reply {
    const char *what;
    std::string hex;
    std::function<void(std::exception_ptr)> check;
  };
  const Reply replies[] = {
      {"an error", "01 05 00 00 00 04 00 00 00 6E 6F 70 65",
       [](std::exception_ptr e) { EXPECT_EQ(raised<FfiError>(e), FfiError(ErrorCode::internal, "nope")); }},
      {"a panic", "03 04 00 00 00 62 6F 6F 6D",
       [](std::exception_ptr e) { EXPECT_EQ(raised<CorePanic>(e).text(), "boom"); }},
  };
  // Takes the stream by value, so each one is destroyed, and its port closed, before the next call
  // starts. The ports are read first, while this stream's call is still the latest one.
  auto check = [&](auto stream, const Reply &reply, bool listenFirst) {
    SCOPED_TRACE(reply.what);
    SCOPED_TRACE(listenFirst ? "listening" : "listener after");
    std::int64_t callPort = fake.state->lastPort;
    std::int64_t sinkPort = fake.sinkPort();
    int items = 0, ends = 0;
    std::vector<std::exception_ptr> errors;
    auto listen = [&] {
      stream.listen([&](const auto &) { ++items; }, [&](std::exception_ptr e) { errors.push_back(e); },
                    [&] { ++ends; });
    };
    if (listenFirst) listen();
    EXPECT_TRUE(fake.send(callPort, reply.hex));
    // The failed call closes the port at once, with or without a listener.
    EXPECT_FALSE(stream.isOpen());
    // The refusal and the end were kept, so a late listener sees the same events as an early one.
    if (!listenFirst) listen();
    EXPECT_EQ(items, 0);
    // An ASSERT, because the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    reply.check(errors[0]);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(fake.send(sinkPort, "02"));  // the core's own close comes to a closed port
  };
  // Two replies, two orders of listening and two stream calls give eight checks.
  for (const Reply &reply : replies) {
    for (bool listenFirst : {true, false}) {
      check(bridge.api().runSync(), reply, listenFirst);
      check(bridge.api().watchChanges(), reply, listenFirst);
    }
  }
}

TEST_F(FakeBridge, ARefusalAfterTheStreamEndedIsOnlyLogged) {
  LogCapture log;
  Stream<SyncCallDto> steps = bridge.api().runSync();
  std::int64_t callPort = fake.state->lastPort;
  std::vector<std::exception_ptr> errors;
  int ends = 0;
  steps.listen([](const SyncCallDto &) {}, [&](std::exception_ptr e) { errors.push_back(e); }, [&] { ++ends; });
  // The end comes first, so the stream no longer accepts the failure of its call. The failure that
  // follows goes to reportUncaught instead, and the listener sees neither an error nor a second
  // end.
  EXPECT_TRUE(fake.send(fake.sinkPort(), "02"));
  EXPECT_TRUE(fake.send(callPort, "01 05 00 00 00 04 00 00 00 6E 6F 70 65"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(log.all().contains("the call 119 failed and nobody waits for it: brimgorn::bridge::FfiError"))
      << log.all().toStdString();
}

TEST_F(FakeBridge, ARefusalNobodyWaitsForReachesTheReportPointAndThenTheLog) {
  LogCapture log;
  std::vector<state::UnhandledFailure> reported;
  // The handler captures logger by reference because logger gets its value only when
  // setUnhandledHandler returns. It must therefore not run before that, and it passes each failure
  // on so that the log is still written.
  state::UnhandledHandler logger = state::setUnhandledHandler([&](const state::UnhandledFailure &failure) {
    reported.push_back(failure);
    logger(failure);
  });
  Stream<SyncCallDto> steps = bridge.api().runSync();
  std::int64_t callPort = fake.state->lastPort;
  steps.listen([](const SyncCallDto &) {}, [](std::exception_ptr) {}, [] {});
  EXPECT_TRUE(fake.send(fake.sinkPort(), "02"));
  EXPECT_TRUE(fake.send(callPort, "01 05 00 00 00 04 00 00 00 6E 6F 70 65"));
  // Restored before the assertions: the handler refers to locals of this test, and a failing
  // ASSERT returns at once.
  state::setUnhandledHandler(logger);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].where, "bridge: the call 119 failed and nobody waits for it");
  EXPECT_THROW(std::rethrow_exception(reported[0].error), FfiError);
  // The type of the failure, never its message, which may hold user text.
  EXPECT_TRUE(log.all().contains("the call 119 failed and nobody waits for it: brimgorn::bridge::FfiError"))
      << log.all().toStdString();
  EXPECT_FALSE(log.all().contains("nope")) << log.all().toStdString();
}

TEST(BridgeStreamSink, ItsStreamCannotBeReadBeforeItWasSent) {
  StreamSink<ChangeDto> sink;
  // The sink has no port until it is written into a call, so its stream could never receive
  // anything.
  EXPECT_THROW(sink.stream(), BridgeStateError);
}

}  // namespace
}  // namespace brimgorn::bridge
