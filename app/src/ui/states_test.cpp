/*
 * Tests the placeholder states, their picture and showRead in real widgets. Most cases put a state
 * into a themed page with a locale, show it, and then read labels and buttons by object name. The
 * language cases change the page's locale afterwards and expect the same widgets to carry the new
 * texts. The last case drives showRead by hand through a sequence of reads, where each step
 * depends on the value kept by the one before.
 */
#include "app/src/ui/states.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/backgrounds.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::ui {
namespace {

using theme::Brightness;
using theme::Lantern;

class StatesTest : public testing::ScreenTest {
 protected:
  // A page in a theme and language, holding `content`.
  QWidget *page(Brightness brightness, const char *locale, QWidget *content) {
    // Theme and locale are set on the page alone, so the content has to pick them up from its
    // parent, as in the app.
    auto *p = new QWidget;
    p->setLocale(QLocale(QString::fromLatin1(locale)));
    theme::lantern::applyTheme(p, theme::lantern::lanternTheme(brightness));
    p->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(p);
    // Without margins the content fills the page, which keeps the centring checks about the state
    // itself.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return p;
  }
  QLabel *label(const QString &key) { return find<QLabel>(key); }
};

TEST_F(StatesTest, EmptyStateShowsItsMoodTextsAndAction) {
  int added = 0;
  auto *add = new QPushButton("Add a task");
  // The lambda refers to a local counter, so the button may only be clicked while this test runs.
  QObject::connect(add, &QPushButton::clicked, [&] { ++added; });
  auto *empty = new EmptyState(Mood::rest, "All clear", "Rest by the fire, or add something for later.", add);
  show(page(Brightness::light, "en", empty));
  screenshot("rest-light");

  EXPECT_EQ(label("state-title")->text(), "All clear");
  EXPECT_EQ(label("state-title")->font().pixelSize(), 18);
  EXPECT_EQ(label("state-message")->palette().color(label("state-message")->foregroundRole()),
            Lantern::light().inkSoft);
  // The lamplighter is 32 units high, and the full-size state draws it at scale 4, giving 128
  // pixels.
  EXPECT_EQ(empty->picture()->lamplighter()->height(), 32 * 4);
  click("state-action");
  EXPECT_EQ(added, 1);
  // Centred: the column's middle is the panel's.
  QLabel *title = label("state-title");
  // Both centres are compared in the panel's coordinates; 2 pixels of slack absorb the rounding of
  // halves.
  EXPECT_NEAR(title->mapTo(empty, title->rect().center()).x(), empty->width() / 2, 2);
  Art *art = empty->picture();
  EXPECT_NEAR(art->mapTo(empty, art->rect().center()).x(), empty->width() / 2, 2);
}

TEST_F(StatesTest, CompactEmptyStateIsSmallerAndHasNoActionUnlessGiven) {
  auto *empty = new EmptyState(Mood::search, "No matches", "Try another word.", nullptr, true);
  show(page(Brightness::dark, "en", empty));
  screenshot("compact-dark");
  EXPECT_TRUE(empty->isCompact());
  EXPECT_EQ(label("state-title")->font().pixelSize(), 15);
  // At the compact scale of 2 the 24 by 32 figure becomes 48 by 64.
  EXPECT_EQ(empty->picture()->lamplighter()->size(), QSize(48, 64));
  EXPECT_EQ(findOptional("state-action"), nullptr);
  EXPECT_EQ(label("state-message")->palette().color(label("state-message")->foregroundRole()), Lantern::dark().inkSoft);
}

TEST_F(StatesTest, EmptyStateKeepsClearOfTheSceneGround) {
  // The inset ends up in the bottom margin of the layout inside the scrolled widget, so it is
  // measured there.
  auto margin = [](EmptyState *s) { return s->widget()->layout()->contentsMargins().bottom(); };
  auto *plain = new EmptyState(Mood::rest, "All clear", "Nothing due today.");
  auto *scene = new QWidget;
  // The ground is declared on the parent, and the state must find it by looking upwards from
  // itself.
  scene->setProperty(SceneGround::kInset, 80);
  auto *inScene = new EmptyState(Mood::rest, "All clear", "Nothing due today.", nullptr, false, nullptr);
  auto *sceneLayout = new QVBoxLayout(scene);
  sceneLayout->addWidget(inScene);
  auto *both = new QWidget;
  auto *h = new QHBoxLayout(both);
  h->addWidget(plain);
  h->addWidget(scene);
  show(page(Brightness::light, "en", both));
  // The panel's own margin is taken from the state outside the scene, so the check holds whatever
  // that margin is.
  const int base = margin(plain);
  EXPECT_EQ(SceneGround::bottomOf(plain), 0);
  EXPECT_EQ(SceneGround::bottomOf(inScene), 80);
  EXPECT_EQ(margin(inScene), base + 80);
}

TEST_F(StatesTest, ArtFitsItsMoodAndScreenReadersSkipIt) {
  Art rest(Mood::rest, 4), search(Mood::search, 2), dark(Mood::dark, 3);
  for (Art *art : {&rest, &search, &dark}) {
    // These pictures have no parent and no layout, so they must take their own preferred size
    // before geometry is compared.
    art->adjustSize();
    art->show();
  }
  settle();
  ASSERT_NE(rest.campfire(), nullptr);
  EXPECT_EQ(rest.campfire()->size(), QSize(64, 64));
  // The two images differ in height (128 and 64 pixels at scale 4), so equal bottoms prove the
  // bottom alignment.
  EXPECT_EQ(rest.campfire()->geometry().bottom(), rest.lamplighter()->geometry().bottom()) << "one ground line";
  EXPECT_GT(rest.campfire()->x(), rest.lamplighter()->geometry().right());
  EXPECT_EQ(search.campfire(), nullptr);
  EXPECT_EQ(search.opacity(), 1.0);
  EXPECT_EQ(dark.campfire(), nullptr);
  EXPECT_DOUBLE_EQ(dark.opacity(), 0.45);
  // Scale 3 of the 24 by 32 figure.
  EXPECT_EQ(dark.lamplighter()->size(), QSize(72, 96));
  for (Art *art : {&rest, &search, &dark}) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(art);
    ASSERT_NE(a, nullptr);
    // The query goes through the factory that Art installs, so this also checks that the factory
    // is in place.
    EXPECT_TRUE(a->state().invisible);
    EXPECT_EQ(a->childCount(), 0);
  }
}

