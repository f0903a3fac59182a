/*
 * Draws icons from a tiny hand-made atlas into clear images and checks single pixels, so scaling,
 * centring, sharpness and the silhouette are each tied to exact coordinates. The last test instead
 * lays out sprites of the real atlas, plain and as silhouettes, and takes a screenshot per theme.
 */
#include "app/src/world/map/sprite_icon.h"

#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/src/ui/theme/lantern.h"
#include "app/src/world/map/assets.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"

namespace brimgorn::world {
namespace {

constexpr QRgb kRed = 0xFFE8622E, kGreen = 0xFF467A4A;

// An atlas of two sprites: "wide" (20 x 10, red with a green middle column and one clear pixel)
// and "tall" (8 x 16, green).
std::shared_ptr<const WorldAssets> smallArt() {
  auto art = std::make_shared<WorldAssets>();
  art->atlas = QImage(40, 20, QImage::Format_ARGB32_Premultiplied);
  art->atlas.fill(Qt::transparent);
  QPainter p(&art->atlas);
  p.fillRect(0, 0, 20, 10, QColor::fromRgba(kRed));
  // Painted after the red, so the column at x = 10 replaces it there.
  p.fillRect(10, 0, 1, 10, QColor::fromRgba(kGreen));
  p.fillRect(30, 0, 8, 16, QColor::fromRgba(kGreen));
  p.end();
  // The painter has ended by now, so this direct write to the image does not collide with it. The
  // corner pixel becomes fully transparent.
  art->atlas.setPixel(0, 0, 0);
  art->rects = {{"wide", QRect(0, 0, 20, 10)}, {"tall", QRect(30, 0, 8, 16)}};
  return art;
}

// What the icon paints, on a clear picture of its size.
QImage painted(SpriteIcon &icon) {
  QImage picture(icon.size(), QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  // Leaving out the DrawWindowBackground flag keeps the widget's background off the picture, so
  // pixels the icon does not paint keep an alpha of 0.
  icon.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

TEST(SpriteIconPaint, AWideSpriteFitsByItsWidthAndIsCentredVertically) {
  SpriteIcon icon(smallArt(), "wide", 40);
  const QImage picture = painted(icon);
  // Scaled by 2 to 40 x 20, rows 10 to 29.
  for (int y : {0, 9, 30, 39}) EXPECT_EQ(qAlpha(picture.pixel(20, y)), 0) << y;
  // The rows are the first, a middle and the last one painted. Column 39 comes from sprite column
  // 19, columns 20 and 21 from the green column 10, and 22 from column 11.
  for (int y : {10, 19, 29}) {
    EXPECT_EQ(picture.pixel(39, y), kRed) << y;
    EXPECT_EQ(picture.pixel(20, y), kGreen) << y;  // the green column, doubled, unsmoothed
    EXPECT_EQ(picture.pixel(21, y), kGreen) << y;
    EXPECT_EQ(picture.pixel(22, y), kRed) << y;
  }
  EXPECT_EQ(qAlpha(picture.pixel(0, 10)), 0);  // the clear pixel stays clear
  EXPECT_EQ(qAlpha(picture.pixel(1, 11)), 0);

  // Reusing the same icon shows that setSprite replaces the earlier cut-out and its scale.
  icon.setSprite("tall");  // 8 x 16 in 40: 20 x 40, columns 10 to 29
  const QImage tall = painted(icon);
  EXPECT_EQ(qAlpha(tall.pixel(9, 20)), 0);
  EXPECT_EQ(tall.pixel(10, 20), kGreen);
  EXPECT_EQ(tall.pixel(29, 39), kGreen);
  EXPECT_EQ(qAlpha(tall.pixel(30, 20)), 0);
}

TEST(SpriteIconPaint, AnUnknownNameOrNoArtPaintsNothing) {
  // Covers a name missing from the atlas, an empty name and a null atlas pointer; the constructor
  // has to cope with each.
  for (auto [art, name] : std::initializer_list<std::pair<std::shared_ptr<const WorldAssets>, const char *>>{
           {smallArt(), "no_such_sprite"}, {smallArt(), ""}, {nullptr, "wide"}}) {
    SCOPED_TRACE(name);
    SpriteIcon icon(art, name, 24);
    const QImage picture = painted(icon);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(qAlpha(picture.pixel(x, y)), 0) << x << "," << y;
    }
  }
}

TEST(SpriteIconPaint, TheSilhouetteIsOneFlatColourInTheSpritesShape) {
  SpriteIcon icon(smallArt(), "wide", 20, true);
  const QImage picture = painted(icon);
  // 20 x 10 at scale 1, rows 5 to 14.
  EXPECT_EQ(picture.pixel(5, 7), SpriteIcon::kSilhouette);
  EXPECT_EQ(picture.pixel(10, 7), SpriteIcon::kSilhouette);  // the green column too
  EXPECT_EQ(qAlpha(picture.pixel(0, 5)), 0);                 // the clear pixel
  EXPECT_EQ(qAlpha(picture.pixel(5, 2)), 0);

  // The silhouette overwrote the colours in the cut-out, so green can return only if the setter
  // cuts the sprite out of the atlas again.
  icon.setSilhouette(false);
  EXPECT_EQ(painted(icon).pixel(10, 7), kGreen);
}

class SpriteIconScreen : public testing::ScreenTest {};

TEST_F(SpriteIconScreen, LooksDeliberateWithAndWithoutSilhouette) {
  state::Container container;
  auto art = testing::await(WorldAssets::load(container));
  for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
    auto *shelf = new QWidget;
    auto *rows = new QVBoxLayout(shelf);
    for (bool silhouette : {false, true}) {
      auto *row = new QHBoxLayout;
      for (const char *name : {"item_chest", "item_crystal", "fox_wag", "light_orb", "campfire_0",
                               "building_lighthouse", "lantern_post_camp", "item_moth", "fog"}) {
        row->addWidget(new SpriteIcon(art, name, 64, silhouette));
      }
      row->addStretch(1);
      // Adding the row to the shelf's layout makes the shelf the parent of the icons, so deleting
      // the shelf below deletes them too.
      rows->addLayout(row);
    }
    // The stretch takes the spare height, which keeps the two rows together at the top.
    rows->addStretch(1);
    show(shelf);
    screenshot(brightness == theme::Brightness::dark ? "dark" : "light");
    delete shelf;  // the next brightness shows its own shelf alone
  }
}

}  // namespace
}  // namespace brimgorn::world
