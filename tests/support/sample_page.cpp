/*
 * Builds a page of labels in a column, sets the window's locale and theme to match, and shows the
 * page through the ScreenTest; also makes the names of the shots.
 */
#include "tests/support/sample_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimgorn::testing {

QWidget *showSamplePage(ScreenTest &test, const char *locale, theme::Brightness brightness) {
  // Any other locale gets the English texts, while the window still takes the locale as given.
  const bool vietnamese = QString::fromLatin1(locale) == "vi";
  auto *page = new QWidget;
  page->setObjectName("page");
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(14);
  auto *title = new QLabel(vietnamese ? "Hôm nay" : "Today");
  title->setFont(theme::lantern::lanternText(theme::Lantern::light()).headlineSmall.font(title->font()));
  column->addWidget(title);
  const QStringList rows = vietnamese ? QStringList{"Mua tem", "Gửi bưu kiện", "Tưới cây"}
                                      : QStringList{"Buy stamps", "Post the parcel", "Water the plants"};
  for (const QString &row : rows) column->addWidget(new QLabel(row));
  // Takes up the spare height, so the rows stay together at the top.
  column->addStretch();
  // Locale and theme are set first, so the page is already in its final look when it is shown.
  test.window().setLocale(QLocale(QString::fromLatin1(locale)));
  theme::lantern::applyTheme(&test.window(), theme::lantern::lanternTheme(brightness));
  test.show(page);
  return page;
}

QString shotName(const char *what, const char *locale, theme::Brightness brightness) {
  // For example "sheet-vi-dark".
  return QStringLiteral("%1-%2-%3").arg(what, locale, brightness == theme::Brightness::dark ? "dark" : "light");
}

}  // namespace brimgorn::testing
