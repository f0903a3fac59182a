// The desktop column's breakpoint, the sky's whole scale factor and anchoring, its art by theme,
// and the header with and without a scene (screenshots in both languages and themes).
#include "app/src/ui/desktop/desktop_pieces.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/src/ui/backgrounds.h"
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

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double skyLuminance(QRgb c) {
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}
double skyContrast(QRgb a, QRgb b) {
  const double la = skyLuminance(a) + 0.05, lb = skyLuminance(b) + 0.05;
  return std::max(la, lb) / std::min(la, lb);
}

// A translucent outline lets dark trees through behind dark ink; the scene outline is opaque in
// the colour opposite the ink, on every scene at dawn and at night.
TEST_F(DesktopPiecesTest, OverEverySceneTheTitleInkWearsAnOpaqueOutline) {
  for (Scene scene : {Scene::camp, Scene::lake, Scene::forest}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      SCOPED_TRACE(scene::wide(scene, b).toStdString());
      theme(b);
      auto grab = [&](const QString &title, std::optional<QString> subtitle) {
        auto *sky = new DesktopSky(scene, title, std::move(subtitle));
        sky->setFixedSize(900, DesktopHeader::kSkyWithScene);
        show(sky);
        const QImage drawn = sky->grab().toImage().convertToFormat(QImage::Format_RGB32);
        sky->hide();
        return drawn;
      };
      const QImage bare = grab(QString(), std::nullopt);
      const QImage drawn = grab(QStringLiteral("Habits"), QStringLiteral("3 of 5 done today"));
      const QRgb ink = theme::Lantern::of(b).ink.rgb();
      const QRgb outline = backgrounds::sceneOutline(b).front().color.rgb();
      auto inked = [&](QPoint at) { return drawn.pixel(at) == ink && bare.pixel(at) != ink; };
      // Two pixels out from the strokes' solid inside, past their soft edge: the outline's
      // colour, or at least 4.5 : 1 against the ink.
      int samples = 0, outlined = 0, clear = 0;
      for (int y = 2; y < drawn.height() - 2; ++y) {
        for (int x = 2; x < 400; ++x) {
          if (!inked({x, y})) continue;
          for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint out = QPoint(x, y) + 2 * d;
            if (inked(QPoint(x, y) + d) || inked(out)) continue;
            ++samples;
            if (drawn.pixel(out) == outline) ++outlined;
            if (skyContrast(ink, drawn.pixel(out)) >= 4.5) ++clear;
          }
        }
      }
      EXPECT_GT(samples, 100);
      // Many land on the outline's outer soft edge or in a narrow counter; a translucent outline
      // gives none of its own colour.
      EXPECT_GE(6 * outlined, samples);
      EXPECT_GE(10 * clear, 8 * samples);
    }
  }
}

TEST_F(DesktopPiecesTest, HeadersWithAndWithoutAScene) {
  for (Scene scene : {Scene::none, Scene::camp, Scene::lake, Scene::forest}) {
    for (const char *locale : {"en", "vi"}) {
      const bool en = locale[0] == 'e';
      auto *leading = new QPushButton(en ? QStringLiteral("Week") : QStringLiteral("Tuần"));
      auto *action = new QPushButton(en ? QStringLiteral("Add habit") : QStringLiteral("Thêm thói quen"));
      auto *header = new DesktopHeader(
          scene, en ? QStringLiteral("Habits") : QStringLiteral("Thói quen"),
          en ? QStringLiteral("3 of 5 done today") : QStringLiteral("Xong 3 trên 5 hôm nay"), leading, {action});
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
