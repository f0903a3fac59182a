#include "app/src/ui/desktop/split_pages.h"
#include "app/l10n/texts/places.h"

#include "app/src/state/container.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/splits/splits_services.h"

namespace brimgorn {
namespace {

// Pushes `page` with the splits screen marked as showing, then puts the flag back as it was.
state::Future<void> pushShowingSplits(QWidget *context, QWidget *page) {
  kit::Navigator *navigator = kit::Navigator::of(context);
  state::Container *container = state::Container::of(context);
  // The page has no parent yet, so it is deleted here when nothing can take it; the flag stays
  // untouched.
  if (navigator == nullptr || container == nullptr) {
    delete page;
    return state::Future<void>::ready();
  }
  auto shown = container->notifier(splits::splitsShownProvider);
  // With a detail opened above the splits page this reads true, so closing the detail leaves the
  // flag set for the page below.
  const bool before = container->read(splits::splitsShownProvider);
  shown->set(true);
  return navigator->push(page).then([shown, before](const QVariant &) { shown->set(before); });
}

}  // namespace

namespace desktop {

QWidget *splitsPage(bool onGroups) {
  QWidget *page = new PlaceholderPage(QStringLiteral("splits"), &l10n::PlaceTexts::splitBill);
  page->setProperty("onGroups", onGroups);
  return page;
}

QWidget *splitDetailPage(const QString &splitId) {
  QWidget *page = new PlaceholderPage(QStringLiteral("split-detail"), &l10n::PlaceTexts::splitBill);
  page->setProperty("splitId", splitId);
  return page;
}

}  // namespace desktop

namespace more_page {

state::Future<void> openSplits(QWidget *context, bool onGroups) {
  return pushShowingSplits(context, desktop::splitsPage(onGroups));
}

state::Future<void> openSplitDetail(QWidget *context, const QString &splitId) {
  return pushShowingSplits(context, desktop::splitDetailPage(splitId));
}

}  // namespace more_page

}  // namespace brimgorn
