/*
 * Keeps the chosen focus length in a provider and shows it as a row of choice chips. A tap does
 * not select its chip directly: it sets the notifier, and the chips then repaint from the watched
 * value, so a change made elsewhere shows the same way. Opening focus on a task goes through the
 * navigator found from the view.
 */
#include "app/src/ui/focus/focus_values.h"

#include <QHBoxLayout>

#include "app/l10n/texts/focus.h"
#include "app/l10n/texts/places.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"

namespace brimgorn {
namespace focus {

const state::NotifierProvider<LocalMinutes> focusLengthProvider([] {
  return std::make_shared<LocalMinutes>(QStringLiteral("brimgorn.focus.length"), 25);
});

const state::AsyncFamily<QString, int> focusMinutesProvider([](state::Ref ref, const QString &taskId) {
  // Only world() is selected, so a data version change that leaves it equal does not fetch the
  // minutes again.
  ref.watch(providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.world(); }));
  return bridge::focus::focusMinutesForTask(taskId).then([](std::uint32_t minutes) { return int(minutes); });
});

FocusLengthChips::FocusLengthChips(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("focus-length-chips"));
  // The wrapping row sits centred.
  auto *centre = new QHBoxLayout(this);
  centre->setContentsMargins(0, 0, 0, 0);
  auto *row = new QWidget(this);
  centre->addWidget(row, 0, Qt::AlignHCenter);
  auto *flow = new kit::FlowLayout(row, 8, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < kLengths.size(); ++i) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, QString(), row);
    chip->setObjectName(QStringLiteral("focus-length-%1").arg(kLengths[i]));
    const int minutes = kLengths[i];
    // The length is captured by value, since the loop index is gone by the time of a tap.
    connect(chip, &kit::Chip::clicked, this, [this, minutes] {
      if (state::Container *container = state::Container::of(this)) {
        container->notifier(focusLengthProvider)->set(minutes);
      }
    });
    flow->addWidget(chip);
    _chips[i] = chip;
  }
  // Set up after the loop because both callbacks dereference every entry of _chips. The second one
  // sets the text, which is why the chips start with an empty label.
  state::follow(
      this,
      [this](state::Ref ref) {
        const int length = ref.watch(focusLengthProvider);
        for (std::size_t i = 0; i < kLengths.size(); ++i) _chips[i]->setSelected(kLengths[i] == length);
      },
      [this] {
        const l10n::FocusTexts &t = l10n::FocusTexts::of(this);
        for (std::size_t i = 0; i < kLengths.size(); ++i) _chips[i]->setText(t.minutes.arg(kLengths[i]));
      });
}

}  // namespace focus

namespace focus_page {

QWidget *standIn() { return new desktop::PlaceholderPage(QStringLiteral("focus"), &l10n::PlaceTexts::focus); }

void focusOnTask(QWidget *view, const QString &taskId) {
  QWidget *page = standIn();
  page->setProperty("taskId", taskId);
  if (kit::Navigator *navigator = kit::Navigator::of(view)) {
    navigator->push(page);
  } else {
    // The page has no parent yet, so without a navigator to take it, it must be deleted here.
    delete page;
  }
}

}  // namespace focus_page
}  // namespace brimgorn
