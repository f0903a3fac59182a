// The sync server a test picks (sync_server.h) carries out every fault kind with the outcome a
// client sees over HTTP: the same error of the run, and the push applied or not, in process as
// over the test server (sync_engine_test runs against both).
#include <gtest/gtest.h>

#include "core/storage/tasks.h"
#include "core/sync/run/engine_test_support.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using namespace gornbrim::testing::engine_support;

TEST(SyncServerFaults, EachKindEndsAPushAsOverHttpAppliedOrNot) {
  const auto network = SyncError::transport("network error");
  struct Case {
    const char *name;
    std::function<Fault(int drops)> fault;
    std::optional<SyncError> error;  // none: the run succeeds
    bool applied;
  };
  const Case cases[] = {
      {"dropped before applying", [](int drops) { return Fault::drop_before_apply(drops); }, network, false},
      {"dropped after applying", [](int drops) { return Fault::drop_after_apply(drops); }, network, true},
      {"a status", [](int) { return Fault::answer(507, R"({"code":"vault_full"})"); },
       SyncError::of(SyncError::Kind::VaultFull), false},
      {"cut short of its length", [](int) { return Fault::cut_body(); }, network, true},
      {"cut without a length", [](int) { return Fault::cut_unframed(); }, SyncError::of(SyncError::Kind::Inconsistent),
       true},
      {"delayed", [](int) { return Fault::delayed(std::chrono::milliseconds(0)); }, std::nullopt, true},
      {"rewritten", [](int) { return Fault::rewritten([](const std::string &) { return std::string("[]"); }); },
       SyncError::of(SyncError::Kind::Inconsistent), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto started = start_sync_server();
    SyncServer &server = *started;
    SyncDevice a = sign_in_device(server);
    server.add_fault(push_path, c.fault(server.sends_on_drop()));
    auto report = run(a);
    EXPECT_EQ(report.has_value(), !c.error);
    if (!report && c.error) {
      EXPECT_EQ(report.error(), *c.error) << message(report.error());
    }
    EXPECT_EQ(server.seq(vault_of(a)) > 0, c.applied) << "the keyring's push reached the vault";
  }
}

}  // namespace
}  // namespace gornbrim
