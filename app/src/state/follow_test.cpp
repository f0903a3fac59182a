/*
 * Runs a Follower against a real label and counts how often each of its two halves runs. The
 * counts tell a needless rebuild from a needed one, while the label's text shows which container
 * drives it. Reparenting, locale and palette changes are checked at once, since Qt delivers those
 * events within the call; changes of a provider are checked after settle(). Containers are
 * declared before the widgets, so they are destroyed after them.
 */
#include "app/src/state/follow.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include "app/src/state/provider.h"

namespace brimgorn::state {
namespace {

class NumberNotifier : public Notifier<int> {
 public:
  int build(Ref) override { return 0; }
  void set(int value) { setState(value); }
};

const NotifierProvider<NumberNotifier> numberProvider([] { return std::make_shared<NumberNotifier>(); });

// A label that shows the number and counts how often each half ran.
struct Counting {
  explicit Counting(QWidget *parent = nullptr) : label(new QLabel(parent)) {}
  // Both lambdas capture this, so the Counting must stay in place for as long as its label can
  // still call them.
  void follow(Container *fixed = nullptr) {
    auto build = [this](Ref ref) {
      ++builds;
      label->setText(QString::number(ref.watch(numberProvider)));
    };
    auto retranslate = [this] {
      ++retranslations;
      // A colour of its own: setting it must not call retranslate again.
      QPalette palette = label->palette();
      // The colour alternates so that each run really changes the palette: run 1 sets red, run 2
      // blue. With one fixed colour, later runs would set an equal palette and not exercise the
      // guard against re-entry.
      palette.setColor(QPalette::WindowText, retranslations % 2 ? Qt::red : Qt::blue);
      label->setPalette(palette);
    };
    follower = fixed ? state::follow(label, *fixed, build, retranslate) : state::follow(label, build, retranslate);
  }
  QLabel *label;
  Follower *follower = nullptr;
  int builds = 0;
  int retranslations = 0;
};

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(Follow, BuildsOnceUnderAContainerAndAgainOnEachChangeItWatched) {
  Container container;
  QWidget root;
  container.attach(&root);
  Counting view(&root);
  view.follow();
  EXPECT_EQ(view.builds, 1);
  EXPECT_EQ(view.follower->container(), &container);
  root.show();
  settle();
  EXPECT_EQ(view.builds, 1) << "showing again must not build again";
  container.notifier(numberProvider)->set(7);
  settle();
  EXPECT_EQ(view.builds, 2);
  EXPECT_EQ(view.label->text(), QStringLiteral("7"));
}

TEST(Follow, WaitsForAContainerAndFollowsTheWidgetToAnother) {
  Container first;
  Container second;
  QWidget a;
  QWidget b;
  first.attach(&a);
  second.attach(&b);
  // Set before the label arrives, so that text "2" can only come from this container, while the
  // first still gives 0.
  second.notifier(numberProvider)->set(2);
  Counting view;
  view.follow();
  EXPECT_EQ(view.builds, 0);
  EXPECT_EQ(view.follower->container(), nullptr);
  // The label had no parent, so this move is what first gives it a container; the build runs
  // inside setParent.
  view.label->setParent(&a);
  EXPECT_EQ(view.builds, 1);
  EXPECT_EQ(view.label->text(), QStringLiteral("0"));
  view.label->setParent(&b);
  EXPECT_EQ(view.builds, 2);
  EXPECT_EQ(view.label->text(), QStringLiteral("2"));
  first.notifier(numberProvider)->set(5);
  settle();
  EXPECT_EQ(view.label->text(), QStringLiteral("2")) << "the old container no longer drives it";
}

TEST(Follow, AGivenContainerHoldsWhereverTheWidgetLies) {
  Container given;
  Container other;
  QWidget root;
  other.attach(&root);
  Counting view(&root);
  view.follow(&given);
  // The label lies under other, whose number stays 0, so reading 4 proves that the ancestor was
  // passed over.
  given.notifier(numberProvider)->set(4);
  settle();
  EXPECT_EQ(view.follower->container(), &given);
  EXPECT_EQ(view.label->text(), QStringLiteral("4"));
}

TEST(Follow, RetranslatesAtOnceAndOnEachChangeOfLanguageOrPalette) {
  QWidget root;
  Counting view(&root);
  // No container is attached here, so only the retranslate half runs.
  view.follow();
  EXPECT_EQ(view.retranslations, 1);
  root.setLocale(QLocale(QStringLiteral("vi")));
  EXPECT_EQ(view.retranslations, 2);
  QPalette dark = root.palette();
  // The label has set only its own WindowText, so it still inherits Window from root and gets a
  // PaletteChange.
  dark.setColor(QPalette::Window, Qt::black);
  root.setPalette(dark);
  EXPECT_EQ(view.retranslations, 3);
  view.follower->retranslate();
  EXPECT_EQ(view.retranslations, 4);
}

TEST(Follow, GoesWithTheWidget) {
  Container container;
  QWidget root;
  container.attach(&root);
  // Lives apart from its label, so the build count can still be read after the label is deleted.
  auto *view = new Counting(&root);
  view->follow();
  QPointer<Follower> follower = view->follower;
  delete view->label;
  EXPECT_TRUE(follower.isNull());
  // A Consumer left behind would now run build on the deleted label; the count staying at 1 shows
  // that none was.
  container.notifier(numberProvider)->set(1);
  settle();
  EXPECT_EQ(view->builds, 1);
  delete view;
}

}  // namespace
}  // namespace brimgorn::state
