/*
 * Exercises read_answer with statuses and bodies at the edges of each rule. The bodies come from
 * the real encoder, then get cut, doubled or padded to make them invalid. The first test reads
 * everything as a push answer, the second covers both pull answers and the error kinds.
 */
#include "core/sync/run/transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gornbrim::sync {
namespace {

// One accepted record at version 4, the value the table test looks for after decoding.
std::string answer_push_body() {
  api::PushResponse response;
  response.results.push_back(api::Accepted{RecordId(RecordId::Bytes{1}), 4, 9});
  return api::encode(response).value();
}

std::string answer_pull_body() { return api::encode(PullResponse(api::PullPage{{}, 12, true})).value(); }

TEST(ReadAnswer, MapsEveryStatusAndBodyAsTheRunNeedsThem) {
  const std::string push = answer_push_body();
  const std::string network = "transport: network error";
  const std::string unauthorized = "transport: unauthorized";
  const std::string rotated = "the vault keys were rotated";
  const std::string full = "the vault is full";
  const std::string inconsistent = "server response is inconsistent";
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;  // none: the body decodes
  };
  // The rows pair a valid body with bad statuses to show that the status decides first, and a 401
  // holding "key_retired" to show that the marker counts only with 409. 199 and 300 sit just
  // outside the success range, 200 and 299 on its ends.
  const Case cases[] = {
      {200, push, std::nullopt},
      {201, push, std::nullopt},
      {299, push + " \n", std::nullopt},
      {0, "", network},
      {0, push, network},
      {401, R"({"code":"key_retired"})", unauthorized},
      {409, R"({"code":"key_retired"})", rotated},
      {409, "retired? key_retired, not JSON", rotated},
      {409, R"({"code":"conflict"})", "transport: http 409"},
      {409, "", "transport: http 409"},
      {507, push, full},
      {500, "", "transport: http 500"},
      {503, "busy", "transport: http 503"},
      {404, push, "transport: http 404"},
      {199, push, "transport: http 199"},
      {300, push, "transport: http 300"},
      {-1, push, "transport: http -1"},
      {200, "", inconsistent},
      {200, push.substr(0, push.size() - 1), inconsistent},
      {200, push + "x", inconsistent},
      {200, push + push, inconsistent},
      {200, answer_pull_body(), inconsistent},
      {200, "<html>ok</html>", inconsistent},
      // One byte longer than the limit, white space after the value included: refused unread.
      {200, push + std::string(answer_size_limit - push.size() + 1, ' '), "transport: answer too large"},
  };
  for (const Case &c : cases) {
    // Only the first 200 characters go into the trace, as one body is over 32 MiB; its size is
    // printed instead.
    SCOPED_TRACE(::testing::Message() << c.status << " " << c.body.substr(0, 200) << " (" << c.body.size()
                                      << " bytes)");
    auto got = read_answer<api::PushResponse>(c.status, c.body);
    // Stops the test on a mismatch, because the lines below read either the error or the value and
    // need the right one to be present.
    ASSERT_EQ(got.has_value(), !c.error) << (got ? "" : message(got.error()));
    if (c.error) {
      EXPECT_EQ(message(got.error()), *c.error);
    } else {
      ASSERT_EQ(got->results.size(), 1u);
      EXPECT_EQ(std::get<api::Accepted>(got->results[0]).version, 4u);
    }
  }
}

TEST(ReadAnswer, ReadsBothPullAnswersAndKeepsTheCaseOfEachFailure) {
  auto page = read_answer<PullResponse>(200, answer_pull_body());
  ASSERT_TRUE(page);
  EXPECT_EQ(std::get<api::PullPage>(*page).cursor, 12u);
  auto resync = read_answer<PullResponse>(200, R"({"status":"resync_required"})");
  ASSERT_TRUE(resync);
  EXPECT_TRUE(std::holds_alternative<api::ResyncRequired>(*resync));

  // A valid push answer is still refused when a pull answer is expected.
  EXPECT_EQ(read_answer<PullResponse>(200, answer_push_body()).error().kind, SyncError::Kind::Inconsistent);
  EXPECT_EQ(read_answer<PullResponse>(409, "key_retired").error().kind, SyncError::Kind::KeysRotated);
  EXPECT_EQ(read_answer<PullResponse>(507, "").error().kind, SyncError::Kind::VaultFull);
  EXPECT_EQ(read_answer<PullResponse>(0, "").error(), SyncError::transport("network error"));
  EXPECT_EQ(read_answer<PullResponse>(401, "").error(), SyncError::transport("unauthorized"));
}

}  // namespace
}  // namespace gornbrim::sync
