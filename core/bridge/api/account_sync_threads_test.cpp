// The sync driver's threads without HTTP, small enough for ThreadSanitizer: answers sent from
// several threads at once while the sync thread waits, and a second sync replacing the first
// while the first thread ends. The store is signed in to a vault no server holds; every page
// answered says more follows, one past the cursor asked for.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/storage/sync_store_fixture.h"
#include "core/sync/protocol/api.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing::sync_threads_test {
namespace {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::SyncCallDto;
using bridge::SyncCallKind;

CoreLibrary &core() { return CoreLibrary::instrumented(); }

std::string page_after(std::uint64_t cursor) {
  return sync::api::encode(sync::api::PullResponse(sync::api::PullPage{{}, cursor + 1, true})).value();
}

const std::string failed_report =
    R"({"ok":false,"pulled":0,"pushed":0,"conflicts":0,"rejected":0,"unauthorized":false,"keyRotated":false,)"
    R"("vaultFull":false,"localDataChoice":false})";

class SyncThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    sign_in(file, 1);
    file.close();
    auto key = TempStore::file_key();
    ASSERT_TRUE(
        core()
            .call<fn::open_store>({.path = file.file().string(),
                                   .key = bridge::SecretBytes(std::vector<std::uint8_t>(key.begin(), key.end())),
                                   .zone = "UTC"})
            .ok());
  }
  void TearDown() override { EXPECT_TRUE(core().call<fn::close_store>().ok()); }

  // Answers each of `rounds` pulls from four threads at once, the right answer beside a stray
  // one; an answer taken twice would repeat a cursor, which fails the sync as stuck.
  static SyncCallDto answer_in_crowds(Stream<SyncCallDto> &stream, int rounds) {
    SyncCallDto call = stream.next().value();
    for (int round = 0; round < rounds; ++round) {
      EXPECT_EQ(call.kind, SyncCallKind::pull);
      EXPECT_EQ(call.id, static_cast<std::uint64_t>(round + 1));
      std::vector<std::thread> crowd;
      for (int i = 0; i < 4; ++i) {
        crowd.emplace_back([&call, i] {
          const std::uint64_t id = i % 2 == 0 ? call.id : call.id - 1;
          Reply<void> taken = core().call<fn::sync_reply>({.id = id, .status = 200, .body = page_after(call.cursor)});
          if (!taken.ok()) {
            EXPECT_EQ(taken.error(), FfiError::of(ErrorCode::invalid, "unexpected sync reply"));
          }
        });
      }
      for (std::thread &t : crowd) t.join();
      call = stream.next().value();
    }
    return call;
  }

  TempStore file;
};

TEST_F(SyncThreads, AnswersFromManyThreadsAnswerEachRequestOnce) {
  Stream<SyncCallDto> stream = core().open_stream<fn::run_sync>();
  ASSERT_TRUE(stream.started.ok()) << stream.started.describe();
  SyncCallDto waiting = answer_in_crowds(stream, 12);
  EXPECT_EQ(waiting.id, 13u);
  ASSERT_TRUE(core().call<fn::sync_reply>({.id = waiting.id, .status = 500, .body = ""}).ok());
  EXPECT_EQ(stream.next().value().body, failed_report);
  EXPECT_TRUE(stream.next().closed());
}

TEST_F(SyncThreads, ASecondSyncRunsOnWhileTheFirstThreadEnds) {
  Stream<SyncCallDto> first = core().open_stream<fn::run_sync>();
  ASSERT_TRUE(first.started.ok());
  ASSERT_EQ(first.next().value().id, 1u);
  EXPECT_GE(threads_named("gornbrim-sync"), 1u);

  Stream<SyncCallDto> second = core().open_stream<fn::run_sync>();
  ASSERT_TRUE(second.started.ok());
  // No wait for the first thread to end: the second sync's answers race with it.
  SyncCallDto waiting = answer_in_crowds(second, 6);
  EXPECT_EQ(first.next().value().body, failed_report);
  EXPECT_TRUE(first.next().closed());
  ASSERT_TRUE(core().call<fn::sync_reply>({.id = waiting.id, .status = 500, .body = ""}).ok());
  EXPECT_EQ(second.next().value().body, failed_report);
  EXPECT_TRUE(second.next().closed());
}

}  // namespace
}  // namespace gornbrim::testing::sync_threads_test
