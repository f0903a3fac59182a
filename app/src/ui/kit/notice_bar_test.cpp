#include "app/src/ui/kit/notice_bar.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

using namespace std::chrono_literals;

class NoticeBarTest : public testing::ScreenTest {
 protected:
  NoticeHost *host() { return NoticeHost::of(&window()); }
};

TEST_F(NoticeBarTest, UndoRunsOnceAndHidesTheNotice) {
  int undos = 0;
  host()->show("Task deleted", "Undo", [&] { ++undos; });
  auto *bar = find<NoticeBar>("notice");
  EXPECT_EQ(find<QLabel>("notice/notice-text")->text(), "Task deleted");
  // Floats over the bottom of the window, clear of its edges.
  EXPECT_EQ(bar->geometry().bottom(), window().height() - 1 - 16);
  EXPECT_EQ(bar->x(), (window().width() - bar->width()) / 2);
  screenshot("undo");

  click("notice-action");
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(host()->current(), nullptr);
  EXPECT_EQ(findOptional("notice"), nullptr);
}

TEST_F(NoticeBarTest, ANewNoticeReplacesTheShowingOne) {
  int firstUndos = 0, secondUndos = 0;
  host()->show("Marked done", "Undo", [&] { ++firstUndos; });
  host()->show("Snoozed", "Undo", [&] { ++secondUndos; });
  settle();
  EXPECT_EQ(window().findChildren<NoticeBar *>().size(), 1);
  EXPECT_EQ(find<NoticeBar>("notice")->text(), "Snoozed");
  click("notice-action");
  EXPECT_EQ(firstUndos, 0);
  EXPECT_EQ(secondUndos, 1);

  // An action that shows a notice of its own keeps it on screen.
  host()->show("Task deleted", "Undo", [&] { host()->show("This item no longer exists."); });
  click("notice-action");
  ASSERT_NE(host()->current(), nullptr);
  EXPECT_EQ(host()->current()->text(), "This item no longer exists.");
  EXPECT_EQ(findOptional("notice-action"), nullptr);  // a plain notice has no button
}

TEST_F(NoticeBarTest, HidesItselfAfterTheDisplayTimeAlsoWithAnAction) {
  EXPECT_EQ(NoticeHost::kDisplayTime, 4000ms);
  host()->setDisplayTime(50ms);
  int undos = 0;
  int hides = 0;
  QObject::connect(host(), &NoticeHost::hidden, [&] { ++hides; });
  host()->show("Moved 3 tasks to today", "Undo", [&] { ++undos; });
  EXPECT_TRUE(waitUntil([&] { return host()->current() == nullptr; }));
  EXPECT_EQ(undos, 0);
  EXPECT_EQ(hides, 1);

  // Replacing restarts the time: the second notice gets its own full display time.
  host()->setDisplayTime(400ms);
  host()->show("first");
  waitUntil([] { return false; }, 300ms);
  host()->show("second");
  waitUntil([] { return false; }, 200ms);  // past the first notice's end
  ASSERT_NE(host()->current(), nullptr);
  EXPECT_EQ(host()->current()->text(), "second");

  // A notice of its own, shorter time.
  host()->setDisplayTime(1h);
  host()->show("Copied", 50ms);
  EXPECT_TRUE(waitUntil([&] { return host()->current() == nullptr; }));
}

TEST_F(NoticeBarTest, OneHostPerWindowFollowingItsSize) {
  auto *child = new QLabel("page");
  show(child);
  EXPECT_EQ(NoticeHost::of(child), host());
  host()->show("Deleted “Work”", "Undo", [] {});
  window().resize(400, 300);
  settle();
  auto *bar = find<NoticeBar>("notice");
  EXPECT_EQ(bar->width(), 400 - 32);
  EXPECT_EQ(bar->geometry().bottom(), 300 - 1 - 16);
  screenshot("narrow");
}

}  // namespace
}  // namespace brimgorn::kit
