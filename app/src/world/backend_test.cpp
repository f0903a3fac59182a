// The world's backends against the stand-in core, which records the id and the argument bytes
// of every call: what each operation sends, and how the focus gain's answer is read.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/fake_bridge.h"
#include "app/src/world/backend.h"
#include "app/src/world/dev_tools.h"

namespace brimgorn {
namespace {

using bridge::stand_in::Fake;

// The fake is one object shared by the tests, so its counters and last call carry over from one
// test to the next. A test must compare with a value taken beforehand or make its own call first,
// and not expect zero.
class WorldBackends : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one.
  static void SetUpTestSuite() { Fake::get().startShared(); }

  Fake &fake = Fake::get();
  // Monday 6 May 2024, 09:00 local time.
  CoreWorldBackend world{[] { return QDateTime(QDate(2024, 5, 6), QTime(9, 0)); }};
};

// A TaskEditDto with every field absent or false but the lantern day, the clear-lantern flag and
// the milestone.
std::string edit(const std::string &lantern, const char *clearLantern, const std::string &milestone) {
  // Fifteen fields in all: nine absent ones, the lantern day, the clear flag, the milestone, and
  // three more. For edit("00", "01", "00") the sole byte that is not zero is the eleventh, the
  // clear flag.
  return "00 00 00 00 00 00 00 00 00 " + lantern + " " + clearLantern + " " + milestone + " 00 00 00";
}

// In the expected bytes, numbers have their low byte first, texts and lists start with a 32-bit
// length or count, and an optional value starts with 01 when present or is a lone 00. The futures
// are dropped, because the fake has recorded the call by the time it returns.
TEST_F(WorldBackends, EachOperationSendsItsArgumentsInTheCoresOrder) {
  const std::string task = "01 00 00 00 74";                                 // "t"
  // Starts with 01 because the day is an optional argument where this is used; 0A is the length,
  // 10 characters. The finishGain case spells the same day out without the 01, as its day is
  // required.
  const std::string today = "01 0A 00 00 00 32 30 32 34 2D 30 35 2D 30 36";  // "2024-05-06"
  struct Case {
    const char *what;
    std::function<void()> call;
    std::int32_t id;
    std::string args;
  };
  const Case cases[] = {
      // Region one is addressed by leaving the region out.
      {"region of one", [&] { world.region(std::nullopt); }, bridge::fn::get_region, "00"},
      {"world of one", [&] { world.world(std::nullopt, {}); }, bridge::fn::get_world, "00 00 00 00 00"},
      {"world of two with a day", [&] { world.world(QString("two"), {"2024-05-08"}); }, bridge::fn::get_world,
       "01 00 00 00 0A 00 00 00 32 30 32 34 2D 30 35 2D 30 38 01 03 00 00 00 74 77 6F"},
      {"reveal",
       [&] {
         // 300 does not fit in one byte, so this case also shows the byte order: 0x012C is sent as
         // 2C 01.
         world.reveal({7, 300}, std::nullopt, {});
       },
       bridge::fn::world_reveal, "07 00 2C 01 00 00 00 00 00"},
      {"build", [&] { world.build("ferry", QString("three"), {}); }, bridge::fn::world_build,
       "05 00 00 00 66 65 72 72 79 00 00 00 00 01 05 00 00 00 74 68 72 65 65"},
      // Without an aim the tile is absent, not (0, 0).
      {"revealMany without an aim", [&] { world.revealMany({}, std::nullopt); }, bridge::fn::world_reveal_many,
       "00 00 00 00 00"},
      {"revealMany with an aim",
       [&] {
         world.revealMany({}, Tile{3, 4});
       },
       bridge::fn::world_reveal_many, "01 03 00 04 00 00 00 00 00"},
      {"importPrototype",
       [&] {
         // One element per list is enough to show the order, since a tile, a find and a building
         // look different in bytes.
         world.importPrototype({Building::windChimes}, {"clover"}, std::nullopt, {{3, 4}});
       },
       bridge::fn::world_import_prototype,
       "01 00 00 00 03 00 04 00 01 00 00 00 06 00 00 00 63 6C 6F 76 65 72 01 00 00 00 0B 00 00 00 77 69 6E 64 5F "
       "63 68 69 6D 65 73 00"},
      {"unlightLantern: no day, clear", [&] { world.unlightLantern("t"); }, bridge::fn::update_task,
       task + " " + edit("00", "01", "00")},
      {"lightLantern without a day: today, no clear", [&] { world.lightLantern("t"); }, bridge::fn::update_task,
       task + " " + edit(today, "00", "00")},
      {"lightLantern on a day", [&] { world.lightLantern("t", QString("2024-05-08")); }, bridge::fn::update_task,
       task + " " + edit("01 0A 00 00 00 32 30 32 34 2D 30 35 2D 30 38", "00", "00")},
      // A milestone edit leaves the lantern alone.
      {"setMilestone(false)", [&] { world.setMilestone("t", false); }, bridge::fn::update_task,
       task + " " + edit("00", "00", "01 00")},
      {"setMilestone(true)", [&] { world.setMilestone("t", true); }, bridge::fn::update_task,
       task + " " + edit("00", "00", "01 01")},
      // The core takes the style as text: no style is the camp's.
      {"setLantern without a style", [] { CoreDecoBackend().setLantern(std::nullopt, std::nullopt); },
       bridge::fn::world_set_lantern_style, "04 00 00 00 63 61 6D 70 00"},
      {"pick", [] { CoreKeepsakeBackend().pick(2, 9, QString("two")); }, bridge::fn::world_pick_keepsake,
       "02 00 09 00 01 03 00 00 00 74 77 6F"},
      {"finishGain sends no simulated days", [] { CoreFocusBackend().finishGain("t", 25, "2024-05-06"); },
       bridge::fn::world_focus_finish_gain,
       task + " 0A 00 00 00 32 30 32 34 2D 30 35 2D 30 36 19 00 00 00 00 00 00 00"},
      {"pretend", [] { CoreDevToolsBackend().pretend(QString("2024-05-06"), true); }, bridge::fn::debug_set_pretend_day,
       today + " 01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the call because the fake counts across cases; the difference of one shows that
    // the operation makes a single asynchronous call, neither none nor two.
    const int async = fake.state->asyncCalls;
    c.call();
    EXPECT_EQ(fake.state->asyncCalls, async + 1);
    EXPECT_EQ(fake.state->lastId, c.id);
    EXPECT_EQ(fake.lastArgs(), c.args);
  }
}

TEST_F(WorldBackends, FinishGainReadsSessionTaskAndBonusByName) {
  state::Future<FocusGain> gain = CoreFocusBackend().finishGain("t", 25, "2024-05-06");
  // After the leading byte come 4, 2 and 1 for session, task and bonus. The three differ so that a
  // mix-up of the fields would fail the comparison. The answer goes to lastPort, the port of the
  // call just made.
  ASSERT_TRUE(fake.send(fake.state->lastPort, "00 04 00 00 00 02 00 00 00 01 00 00 00"));
  ASSERT_TRUE(gain.hasValue());
  EXPECT_EQ(gain.get(), (FocusGain{.bonus = 1, .session = 4, .task = 2}));
}

TEST_F(WorldBackends, AimTileIsReadFromTheSynchronousAnswer) {
  // The reply has to be loaded before the call, as aimTile reads it before returning. After the
  // leading byte, 05 00 and 0C 00 are x 5 and y 12.
  fake.loadSyncReply("00 05 00 0C 00");
  EXPECT_EQ(world.aimTile(bridge::AimDto::east), (Tile{5, 12}));
  EXPECT_EQ(fake.state->lastId, bridge::fn::world_aim_tile);
  EXPECT_EQ(fake.lastArgs(), "01 00 00 00");
}

}  // namespace
}  // namespace brimgorn
