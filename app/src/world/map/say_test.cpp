/*
 * Checks that worldSay does nothing without a host, and that with one a second text takes the
 * first one's place before the event loop runs. The second test reads the bar at two moments:
 * straight after the calls for the count and the text, then after settling for its pixels. It does
 * so under both the light and the dark theme.
 */
#include "app/src/world/map/say.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::say {
namespace {

class WorldSayTest : public testing::ScreenTest {};

TEST_F(WorldSayTest, WithoutAHostNothingShows) {
  worldSay(nullptr, "The river is too deep.");
  settle();
  EXPECT_EQ(findOptional("notice"), nullptr);
}

TEST_F(WorldSayTest, ASecondNoticeReplacesTheFirstAtOnceInTheNightColoursOfEveryTheme) {
  for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
    kit::NoticeHost *host = kit::NoticeHost::of(&window());
    worldSay(host, "The river is too deep. Build the bridge to cross.");
    worldSay(host, "You can only clear fog next to land you've explored.");
    // No turn of the event loop between them: the first is already gone from the screen.
    int showing = 0;
    for (auto *bar : window().findChildren<kit::NoticeBar *>()) showing += bar->isVisible() ? 1 : 0;
    EXPECT_EQ(showing, 1);
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(host->current()->text(), "You can only clear fog next to land you've explored.");

    settle();
    auto *bar = find<kit::NoticeBar>("notice");
    const QImage picture = bar->grab().toImage();
    // Four pixels in from the right edge, the sample reads the bar's surface and not its letters.
    EXPECT_EQ(picture.pixel(picture.width() - 4, picture.height() / 2), kNoticeSurface);
    // The text's upright strokes are drawn in its colour, whatever the theme's notice ink.
    const QImage letters = find<QLabel>("notice/notice-text")->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // One exact match is enough, since smoothed letter edges blend ink and surface.
    bool inked = false;
    for (int y = 0; y < letters.height() && !inked; ++y) {
      for (int x = 0; x < letters.width() && !inked; ++x) inked = letters.pixel(x, y) == kNoticeText;
    }
    EXPECT_TRUE(inked);
    screenshot(brightness == theme::Brightness::dark ? "dark" : "light");
    // Clears the bar so that the next theme's count starts from none.
    host->hide();
    settle();
  }
}

}  // namespace
}  // namespace brimgorn::say
