/*
 * Fills a state panel with art set once and texts set from a look follower.
 */
#include "app/src/ui/shell/opening_page.h"

#include "app/l10n/texts/shell.h"
#include "app/src/state/follow.h"
#include "app/src/ui/states.h"

namespace brimgorn::shell {

OpeningPage::OpeningPage(QWidget *parent) : kit::StatePanel(parent) {
  setObjectName(QStringLiteral("opening"));
  setArt(new ui::Art(ui::Mood::search, 3));
  // The texts are fetched inside the callback, so each run uses the page's current ones.
  state::followLook(this, [this] {
    const l10n::ShellTexts &t = l10n::ShellTexts::of(this);
    setTitle(t.openingTitle);
    setMessage(t.openingText);
  });
}

}  // namespace brimgorn::shell
