/*
 * Checks that a throwing post function costs exactly one free and that its exception reaches the
 * caller.
 */
#include "core/bridge/post.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/bridge/memory.h"

namespace gornbrim::bridge {
namespace {

TEST(Post, AMessageThePostFunctionFailsOnIsFreedAndTheFailurePassesOn) {
  // Static, so that the lambda can count without a capture.
  static int freed = 0;
  set_free_observer([](const std::uint8_t *, std::size_t) { ++freed; });
  set_post_function([](std::int64_t, const GbMessage *) -> bool { throw std::runtime_error("runtime failure"); });
  ReplyWriter reply;
  reply.put_byte(0);
  EXPECT_THROW(post(5, std::move(reply)), std::runtime_error);
  EXPECT_EQ(freed, 1);
  // Both hooks outlive the test unless reset.
  set_post_function(nullptr);
  set_free_observer(nullptr);
}

}  // namespace
}  // namespace gornbrim::bridge
