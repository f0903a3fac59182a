#include "app/src/ui/shell/home_page.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

HomePage::HomePage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home"));
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("home-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).headlineSmall.font(_title->font()));
  _title->setAlignment(Qt::AlignCenter);
  _note = new QLabel(this);
  _note->setObjectName(QStringLiteral("home-note"));
  _note->setAlignment(Qt::AlignCenter);
  _note->setWordWrap(true);
  _note->setForegroundRole(QPalette::PlaceholderText);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(8);
  layout->addStretch(1);
  layout->addWidget(_title);
  layout->addWidget(_note);
  layout->addStretch(1);
  retranslate();
}

void HomePage::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) retranslate();
}

void HomePage::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _title->setText(l10n::pick(l, QStringLiteral("Home"), QStringLiteral("Trang chủ")));
  _note->setText(
      l10n::pick(l, QStringLiteral("Your data is open. The pages of Brimgorn are not in this build yet."),
                 QStringLiteral("Dữ liệu của bạn đã mở. Các trang của Brimgorn chưa có trong bản dựng này.")));
}

}  // namespace brimgorn
