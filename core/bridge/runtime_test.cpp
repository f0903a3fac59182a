/*
 * Tests the port table and the shutdown callbacks against hand-built runtime data. Table lays out
 * the C structure in raw memory, so init_port_api walks it as it would a real one. The shutdown
 * tests use the process-wide count and post function, so they compare with the starting count and
 * reset the post function afterwards.
 */
#include "core/bridge/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/bridge/post.h"

namespace gornbrim::bridge {
namespace {

// This and other_function serve as distinct addresses for the lookups to be compared with.
bool runtime_post(std::int64_t, const GbMessage *) { return false; }
void other_function() {}

// A port table as a runtime lays it out: the major version, then entries up to the name "".
struct Table {
  explicit Table(std::int32_t major, std::initializer_list<GbPortEntry> entries)
      : api(static_cast<GbPortApi *>(std::calloc(1, sizeof(GbPortApi) + (entries.size() + 1) * sizeof(GbPortEntry)))) {
    api->major = major;
    std::size_t i = 0;
    // The entries lie directly behind the header in the one calloc block, which has room for one
    // more than listed. That extra slot takes the closing "" name, so an empty list still gives a
    // table that ends.
    for (const GbPortEntry &e : entries) api->entries[i++] = e;
    api->entries[i] = {"", nullptr};
  }
  ~Table() { std::free(api); }
  GbPortApi *api;
};

TEST(PortApi, TakesATableOfMajorVersionTwoOnly) {
  Table two(2,
            {{"post", reinterpret_cast<void *>(&runtime_post)}, {"other", reinterpret_cast<void *>(&other_function)}});
  ASSERT_EQ(init_port_api(two.api), 0);
  EXPECT_EQ(port_api_function("post"), reinterpret_cast<void *>(&runtime_post));
  EXPECT_EQ(port_api_function("other"), reinterpret_cast<void *>(&other_function));
  EXPECT_EQ(port_api_function("missing"), nullptr);

  // Refused tables leave the accepted one in place.
  Table one(1, {{"post", nullptr}});
  // No entries are needed here, because the major version is checked before the entries are
  // walked.
  Table three(3, {});
  EXPECT_EQ(init_port_api(one.api), -1);
  EXPECT_EQ(init_port_api(three.api), -1);
  EXPECT_EQ(init_port_api(nullptr), -1);
  EXPECT_EQ(port_api_function("post"), reinterpret_cast<void *>(&runtime_post));
}

TEST(ShutdownCallbacks, TheLastOneLeavesAPostFunctionThatDropsEveryReply) {
  set_post_function(&runtime_post);
  // The count belongs to the process, so the test measures from where it stands. The swap expected
  // at the end needs this to be 0.
  std::int64_t before = attached_runtimes();
  GbShutdownCallback first = create_shutdown_callback();
  GbShutdownCallback second = create_shutdown_callback();
  EXPECT_EQ(attached_runtimes(), before + 2);

  // The argument is ignored, and this call takes the count from 2 to 1 when it began at 0.
  first(nullptr);
  EXPECT_EQ(post_function(), &runtime_post) << "another runtime is still attached";
  second(nullptr);
  EXPECT_EQ(attached_runtimes(), before);
  EXPECT_EQ(post_function(), &discard_post);
  set_post_function(nullptr);
}

TEST(ShutdownCallbacks, TheDroppingPostFunctionReleasesWhatItDropsAndReportsSuccess) {
  static int released = 0;
  // The peer is the counter itself, so the expected 1 rules out both a missing and a repeated
  // release.
  GbMessage message{0, nullptr, &released, [](void *peer) { ++*static_cast<int *>(peer); }};
  EXPECT_TRUE(discard_post(7, &message));
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace gornbrim::bridge
