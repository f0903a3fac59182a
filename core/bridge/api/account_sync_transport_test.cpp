// The sync driver's transport in process: each answer (or its absence) gives its own error text,
// through the one mapping of HTTP answers the engine uses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/api/account_sync.h"
#include "core/bridge/post.h"
#include "core/common/channel.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim::api::account {
namespace transport_test {
namespace {

// The interface layer's port: takes every item, or refuses it as a closed port does.
struct Port {
  static inline bool open = true;
  static bool post(std::int64_t, const GbMessage *m) {
    if (!open) return false;
    m->release(m->peer);
    return true;
  }
};

TEST(BridgeTransport, EachFailedAnswerGivesItsOwnError) {
  struct Case {
    std::string_view name;
    bool push = false;
    std::optional<Reply> answer;  // none: nothing comes within the wait
    bool port_open = true;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"no HTTP answer", false, Reply{1, 0, ""}, true, "transport: network error"},
      {"401", false, Reply{1, 401, ""}, true, "transport: unauthorized"},
      {"409 without key_retired", false, Reply{1, 409, R"({"error":"conflict"})"}, true, "transport: http 409"},
      {"409 with key_retired", false, Reply{1, 409, "key_retired"}, true, "the vault keys were rotated"},
      {"507", true, Reply{1, 507, ""}, true, "the vault is full"},
      {"500", false, Reply{1, 500, ""}, true, "transport: http 500"},
      {"push 200 with an empty body", true, Reply{1, 200, ""}, true, "server response is inconsistent"},
      {"no answer within the wait", false, std::nullopt, true, "transport: no response"},
      {"closed port", false, std::nullopt, false, "transport: stream closed"},
  };
  bridge::set_post_function(&Port::post);
  set_answer_wait_for_testing(std::chrono::milliseconds(0));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Port::open = c.port_open;
    auto [sender, receiver] = channel::make_channel<Reply>();
    if (c.answer) {
      ASSERT_TRUE(sender.send(*c.answer));
    }
    std::optional<sync::SyncError> error;
    {
      BridgeTransport transport(0, std::move(receiver), bridge::StreamSink<bridge::SyncCallDto>(1));
      if (c.push) {
        auto pushed = transport.push(sync::api::PushRequest{});
        ASSERT_FALSE(pushed.has_value());
        error = pushed.error();
      } else {
        auto pulled = transport.pull(0);
        ASSERT_FALSE(pulled.has_value());
        error = pulled.error();
      }
    }
    EXPECT_EQ(sync::message(*error), c.error);
  }
  Port::open = true;
  set_answer_wait_for_testing(std::nullopt);
  bridge::set_post_function(nullptr);
}

}  // namespace
}  // namespace transport_test
}  // namespace gornbrim::api::account
