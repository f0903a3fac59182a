// The scenes' names, labels and pictures: each name the pages ask for has its picture among the
// assets, at the art size its views lay it out by.
#include "app/src/ui/backgrounds.h"

#include <QLocale>

#include <gtest/gtest.h>

#include "app/src/ui/pixel.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

// Adds nothing to the screen fixture but a suite name for the scene tests.
class SceneNamesTest : public testing::ScreenTest {};

// Runs each scene through both brightnesses and compares the built names with ones spelled out
// here, so a changed prefix or suffix fails even if a picture by the new name exists.
TEST_F(SceneNamesTest, EachSceneNamesItsPicturesAndTheyExistAtTheirArtSize) {
  using theme::Brightness;
  // `stored` serves three checks: the stored form, the plain name, and the middle part of the
  // picture names.
  struct Case {
    Scene scene;
    const char *stored;
    const char *english;
    const char *vietnamese;
  };
  const l10n::AppLocalizations &en = l10n::lookupAppLocalizations(QLocale("en"));
  const l10n::AppLocalizations &vi = l10n::lookupAppLocalizations(QLocale("vi"));
  for (const Case &c : std::initializer_list<Case>{{Scene::none, "none", "None", "Không"},
                                                   {Scene::camp, "camp", "Campfire", "Lửa trại"},
                                                   {Scene::lake, "lake", "Lake", "Hồ"},
                                                   {Scene::forest, "forest", "Forest", "Rừng"}}) {
    // Adds the scene to each failure message, since the loop runs the same checks for all four.
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(scene::storedName(c.scene), c.stored);
    EXPECT_EQ(scene::label(en, c.scene), QString::fromUtf8(c.english));
    EXPECT_EQ(scene::label(vi, c.scene), QString::fromUtf8(c.vietnamese));
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
      const QString time = b == Brightness::dark ? QStringLiteral("_night") : QStringLiteral("_dawn");
      EXPECT_EQ(scene::sky(b), "sky" + time);
      EXPECT_EQ(ui::PixelImage::asset(scene::sky(b)).size(), QSize(130, 44));
      // none has a stored form and a label but no pictures, so its names must be empty and the
      // asset checks are skipped.
      if (c.scene == Scene::none) {
        EXPECT_EQ(scene::name(c.scene), QString());
        for (const QString &picture :
             {scene::header(c.scene, b), scene::band(c.scene, b), scene::wide(c.scene, b), scene::ridge(c.scene, b)}) {
          EXPECT_TRUE(picture.isEmpty()) << picture.toStdString();
        }
        continue;
      }
      EXPECT_EQ(scene::name(c.scene), c.stored);
      EXPECT_EQ(scene::band(c.scene, b), QStringLiteral("band_%1%2").arg(c.stored, time));
      struct Picture {
        QString name;
        QString expected;
        QSize size;
      };
      // Lake in the dark, for example, must give "hz_lake_night" at 130 × 100, "wide_lake_night"
      // at 640 × 50 and "ridge_lake_night" at 130 × 18.
      for (const Picture &p :
           {Picture{scene::header(c.scene, b), QStringLiteral("hz_%1%2").arg(c.stored, time), {130, 100}},
            Picture{scene::wide(c.scene, b), QStringLiteral("wide_%1%2").arg(c.stored, time), {640, 50}},
            Picture{scene::ridge(c.scene, b), QStringLiteral("ridge_%1%2").arg(c.stored, time), {130, 18}}}) {
        EXPECT_EQ(p.name, p.expected);
        // Loads by the name the code returned, not the expected one, so this checks what a page
        // would really ask for.
        EXPECT_EQ(ui::PixelImage::asset(p.name).size(), p.size) << p.name.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace brimgorn