TEST_F(StatesTest, LoadingStateIsAnnouncedInTheLanguageOfItsPage) {
  auto *loading = new LoadingState;
  QWidget *p = page(Brightness::dark, "en", loading);
  show(p);
  screenshot("loading-dark");
  EXPECT_EQ(loading->accessibleName(), QString::fromUtf8("Loading\u2026"));
  EXPECT_EQ(loading->picture()->mood(), Mood::search);
  EXPECT_EQ(loading->picture()->lamplighter()->height(), 96);
  // A parent's locale passes down to its children. The next line checks the name without settling
  // first, so the change must arrive at once.
  p->setLocale(QLocale("vi_VN"));
  EXPECT_EQ(loading->accessibleName(), QString::fromUtf8("Đang tải\u2026"));

  // It has no page and is not shown: the compact scale is fixed in the constructor, 32 units times
  // 2.
  LoadingState compact(true);
  EXPECT_EQ(compact.picture()->lamplighter()->height(), 64);
}

TEST_F(StatesTest, ErrorStateRetriesAndSwitchesLanguageWithItsPage) {
  int retries = 0;
  auto *error = new ErrorState([&] { ++retries; });
  QWidget *p = page(Brightness::light, "en", error);
  show(p);
  screenshot("error-en-light");
  EXPECT_EQ(label("state-title")->text(), "The lamp went out");
  EXPECT_EQ(label("state-message")->text(), "Your tasks couldn't be loaded. They are still safe on this device.");
  // This pointer is used again after the language changes, which proves that the button is
  // relabelled and not replaced.
  auto *retry = find<QPushButton>("state-action");
  EXPECT_EQ(retry->text(), "Try again");
  EXPECT_EQ(retry->property("variant").toString(), "outlined");
  EXPECT_EQ(error->picture()->mood(), Mood::dark);
  EXPECT_FALSE(error->isCompact());
  click("state-action");
  EXPECT_EQ(retries, 1);

  // The whole state switches with the page's language: no mixed-language screen.
  p->setLocale(QLocale(QLocale::Vietnamese));
  theme::lantern::applyTheme(p, theme::lantern::lanternTheme(Brightness::dark));
  settle();
  screenshot("error-vi-dark");
  EXPECT_EQ(label("state-title")->text(), "Đèn tắt mất rồi");
  EXPECT_EQ(label("state-message")->text(), "Chưa tải được danh sách việc. Đừng lo, dữ liệu vẫn nằm yên trên máy này.");
  EXPECT_EQ(retry->text(), "Thử lại");
  // A regional locale falls to the texts of its language.
  p->setLocale(QLocale("en_GB"));
  EXPECT_EQ(retry->text(), "Try again");
}

