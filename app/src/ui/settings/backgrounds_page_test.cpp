// The scene backgrounds page against the real core's lists: the global scene without lists, a
// chosen list with and without a scene of its own, a chosen list deleted elsewhere, the stored
// preferences exactly, and screenshots.
#include "app/src/ui/settings/backgrounds_page.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>

#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::settings {
namespace {

using namespace tasks::testing_support;

class BackgroundsTest : public TasksOnCore {
 public:
  BackgroundsPage *open() {
    auto *home = new QWidget;
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    // Tall enough for every tile: a click lands on what the window shows.
    window().resize(640, 1100);
    auto *page = new BackgroundsPage;
    navigator->push(page);
    EXPECT_TRUE(eventually([&] {
      settle();
      return combo()->count() == 1 + static_cast<int>(await(bridge::app::getLists()).size());
    }));
    return page;
  }
  QComboBox *combo() { return find<QComboBox>("backgrounds-apply"); }
  void apply(int index) {
    emit combo()->activated(index);
    settle();
  }
  Backgrounds backgrounds() { return container->read(backgroundsProvider); }
  // The tiles' state: the selected scene's key, and whether they take taps.
  std::pair<QString, bool> tiles() {
    QString selected;
    bool enabled = true;
    for (const char *name : {"scene-none", "scene-camp", "scene-lake", "scene-forest"}) {
      auto *tile = find<QAbstractButton>(name);
      if (tile->isChecked()) selected += QString::fromLatin1(name);
      enabled = enabled && tile->isEnabled();
    }
    return {selected, enabled};
  }
  bool ownRowShown() { return find<QWidget>("scene-own")->isVisible(); }
};

TEST_F(BackgroundsTest, WithoutListsTheTilesChangeTheGlobalScene) {
  await(bridge::app::deleteList(list.id));
  open();
  EXPECT_EQ(combo()->count(), 1);
  EXPECT_EQ(combo()->itemText(0), "All lists");
  EXPECT_EQ(tiles(), (std::pair<QString, bool>{"scene-camp", true}));
  click("scene-lake");
  EXPECT_EQ(backgrounds().global, Scene::lake);
  EXPECT_EQ(QSettings().value("gornbrim.bg").toString(), "lake");
  EXPECT_EQ(tiles(), (std::pair<QString, bool>{"scene-lake", true}));
  click("layout-sky");
  click("backgrounds-motion-switch");
  EXPECT_EQ(QSettings().value("gornbrim.bg_layout").toString(), "sky");
  EXPECT_FALSE(QSettings().value("gornbrim.bg_motion").toBool());
  EXPECT_TRUE(find<QPushButton>("layout-sky")->isChecked());
  EXPECT_FALSE(find<QPushButton>("layout-horizon")->isChecked());
}

TEST_F(BackgroundsTest, ItsOwnSceneStartsAsACopyOfTheGlobalOneAndKeepsItsOwnWay) {
  open();
  click("scene-forest");
  apply(1);
  EXPECT_TRUE(ownRowShown());
  // A list without a scene of its own: the global one shown, the tiles disabled.
  EXPECT_EQ(tiles(), (std::pair<QString, bool>{"scene-forest", false}));
  EXPECT_TRUE(find<QPushButton>("scene-app")->isChecked());
  screenshot("list-without-own-scene");
  click("scene-own");
  EXPECT_EQ(backgrounds().perList.value(list.id), Scene::forest);
  EXPECT_EQ(tiles(), (std::pair<QString, bool>{"scene-forest", true}));
  EXPECT_EQ(QSettings().value("gornbrim.bg_lists").toString(), QStringLiteral("{\"%1\":\"forest\"}").arg(list.id));
  // The global scene changes; the list keeps its own.
  apply(0);
  click("scene-lake");
  EXPECT_EQ(backgrounds().global, Scene::lake);
  EXPECT_EQ(backgrounds().forList(list.id), Scene::forest);
  // Its own scene none: drawn without a scene while the global one is lake.
  apply(1);
  click("scene-none");
  EXPECT_EQ(backgrounds().forList(list.id), Scene::none);
  EXPECT_EQ(QSettings().value("gornbrim.bg_lists").toString(), QStringLiteral("{\"%1\":\"none\"}").arg(list.id));
  for (const char *locale : {"en", "vi"}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot(QStringLiteral("list-chosen-%1").arg(variant(locale, b)));
    }
  }
  look(theme::Brightness::light, "en");
  // Back to the app's scene: the entry goes.
  click("scene-app");
  EXPECT_FALSE(backgrounds().perList.contains(list.id));
  EXPECT_EQ(QSettings().value("gornbrim.bg_lists").toString(), "{}");
}

TEST_F(BackgroundsTest, AChosenListDeletedElsewhereReturnsToAllLists) {
  open();
  apply(1);
  click("scene-own");
  EXPECT_TRUE(ownRowShown());
  await(bridge::app::deleteList(list.id));
  EXPECT_TRUE(eventually([&] {
    settle();
    return combo()->count() == 1;
  }));
  EXPECT_FALSE(ownRowShown());
  EXPECT_EQ(combo()->currentIndex(), 0);
  EXPECT_EQ(tiles(), (std::pair<QString, bool>{"scene-camp", true}));
  click("scene-forest");
  EXPECT_EQ(backgrounds().global, Scene::forest);
}

TEST_F(BackgroundsTest, StoredPreferencesAreReadBack) {
  QSettings().setValue("gornbrim.bg", "banana");
  QSettings().setValue("gornbrim.bg_lists", R"({"a":"lake","b":"moon"})");
  QSettings().setValue("gornbrim.bg_layout", "sky");
  QSettings().setValue("gornbrim.bg_motion", false);
  const Backgrounds b = backgrounds();
  EXPECT_EQ(b.global, Scene::camp) << "an unknown name reads as camp";
  EXPECT_EQ(b.perList.value("a"), Scene::lake);
  EXPECT_EQ(b.perList.value("b"), Scene::camp);
  EXPECT_EQ(b.layout, SceneLayout::sky);
  EXPECT_FALSE(b.motion);
}

}  // namespace
}  // namespace brimgorn::settings
