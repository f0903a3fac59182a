/*
 * Drives the sheet as a user would: showOutOfLight opens it over a caller widget, a button or a
 * drag closes it, and the returned future and the widgets on screen tell what followed. Each
 * start, and each case in a table, begins with reset, which gives a fresh container and caller so
 * that no loaded art is carried over. settle must run after each action before anything is
 * checked.
 */
#include "app/src/world/map/out_of_light.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/map/assets.h"
#include "app/src/world/map/sprite_icon.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"

namespace brimgorn::world {
namespace {

// Public, so that tables of cases can drive it.
class OutOfLight : public testing::ScreenTest {
 public:
  OutOfLight() { reset(); }
  ~OutOfLight() override { container.reset(); }

  // The container is attached before the caller is shown, so the caller can find it. English is
  // set because a test compares button text. The caller is a QPointer: it is null on the first
  // run, or after a test has deleted it, and deleting null does nothing.
  void reset() {
    container = std::make_unique<state::Container>(std::vector<state::Override>{testing::stillMotion()});
    container->attach(&window());
    window().setLocale(QLocale("en"));
    delete caller;
    caller = new QWidget;
    show(caller);
  }
  bool quickAddOpen() { return findOptional<quick_add_sheet::QuickAddSheet>("quick-add") != nullptr; }

  std::unique_ptr<state::Container> container;
  QPointer<QWidget> caller;
};

TEST_F(OutOfLight, AddATaskOpensQuickAddAndSettlesWhenThatCloses) {
  auto done = showOutOfLight(caller);
  settle();
  EXPECT_EQ(find<QPushButton>("out-of-light-add")->text(), "Add a task");
  click("out-of-light-add");
  settle();
  EXPECT_EQ(findOptional("out-of-light"), nullptr);
  EXPECT_TRUE(quickAddOpen());
  // Quick add is still open, and the future has to wait for it.
  EXPECT_FALSE(done.isSettled());
  // The first sheet is gone by now, as checked above, so this finds the one holding quick add.
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();
  EXPECT_TRUE(done.isSettled());
}

TEST_F(OutOfLight, RestingDraggingAwayOrAGoneCallerOpenNothing) {
  struct Case {
    const char *what;
    std::function<void(OutOfLight &)> act;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"rest by the fire", [](OutOfLight &t) { t.click("out-of-light-rest"); }},
           {"the sheet dragged away",
            [](OutOfLight &t) {
              QWidget *handle = t.find("sheet-handle");
              // Pulls the handle 400 pixels down, far enough to dismiss the sheet without an
              // answer.
              t.drag(handle, handle->rect().center(), handle->rect().center() + QPoint(0, 400));
            }},
           {"add a task after the caller went",
            [](OutOfLight &t) {
              // The sheet outlives its caller here; the answer is still true, but there is nothing
              // left to open quick add over.
              delete t.caller;
              t.click("out-of-light-add");
            }},
       }) {
    SCOPED_TRACE(c.what);
    reset();
    auto done = showOutOfLight(caller);
    settle();
    ASSERT_NE(findOptional("out-of-light"), nullptr);
    c.act(*this);
    settle();
    EXPECT_TRUE(done.isSettled());
    EXPECT_EQ(findOptional("out-of-light"), nullptr);
    EXPECT_FALSE(quickAddOpen());
  }
}

TEST_F(OutOfLight, TheCampfireShowsOnceTheWorldArtIsLoaded) {
  showOutOfLight(caller);
  settle();
  EXPECT_NE(findOptional<QLabel>("out-of-light-fire"), nullptr);  // the drawn flame
  // The kind of fire is chosen when the sheet is built, so this one has to go before the art can
  // show in a new one.
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();

  testing::await(WorldAssets::load(*container));
  showOutOfLight(caller);
  settle();
  auto *fire = find<SpriteIcon>("out-of-light-fire");
  EXPECT_EQ(fire->sprite(), "campfire_0");
  EXPECT_EQ(fire->size(), QSize(40, 40));
}

TEST_F(OutOfLight, LooksDeliberateInBothLanguagesAndThemes) {
  for (const char *language : {"en", "vi"}) {
    for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      reset();
      // Loaded anew each round, since reset replaced the container; locale and theme also follow
      // reset, which sets English.
      testing::await(WorldAssets::load(*container));
      window().setLocale(QLocale(language));
      theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
      showOutOfLight(caller);
      settle();
      screenshot(QStringLiteral("%1-%2").arg(language, brightness == theme::Brightness::dark ? "dark" : "light"));
      find<kit::BottomSheet>("sheet")->dismiss();
      settle();
    }
  }
  // Before the art: the drawn flame.
  reset();
  // The new container has not loaded any art, so the sheet falls back to the painted fire.
  showOutOfLight(caller);
  settle();
  screenshot("en-light-before-art");
}

}  // namespace
}  // namespace brimgorn::world
