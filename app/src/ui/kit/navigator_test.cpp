/*
 * Exercises the route stack through both ways of leaving a page: pop() called from code, and Back
 * from the keyboard or the bar's button. Small pages with one named button serve as targets for
 * focus, visibility and lookup. Futures from push() are kept and checked after each step, so every
 * case shows both what is on screen and who was told. Guard answers are held in a promise that the
 * test settles by hand, which lets it act while a question is still open.
 */
#include "app/src/ui/kit/navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

class NavigatorTest : public testing::ScreenTest {
 protected:
  // The button's name derives from the page's: page(\"home\") holds \"home-button\", which the
  // cases use to look inside a route.
  QWidget *page(const QString &key) {
    auto *p = new QWidget;
    p->setObjectName(key);
    auto *layout = new QVBoxLayout(p);
    auto *button = new QPushButton(key, p);
    button->setObjectName(key + "-button");
    layout->addWidget(button);
    return p;
  }
};

TEST_F(NavigatorTest, PushedPagesShowOnTopAndSettleWithWhatPopGives) {
  QStringList wrapped;
  auto *navigator = new Navigator(page("home"), [&](QWidget *p) {
    wrapped << p->objectName();
    auto *frame = new QWidget;
    frame->setObjectName("frame-" + p->objectName());
    (new QVBoxLayout(frame))->addWidget(p);
    return frame;
  });
  show(navigator);
  EXPECT_EQ(wrapped, QStringList{"home"});
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_FALSE(navigator->canPop());
  EXPECT_FALSE(navigator->pop(42)) << "the home route never goes";

  QWidget *search = page("search");
  state::Future<QVariant> closed = navigator->push(search);
  settle();
  EXPECT_EQ(wrapped, (QStringList{"home", "search"})) << "every route is wrapped";
  EXPECT_EQ(navigator->currentPage(), search);
  EXPECT_TRUE(navigator->isCurrent(find("search-button")));
  EXPECT_FALSE(navigator->isCurrent(find("home-button"))) << "hidden under the search page";
  EXPECT_EQ(Navigator::of(find("search-button")), navigator);
  EXPECT_FALSE(find("home")->isVisible());

  state::Future<QVariant> detail = navigator->push(page("detail"));
  EXPECT_EQ(navigator->depth(), 3);
  EXPECT_TRUE(navigator->pop(QString("saved")));
  EXPECT_EQ(detail.get().toString(), "saved");
  // Popping \"detail\" must settle its own future alone; the search route below is still open.
  EXPECT_FALSE(closed.isSettled());
  EXPECT_TRUE(navigator->pop());
  EXPECT_FALSE(closed.get().isValid()) << "popped without a result";
  settle();
  EXPECT_TRUE(find("home-button")->isVisible());
  // The popped frame is deleted through the event loop, so the lookup is valid only after
  // settle().
  EXPECT_EQ(findOptional("search"), nullptr) << "a popped page goes";
}

TEST_F(NavigatorTest, EscapePopsUnlessAViewInsideTakesItAndTheFocusComesBack) {
  auto *navigator = new Navigator(page("home"));
  show(navigator);
  QWidget *homeButton = find("home-button");
  // This is the widget push() will remember, and the last line of the case expects the focus to
  // return to it.
  homeButton->setFocus();
  press(Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1) << "nothing to pop";

  auto *form = page("form");
  auto *field = new QLineEdit(form);
  field->setObjectName("field");
  form->layout()->addWidget(field);
  state::Future<QVariant> closed = navigator->push(form);
  settle();
  EXPECT_TRUE(navigator->isCurrent(QApplication::focusWidget())) << "the focus moved into the pushed route";

  // The focus sits in the line edit, so Escape has to travel from there up to the route's frame.
  click("field");
  type("milk");
  press(Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1) << "a line edit passes Escape on";
  EXPECT_TRUE(closed.isSettled());
  settle();
  EXPECT_EQ(QApplication::focusWidget(), homeButton);
}

TEST_F(NavigatorTest, WhoeverWaitsLearnsThatTheRouteClosedWhenTheNavigatorGoes) {
  auto *navigator = new Navigator(page("home"));
  show(navigator);
  state::Future<QVariant> closed = navigator->push(page("settings"));
  // The future is a separate handle and outlives the navigator, so it can still be asked
  // afterwards.
  delete navigator;
  ASSERT_TRUE(closed.isSettled());
  EXPECT_FALSE(closed.get().isValid());
}

TEST_F(NavigatorTest, AGuardedPageAsksOnBackOnceAtATimeAndOnlyAYesPopsIt) {
  auto *navigator = new Navigator(page("home"));
  show(navigator);
  auto *guarded = new QWidget;
  guarded->setObjectName("key");
  auto *column = new QVBoxLayout(guarded);
  kit::pageBar(guarded, column, "key");
  auto *button = new QPushButton("key", guarded);
  button->setObjectName("key-button");
  column->addWidget(button);
  navigator->push(guarded);
  int asked = 0;
  // A promise settles once, so the guard puts a fresh one in place for each question; `pending` is
  // always the latest.
  std::optional<state::Promise<bool>> pending;
  navigator->setPopGuard(guarded, [&] {
    ++asked;
    pending.emplace();
    return pending->future();
  });
  settle();

  find("key-button")->setFocus();
  press(Qt::Key_Escape);
  // Escape and the button both end in back(). The first question is still open here, so this click
  // must not raise the count.
  click("key-back");
  EXPECT_EQ(asked, 1) << "a second Back while the first asks is not asked again";
  pending->resolve(false);
  settle();
  EXPECT_EQ(navigator->currentPage(), guarded) << "a no keeps the page";

  click("key-back");
  // Also proves that the \"no\" ended the earlier question. The test stops if it did not, because
  // the old promise has already been settled.
  ASSERT_EQ(asked, 2);
  pending->reject(std::make_exception_ptr(std::runtime_error("dialog gone")));
  EXPECT_EQ(navigator->currentPage(), guarded) << "a failed guard keeps the page";

  press(Qt::Key_Escape, {}, find("key-button"));
  ASSERT_EQ(asked, 3);
  // Another page covers the guarded one while its question is open, so the yes below arrives for a
  // route that is second from the top.
  QWidget *over = page("over");
  navigator->push(over);
  pending->resolve(true);
  EXPECT_EQ(navigator->currentPage(), over) << "a yes for a route no longer on top pops nothing";
  // Uncovers the guarded page again. The next Back asks a fourth time, so the late yes must have
  // closed its question although it popped nothing.
  navigator->pop();

  click("key-back");
  ASSERT_EQ(asked, 4);
  pending->resolve(true);
  EXPECT_EQ(navigator->depth(), 1) << "a yes pops it";

  QWidget *plain = page("plain");
  navigator->push(plain);
  // This guard would refuse, so a successful pop() together with an unchanged count of 4 shows
  // that it was not consulted.
  navigator->setPopGuard(plain, [&] {
    ++asked;
    return state::Future<bool>::ready(false);
  });
  EXPECT_TRUE(navigator->pop()) << "code that pops is not asked";
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace brimgorn::kit
