#include "app/src/ui/shell/account_banners.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/l10n/app_localizations.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/shell/later_features.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

PassphraseChangedBanner::PassphraseChangedBanner(state::Container &container, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("passphrase-changed-banner"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(12);
  auto *icon = new QLabel(QStringLiteral("🗝"));
  row->addWidget(icon);
  _text = new QLabel;
  _text->setObjectName(QStringLiteral("passphrase-changed-text"));
  _text->setWordWrap(true);
  row->addWidget(_text, 1);
  _enter = new QPushButton;
  _enter->setObjectName(QStringLiteral("passphrase-changed-enter"));
  _enter->setFlat(true);
  _enter->setCursor(Qt::PointingHandCursor);
  row->addWidget(_enter);
  connect(_enter, &QPushButton::clicked, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(later::confirmPassphrasePage());
  });
  retranslate();
  QWidget::setVisible(false);
  _watch = std::make_unique<state::Consumer>(container, [this](state::Ref ref) {
    _changed = ref.watch(account::passphraseChangedProvider);
    setVisible(_changed);
  });
}

PassphraseChangedBanner::~PassphraseChangedBanner() = default;

void PassphraseChangedBanner::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) retranslate();
}

void PassphraseChangedBanner::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _text->setText(l10n::pick(l, QStringLiteral("The passphrase was reset on another device."),
                            QStringLiteral("Cụm mật khẩu vừa được đặt lại trên một thiết bị khác.")));
  _enter->setText(l10n::pick(l, QStringLiteral("Enter"), QStringLiteral("Nhập")));
}

void PassphraseChangedBanner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const bool light = palette().color(QPalette::Window).lightness() >= 128;
  QColor tint = (light ? theme::Lantern::light() : theme::Lantern::dark()).alert;
  tint.setAlphaF(0.22F);
  p.fillRect(rect(), tint);
}

_AccountBanner::_AccountBanner(const char *key, QWidget *parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(key));
  QWidget::setVisible(false);
}

}  // namespace brimgorn
