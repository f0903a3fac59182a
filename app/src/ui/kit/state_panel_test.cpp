/*
 * Checks the two panels through a shown window: widgets are looked up by their object names, as
 * the panel sets them, and then measured or clicked. The cases cover the column's contents and
 * centring, the title's size in both forms and for both kinds of font size, scrolling in a short
 * window, and the loading panel's label and size.
 */
#include "app/src/ui/kit/state_panel.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

class StatePanelTest : public testing::ScreenTest {};

QLabel *art(const QColor &color) {
  auto *picture = new QLabel;
  QPixmap pixmap(64, 64);
  pixmap.fill(color);
  picture->setPixmap(pixmap);
  return picture;
}

TEST_F(StatePanelTest, ShowsArtTextsAndAnActionThatWorks) {
  auto *panel = new StatePanel;
  panel->setArt(art(QColor(0xFF, 0xB3, 0x47)));
  panel->setTitle("Đèn tắt mất rồi");
  panel->setMessage("Chưa tải được danh sách việc. Đừng lo, dữ liệu vẫn nằm yên trên máy này.");
  int retries = 0;
  auto *retry = new QPushButton("Thử lại");
  QObject::connect(retry, &QPushButton::clicked, [&] { ++retries; });
  panel->setAction(retry);
  show(panel);
  screenshot("error-vi");

  EXPECT_EQ(find<QLabel>("state-title")->text(), "Đèn tắt mất rồi");
  // Centred: the title's middle is the panel's.
  QLabel *title = find<QLabel>("state-title");
  // Two pixels of slack absorb the rounding of the centre and of the halved width.
  EXPECT_NEAR(title->mapTo(panel, title->rect().center()).x(), panel->width() / 2, 2);
  click("state-action");
  EXPECT_EQ(retries, 1);

  panel->setAction(nullptr);
  settle();
  EXPECT_EQ(findOptional("state-action"), nullptr);
  panel->setMessage("");
  // An empty text hides the label rather than leaving a blank line in the column.
  EXPECT_FALSE(find<QLabel>("state-message")->isVisible());
}

TEST_F(StatePanelTest, CompactTitleIsSmallerAndShortSpaceScrolls) {
  auto *panel = new StatePanel;
  panel->setTitle("All clear");
  panel->setMessage("Rest by the fire, or add something for later.");
  show(panel);
  const int large = find<QLabel>("state-title")->font().pointSize();
  panel->setCompact(true);
  EXPECT_LT(find<QLabel>("state-title")->font().pointSize(), large);

  panel->setArt(art(QColor(0x4F, 0x7C, 0xFF)));
  // The bottom margin alone becomes 424 px, more than the 200 px window, so the column has to
  // scroll whatever the fonts measure.
  panel->setBottomInset(400);
  window().resize(300, 200);
  settle();
  EXPECT_TRUE(panel->verticalScrollBar()->maximum() > 0);
}

// The lantern theme sizes its fonts in pixels: there is no point size to scale then.
TEST_F(StatePanelTest, TheTitleGrowsFromAFontSizedInPixels) {
  auto *panel = new StatePanel;
  QFont body = panel->font();
  body.setPixelSize(20);
  panel->setFont(body);
  panel->setTitle("All clear");
  show(panel);
  // From 20 px: 20 * 1.6 = 32 and 20 * 1.25 = 25. The compact case runs second on the same panel,
  // so it would read 40 if the scale were applied to the title's current size.
  for (const auto &[compact, pixels] : {std::pair{false, 32}, std::pair{true, 25}}) {
    SCOPED_TRACE(compact);
    panel->setCompact(compact);
    EXPECT_EQ(find<QLabel>("state-title")->font().pixelSize(), pixels);
  }
}

TEST_F(StatePanelTest, LoadingPanelAnnouncesItsLabel) {
  auto *loading = new LoadingPanel;
  loading->setObjectName("loading");
  loading->setLabel("Đang tải…");
  show(loading);
  EXPECT_EQ(loading->accessibleName(), "Đang tải…");
  screenshot("loading");
  loading->setCompact(true);
  // The compact hint is 64 px high, the full one 120, so 100 tells them apart.
  EXPECT_LT(loading->sizeHint().height(), 100);
}

}  // namespace
}  // namespace brimgorn::kit
