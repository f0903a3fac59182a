#include "app/src/ui/shell/start_failure_page.h"

#include <QLabel>

#include "app/l10n/texts/shell.h"
#include "app/src/state/follow.h"
#include "app/src/ui/states.h"

namespace brimgorn::shell {

StartFailurePage::StartFailurePage(QString reason, QWidget *parent)
    : kit::StatePanel(parent), _reason(std::move(reason)) {
  setObjectName(QStringLiteral("start-failure"));
  setArt(new ui::Art(ui::Mood::dark, 3));
  if (auto *message = findChild<QLabel *>(QStringLiteral("state-message"))) {
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  state::followLook(this, [this] {
    setTitle(l10n::ShellTexts::of(this).cannotStart);
    // The reason stays as the program wrote it: it is what a bug report needs.
    setMessage(_reason);
  });
}

}  // namespace brimgorn::shell
