/*
 * Checks LocalFlag over its whole life: the default at once, the stored value after the event loop
 * has run, and a choice that outlives its container. The two providers differ in their default, so
 * each test can pick the one whose default is the opposite of the value it expects to see arrive.
 * A new container stands for a new run of the app, since only the preferences connect the two.
 */
#include "app/src/core/local_flag.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

const state::NotifierProvider<LocalFlag> onByDefault([] { return std::make_shared<LocalFlag>("test.on", true); });
const state::NotifierProvider<LocalFlag> offByDefault([] { return std::make_shared<LocalFlag>("test.off", false); });

// Lets the background read of the preferences land.
void loadPreferences() { QCoreApplication::processEvents(); }

class LocalFlagTest : public ::testing::Test {
 protected:
  testing::TempSettings settings;
};

TEST_F(LocalFlagTest, ANeverWrittenKeyReadsItsDefaultBeforeAndAfterTheLoad) {
  state::Container container;
  EXPECT_TRUE(container.read(onByDefault));
  EXPECT_FALSE(container.read(offByDefault));
  loadPreferences();
  EXPECT_TRUE(container.read(onByDefault));
  EXPECT_FALSE(container.read(offByDefault));
  EXPECT_FALSE(QSettings().contains("test.on")) << "reading writes nothing";
}

TEST_F(LocalFlagTest, TheStoredValueReplacesTheDefaultOnceLoaded) {
  struct Case {
    QVariant stored;
    bool loaded;
  };
  // What QSettings hands back for booleans written by this build, and texts it cannot read.
  for (const Case &c : std::initializer_list<Case>{
           {QVariant(false), false},
           {QVariant("false"), false},
           {QVariant("true"), true},
           {QVariant("banana"), true},
           {QVariant(""), true},
           {QVariant(0), true},
       }) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    QSettings().setValue("test.on", c.stored);
    state::Container container;
    std::vector<bool> seen;
    // Kept in a variable so that the listener stays subscribed while the value loads.
    auto subscription = container.listen(onByDefault, [&](bool value) { seen.push_back(value); });
    EXPECT_TRUE(container.read(onByDefault)) << "the default at once";
    loadPreferences();
    EXPECT_EQ(container.read(onByDefault), c.loaded);
    // The listener hears changes only: a load that ends at true, the value already shown, must
    // stay silent, and a load of false is reported once.
    EXPECT_EQ(seen, c.loaded ? std::vector<bool>{} : std::vector<bool>{false});
  }
}

TEST_F(LocalFlagTest, AChoiceMadeBeforeTheLoadIsKept) {
  QSettings().setValue("test.off", true);
  state::Container container;
  EXPECT_FALSE(container.read(offByDefault));
  // The choice equals the default, so the state does not change, yet it has to count as a choice:
  // it must hold off the stored true and overwrite it.
  container.notifier(offByDefault)->set(false);
  loadPreferences();
  EXPECT_FALSE(container.read(offByDefault)) << "the older stored value must not win";
  EXPECT_EQ(QSettings().value("test.off").toString(), "false");
}

TEST_F(LocalFlagTest, SetChangesTheStateAtOnceAndTheNextRunReadsIt) {
  {
    state::Container container;
    loadPreferences();
    container.notifier(offByDefault)->set(true);
    EXPECT_TRUE(container.read(offByDefault));
    // Makes the provider build again, which must not bring back the default false.
    container.invalidate(offByDefault);
    EXPECT_TRUE(container.read(offByDefault)) << "a rebuild keeps the choice";
  }
  state::Container next;
  // The stored true is not visible until the event loop has run, even though the run before wrote
  // it.
  EXPECT_FALSE(next.read(offByDefault));
  loadPreferences();
  EXPECT_TRUE(next.read(offByDefault));
}

}  // namespace
}  // namespace brimgorn
