/*
 * Builds the strips that tell about the state of the account. The passphrase banner starts hidden
 * and then follows a provider for its visibility and the window's language for its texts; its
 * button pushes the confirmation page on the surrounding navigator. The other three come from
 * small factory functions and share one hidden, empty widget class that differs only in its key.
 */
#include "app/src/ui/shell/account_banners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/l10n/texts/shell.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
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
    // Without a navigator around the banner the click does nothing.
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(later::confirmPassphrasePage());
  });
  // Hidden explicitly before following starts, so showing the parent does not reveal the banner
  // until the provider says true.
  QWidget::setVisible(false);
  state::follow(
      this, container, [this](state::Ref ref) { setVisible(ref.watch(account::passphraseChangedProvider)); },
      [this] {
        // The label and button are created empty; their texts are set here so that a language
        // change rewrites them.
        const l10n::ShellTexts &t = l10n::ShellTexts::of(this);
        _text->setText(t.passphraseReset);
        _enter->setText(t.enterPassphrase);
      });
}

PassphraseChangedBanner::~PassphraseChangedBanner() = default;

void PassphraseChangedBanner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Light or dark is judged from the palette's window colour: lightness runs from 0 to 255, so 240
  // picks the light alert colour and 30 the dark one.
  const bool light = palette().color(QPalette::Window).lightness() >= 128;
  QColor tint = (light ? theme::Lantern::light() : theme::Lantern::dark()).alert;
  // At 0.22 the tint is mostly transparent, and the background behind the strip shows through.
  tint.setAlphaF(0.22F);
  p.fillRect(rect(), tint);
}

namespace {

// A banner whose condition never holds in this build.
class AccountBanner : public QWidget {
 public:
  explicit AccountBanner(const char *key) {
    setObjectName(QString::fromLatin1(key));
    QWidget::setVisible(false);
  }
  // Asks for no room in a layout.
  QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace

// This and the two functions below return a widget without a parent, so the caller has to place it
// in a layout or otherwise own it.
QWidget *keysRotatedBanner() { return new AccountBanner("keys-rotated-banner"); }
QWidget *deletionScheduledBanner() { return new AccountBanner("deletion-scheduled-banner"); }
QWidget *vaultWasResetBanner() { return new AccountBanner("vault-reset-banner"); }

}  // namespace brimgorn
