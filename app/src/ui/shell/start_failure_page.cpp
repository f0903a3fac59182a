#include "app/src/ui/shell/start_failure_page.h"

#include <QEvent>
#include <QLabel>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/states.h"

namespace brimgorn::shell {

StartFailurePage::StartFailurePage(QString reason, QWidget *parent)
    : kit::StatePanel(parent), _reason(std::move(reason)) {
  setObjectName(QStringLiteral("start-failure"));
  setArt(new ui::Art(ui::Mood::dark, 3));
  if (auto *message = findChild<QLabel *>(QStringLiteral("state-message"))) {
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  retranslate();
}

void StartFailurePage::changeEvent(QEvent *event) {
  kit::StatePanel::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) retranslate();
}

void StartFailurePage::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  setTitle(l10n::pick(l, QStringLiteral("Brimgorn can't start"), QStringLiteral("Brimgorn chưa khởi động được")));
  // The reason stays as the program wrote it: it is what a bug report needs.
  setMessage(_reason);
}

}  // namespace brimgorn::shell
