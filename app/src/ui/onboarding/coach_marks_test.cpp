#include "app/src/ui/onboarding/coach_marks.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/src/state/container.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

const QString kKey = QString::fromLatin1(SeenTipsNotifier::kKey);

TEST(SeenTips, UnknownUntilReadThenKeepsOnlyKnownNames) {
  testing::TempSettings settings;
  QSettings().setValue(kKey, QStringList{"swipe", "banana", "focusDone", "SWIPE"});
  state::Container container;
  EXPECT_FALSE(container.read(seenTipsProvider).has_value());
  QCoreApplication::processEvents();
  EXPECT_EQ(container.read(seenTipsProvider), (std::set<Tip>{Tip::swipe, Tip::focusDone}));
}

TEST(SeenTips, AMissingPreferenceIsNoneSeen) {
  testing::TempSettings settings;
  state::Container container;
  container.read(seenTipsProvider);
  QCoreApplication::processEvents();
  EXPECT_EQ(container.read(seenTipsProvider), std::set<Tip>{});
}

TEST(SeenTips, MarkSeenStoresEveryTipAndResetRemovesThePreference) {
  testing::TempSettings settings;
  state::Container container;
  container.read(seenTipsProvider);
  // Marked before the stored set is read: the change wins.
  container.notifier(seenTipsProvider)->markSeen(Tip::calendar);
  container.notifier(seenTipsProvider)->markSeen(Tip::addTask);
  QCoreApplication::processEvents();
  EXPECT_EQ(container.read(seenTipsProvider), (std::set<Tip>{Tip::addTask, Tip::calendar}));
  EXPECT_EQ(QSettings().value(kKey).toStringList(), (QStringList{"addTask", "calendar"}));

  container.notifier(seenTipsProvider)->reset();
  EXPECT_EQ(container.read(seenTipsProvider), std::set<Tip>{});
  EXPECT_FALSE(QSettings().contains(kKey));
}

}  // namespace
}  // namespace brimgorn
