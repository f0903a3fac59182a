// The desktop column's breakpoint, the sky's whole scale factor and anchoring, its art by theme,
// and the header with and without a scene (screenshots in both languages and themes).
#include "app/src/ui/desktop/desktop_pieces.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

class DesktopPiecesTest : public testing::ScreenTest {
 public:
  void theme(theme::Brightness b) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(b));
    settle();
  }
};

TEST_F(DesktopPiecesTest, TheColumnShowsItsSidePageFrom860) {
  for (int width : {859, 860, 1200}) {
    SCOPED_TRACE(width);
    auto *content = new QLabel(QStringLiteral("content"));
    auto *side = new QLabel(QStringLiteral("side"));
    auto *column = new DesktopColumn(content, side);
    column->setFixedWidth(width);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("holder"));
    column->setParent(holder);
    holder->setMinimumSize(width, 400);
    show(holder);
    window().resize(width, 400);
    settle();
    column->resize(width, 400);
    settle();
    EXPECT_EQ(column->showsSide(), width >= 860);
    EXPECT_EQ(side->isVisible(), width >= 860);
    EXPECT_EQ(content->width(), 560);
    if (width >= 860) {
      EXPECT_EQ(content->x(), 0);
      EXPECT_EQ(side->geometry(), QRect(561, 0, width - 561, 400));
    } else {
      EXPECT_EQ(content->x(), (width - 560) / 2);
    }
    holder->hide();
  }
  // Without a side page the content is centred whatever the width.
  auto *alone = new DesktopColumn(new QLabel(QStringLiteral("alone")));
  show(alone);
  window().resize(1000, 400);
  settle();
  EXPECT_FALSE(alone->showsSide());
}

TEST_F(DesktopPiecesTest, TheSkyScalesItsArtByAWholeFactorAnchoredBottomRight) {
  struct Case {
    int height, k;
  };
  for (const Case &c : {Case{1, 1}, Case{50, 1}, Case{51, 2}, Case{100, 2}, Case{101, 3}}) {
    EXPECT_EQ(DesktopSky::scaleFor(c.height), c.k) << c.height;
  }
  for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
    theme(b);
    auto *sky = new DesktopSky(Scene::camp, QStringLiteral("Plan"));
    sky->setFixedSize(700, 101);
    show(sky);
    const QString name = QStringLiteral("wide_camp_") + (b == theme::Brightness::dark ? "night" : "dawn");
    EXPECT_EQ(sky->artName(), name);
    const QImage art = ui::PixelImage::asset(name).toImage();
    ASSERT_FALSE(art.isNull());
    const QImage drawn = sky->grab().toImage();
    // The picture's bottom-right pixel fills the band's bottom-right 3 × 3.
    for (int d = 1; d <= 3; ++d) {
      EXPECT_EQ(drawn.pixel(700 - d, 101 - d), art.pixel(639, 49) | 0xFF000000u);
    }
    // Three band pixels per art pixel: column 638 of the art lands 4–6 from the right.
    EXPECT_EQ(drawn.pixel(700 - 5, 101 - 2), drawn.pixel(700 - 6, 101 - 2));
    sky->hide();
  }
  EXPECT_EQ(DesktopSky(Scene::none, QStringLiteral("x")).artName(), QString());
}

TEST_F(DesktopPiecesTest, HeadersWithAndWithoutAScene) {
  for (Scene scene : {Scene::none, Scene::camp, Scene::lake, Scene::forest}) {
    for (const char *locale : {"en", "vi"}) {
      const bool en = locale[0] == 'e';
      auto *leading = new QPushButton(en ? QStringLiteral("Week") : QStringLiteral("Tuần"));
      auto *action = new QPushButton(en ? QStringLiteral("Add habit") : QStringLiteral("Thêm thói quen"));
      auto *header = new DesktopHeader(scene, en ? QStringLiteral("Habits") : QStringLiteral("Thói quen"),
                                       en ? QStringLiteral("3 of 5 done today") : QStringLiteral("Xong 3 trên 5 hôm nay"),
                                       leading, {action});
      show(header);
      window().resize(900, 300);
      EXPECT_EQ(header->sky()->height(),
                scene == Scene::none ? DesktopHeader::kSkyWithout : DesktopHeader::kSkyWithScene);
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        theme(b);
        header->adjustSize();
        header->resize(900, header->sizeHint().height());
        settle();
        screenshot((scene::name(scene).isEmpty() ? QStringLiteral("none") : scene::name(scene)) + "-" + locale +
                       (b == theme::Brightness::dark ? "-dark" : "-light"),
                   header);
      }
      header->hide();
    }
  }
}

}  // namespace
}  // namespace brimgorn::desktop
