#include "app/src/ui/desktop/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/l10n/texts/places.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::desktop {

PlaceholderPage::PlaceholderPage(const QString &feature, l10n::TextRef title, QWidget *parent)
    : QWidget(parent), _titleText(std::move(title)) {
  setObjectName(QStringLiteral("placeholder-") + feature);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("placeholder-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).headlineSmall.font(_title->font()));
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  _note = new QLabel(this);
  _note->setObjectName(QStringLiteral("placeholder-note"));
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
  // The labels get their words only here, not at construction, so a change of language rewrites
  // them in place.
  state::followLook(this, [this] {
    _title->setText(_titleText(this));
    _note->setText(l10n::PlaceTexts::of(this).notInThisBuild);
  });
}

const state::Provider<PageMakers> pageMakersProvider([](state::Ref) { return PageMakers{}; });

// The null test comes first, so Container::of never sees a null context. Without a container the
// result is a PageMakers whose functions are all empty, which callers test before calling.
PageMakers pageMakersOf(const QWidget *context) {
  state::Container *container = context != nullptr ? state::Container::of(context) : nullptr;
  return container != nullptr ? container->read(pageMakersProvider) : PageMakers{};
}

QWidget *taskDetailPage(const QWidget *context, const QString &taskId, std::optional<DetailSlot> slot) {
  if (const PageMakers makers = pageMakersOf(context); makers.taskDetail) return makers.taskDetail(taskId, slot);
  auto *page = new PlaceholderPage(QStringLiteral("task-details"), &l10n::PlaceTexts::taskDetails);
  page->setProperty("taskId", taskId);
  return page;
}

QWidget *searchPage(const QWidget *context) {
  if (const PageMakers makers = pageMakersOf(context); makers.search) return makers.search();
  return new PlaceholderPage(QStringLiteral("search"), &l10n::PlaceTexts::search);
}

QWidget *listsPage(const QWidget *context) {
  if (const PageMakers makers = pageMakersOf(context); makers.lists) return makers.lists();
  return new PlaceholderPage(QStringLiteral("manage-lists"), &l10n::PlaceTexts::manageLists);
}

}  // namespace brimgorn::desktop

namespace brimgorn::tasks_page {

void promptNewList(QWidget *view) {
  if (const desktop::PageMakers makers = desktop::pageMakersOf(view); makers.newListPrompt) {
    makers.newListPrompt(view);
    return;
  }
  // The page is created only once a navigator is found, so there is nothing to clean up without
  // one.
  if (kit::Navigator *navigator = kit::Navigator::of(view)) {
    navigator->push(new desktop::PlaceholderPage(QStringLiteral("new-list"), &l10n::PlaceTexts::newList));
  }
}

}  // namespace brimgorn::tasks_page
