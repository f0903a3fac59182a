#include "app/src/ui/pixel.h"

#include <QImage>

#include <gtest/gtest.h>

#include "app/src/ui/kit/motion.h"
#include "tests/support/screen_test.h"

namespace brimgorn::ui {
namespace {

class PixelTest : public testing::ScreenTest {};

TEST_F(PixelTest, ArtIsEnlargedByWholeSquaresWithoutSmoothing) {
  const QImage source = PixelImage::asset("campfire_0").toImage();
  ASSERT_EQ(source.size(), QSize(16, 16));
  auto *art = new PixelImage("campfire_0", 64, 64);
  show(art);
  const QImage shot = art->grab().toImage();
  int opaque = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QColor want = source.pixelColor(x, y);
      if (want.alpha() != 255) continue;
      ++opaque;
      // Every screen pixel of the 4 × 4 square is the art pixel's colour, corners included.
      for (QPoint corner : {QPoint(0, 0), QPoint(3, 0), QPoint(0, 3), QPoint(3, 3)}) {
        ASSERT_EQ(shot.pixelColor(QPoint(4 * x, 4 * y) + corner).rgb(), want.rgb()) << x << "," << y;
      }
    }
  }
  EXPECT_GT(opaque, 50);
}

TEST_F(PixelTest, FitAndAlignmentPlaceTheArtInItsBox) {
  struct Case {
    Qt::AspectRatioMode fit;
    Qt::Alignment alignment;
    QRect expected;
  };
  // A 24 × 32 figure in a 100 × 64 box.
  for (const Case &c : std::initializer_list<Case>{
           {Qt::KeepAspectRatio, Qt::AlignCenter, QRect(26, 0, 48, 64)},
           {Qt::KeepAspectRatio, Qt::AlignLeft | Qt::AlignVCenter, QRect(0, 0, 48, 64)},
           {Qt::KeepAspectRatio, Qt::AlignRight | Qt::AlignBottom, QRect(52, 0, 48, 64)},
           {Qt::IgnoreAspectRatio, Qt::AlignCenter, QRect(0, 0, 100, 64)},
           {Qt::KeepAspectRatioByExpanding, Qt::AlignTop | Qt::AlignHCenter, QRect(0, 0, 100, 133)},
       }) {
    PixelImage image("lamplighter_idle_0", 100, 64, c.fit, c.alignment);
    EXPECT_EQ(image.artRect(), c.expected);
  }
  PixelImage missing("no_such_picture", 32, 32);
  EXPECT_TRUE(PixelImage::asset("no_such_picture").isNull());
  EXPECT_TRUE(missing.artRect().isNull());
  missing.grab();  // draws nothing, and does not fail
}

TEST_F(PixelTest, TheLamplighterIdlesUnlessMotionIsReduced) {
  auto *figure = new Lamplighter(2);
  EXPECT_EQ(figure->size(), QSize(48, 64));
  // Longer than one turn of waitUntil's event processing (10 ms), so no frame is skipped
  // between two looks even on a busy machine.
  figure->setFrameTime(std::chrono::milliseconds(100));
  state::Container container{{kit::motion::motionProvider.overrideWithValue(true)}};
  container.attach(&window());
  show(figure);
  ASSERT_TRUE(waitUntil([&] { return figure->frame() == 1; }));
  EXPECT_EQ(figure->name(), "lamplighter_idle_1");
  ASSERT_TRUE(waitUntil([&] { return figure->frame() == 0; }));

  // With motion off it comes back to its first frame and stays there.
  container.setOverride(kit::motion::motionProvider.overrideWithValue(false));
  ASSERT_TRUE(waitUntil([&] { return figure->frame() == 0; }));
  const std::chrono::milliseconds pause(300);
  waitUntil([] { return false; }, pause);
  EXPECT_EQ(figure->frame(), 0);
  EXPECT_EQ(figure->name(), "lamplighter_idle_0");
}

}  // namespace
}  // namespace brimgorn::ui