TEST_F(StatesTest, ErrorStateWithoutRetryHasNoButton) {
  show(page(Brightness::dark, "vi", new ErrorState));
  EXPECT_EQ(findOptional("state-action"), nullptr);
  EXPECT_EQ(label("state-title")->text(), "Đèn tắt mất rồi");
}

TEST_F(StatesTest, ShowReadKeepsTheLastValueThroughAReadAgainAndDropsItOnAFailure) {
  using Read = state::AsyncValue<int>;
  auto *host = new QWidget;
  auto *layout = new QVBoxLayout(host);
  show(host);
  std::optional<int> kept;
  // A guarded pointer turns null when its widget is deleted, so step can delete and report it
  // without further bookkeeping.
  QPointer<QWidget> current;
  int renders = 0, retries = 0;
  // Runs one read through showRead and returns the name of the state widget on show, or an empty
  // string when there is none.
  auto step = [&](const Read &read) {
    showRead(
        read, kept, QStringLiteral("numbers"), [&] { ++retries; },
        [&](QWidget *state) {
          // The old state goes before the new one is added, so name lookups can't find two.
          delete current;
          current = state;
          layout->addWidget(state);
        },
        [&] { ++renders; });
    settle();
    return current ? current->objectName() : QString();
  };
  EXPECT_EQ(step(Read::loading()), "numbers-loading");
  EXPECT_EQ(kept, std::nullopt);
  step(Read::data(4));
  EXPECT_EQ(kept, 4);
  // Render only counts here and leaves the loading widget in place, so the test deletes it by hand
  // before the next step.
  EXPECT_EQ(renders, 1);
  // Reading again shows what the read still has, and no loading state.
  delete current;
  // An empty name shows that no state widget was made: the read still has its value, so render ran
  // a second time.
  EXPECT_EQ(step(Read::data(4).reloading()), QString());
  EXPECT_EQ(kept, 4);
  EXPECT_EQ(renders, 2);
  // A failure drops the value, even one the read still carries, and "Try again" retries.
  EXPECT_EQ(step(Read::error(std::make_exception_ptr(std::runtime_error("x")), 4)), "numbers-error");
  EXPECT_EQ(kept, std::nullopt);
  // The path narrows the lookup to the button inside the error state.
  click("numbers-error/state-action");
  EXPECT_EQ(retries, 1);
  // The failure emptied the kept value, so a running read shows the loading state again, unlike
  // the read above that still had 4.
  EXPECT_EQ(step(Read::loading()), "numbers-loading");
  EXPECT_EQ(renders, 2);
}

}  // namespace
}  // namespace brimgorn::ui
