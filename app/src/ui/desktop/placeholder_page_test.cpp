// The stand-in pages: each names its feature in the page's language, and "New list" opens as a
// route.
#include "app/src/ui/desktop/placeholder_page.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

using testing::ScreenTest;

class PlaceholderTest : public ScreenTest {
 public:
  // The fixture keeps what it showed; the next page shows alone.
  static void hideAll(QWidget *page) { page->hide(); }
};

TEST_F(PlaceholderTest, EachStandInNamesItsFeatureInBothLanguages) {
  struct Case {
    const char *key;
    std::function<QWidget *()> make;
    const char *en, *vi;
  };
  const Case cases[] = {
      {"placeholder-task-details", [] { return taskDetailPage(nullptr, QStringLiteral("t")); }, "Task details",
       "Chi tiết việc"},
      {"placeholder-search", [] { return searchPage(nullptr); }, "Search", "Tìm kiếm"},
      {"placeholder-manage-lists", [] { return listsPage(nullptr); }, "Manage lists", "Quản lý danh sách"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    auto *page = c.make();
    show(page);
    for (const char *locale : {"en", "vi"}) {
      window().setLocale(QLocale(QString::fromLatin1(locale)));
      settle();
      const bool en = locale[0] == 'e';
      EXPECT_EQ(find<QLabel>(QString::fromLatin1(c.key) + "/placeholder-title")->text(),
                QString::fromUtf8(en ? c.en : c.vi));
      EXPECT_EQ(find<QLabel>(QString::fromLatin1(c.key) + "/placeholder-note")->text(),
                QString::fromUtf8(en ? "Not in this build yet." : "Chưa có trong bản này."));
    }
    hideAll(page);
  }
  // One page in both languages and themes.
  auto *page = searchPage(nullptr);
  show(page);
  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
    for (const char *locale : {"en", "vi"}) {
      window().setLocale(QLocale(QString::fromLatin1(locale)));
      settle();
      screenshot(QString::fromLatin1(locale) + (brightness == theme::Brightness::dark ? "-dark" : "-light"), page);
    }
  }
}

TEST_F(PlaceholderTest, NewListOpensItsStandInAsARoute) {
  auto *home = new QWidget;
  auto *navigator = new kit::Navigator(home);
  show(navigator);
  tasks_page::promptNewList(home);
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(find<QLabel>("placeholder-new-list/placeholder-title")->text(), QStringLiteral("New list"));
  // Outside any navigator there is nothing to open on, and nothing fails.
  QWidget loose;
  tasks_page::promptNewList(&loose);
}

}  // namespace
}  // namespace brimgorn::desktop
