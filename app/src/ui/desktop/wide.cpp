#include "app/src/ui/desktop/wide.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/states.h"

namespace brimgorn::desktop {
namespace {

template <class T>
T *nearestOf(const QWidget *context) {
  for (const QWidget *w = context; w != nullptr; w = w->parentWidget()) {
    if (auto *found = qobject_cast<const T *>(w)) return const_cast<T *>(found);
    if (w->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

namespace wide {

const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> selectedTaskProvider(
    [](const DetailSlot &) { return std::make_shared<SelectedTaskNotifier>(); });
const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> detailTitleFocusProvider(
    [](const DetailSlot &) { return std::make_shared<SelectedTaskNotifier>(); });

int layoutWidth(const QWidget *context) {
  if (const WidePane *pane = WidePane::nearest(context)) return pane->width();
  return context->window()->width();
}

bool isWide(const QWidget *context) { return layoutWidth(context) >= kWideFrom; }

void openTask(const QWidget *context, state::Container &container, const QString &taskId, bool editTitle) {
  if (const std::optional<DetailSlot> slot = WidePane::detailOf(context)) {
    container.notifier(selectedTaskProvider(*slot))->set(taskId);
    if (editTitle) container.notifier(detailTitleFocusProvider(*slot))->set(taskId);
    return;
  }
  if (kit::Navigator *navigator = kit::Navigator::of(context)) navigator->push(taskDetailPage(taskId));
}

}  // namespace wide

WidePane::WidePane(std::optional<DetailSlot> slot, QWidget *child, QWidget *parent)
    : ChildHost(child, parent), _slot(slot) {
  setObjectName(QStringLiteral("wide-pane"));
}

WidePane *WidePane::nearest(const QWidget *context) { return nearestOf<WidePane>(context); }

std::optional<DetailSlot> WidePane::detailOf(const QWidget *context) {
  const WidePane *pane = nearest(context);
  return pane ? pane->slot() : std::nullopt;
}

DetailColumn::DetailColumn(state::Container &container, DetailSlot slot, QWidget *parent)
    : QWidget(parent), _slot(slot) {
  setObjectName(QStringLiteral("detail-column"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _selection = std::make_unique<state::Consumer>(
      container, [this](state::Ref ref) { show(ref.watch(wide::selectedTaskProvider(_slot))); });
}

DetailColumn::~DetailColumn() { _selection.reset(); }

void DetailColumn::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // The empty state's texts are fixed when it is made.
  if (event->type() == QEvent::LocaleChange && _built && !_shown) {
    _built = false;
    show(std::nullopt);
  }
}

void DetailColumn::show(const std::optional<QString> &taskId) {
  if (_built && taskId == _shown) return;
  _built = true;
  _shown = taskId;
  if (_page) {
    layout()->removeWidget(_page);
    _page->hide();
    _page->deleteLater();
  }
  if (taskId) {
    _page = taskDetailPage(*taskId);
  } else {
    const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
    _page = new ui::EmptyState(
        ui::Mood::rest, l10n::pick(l, QStringLiteral("Nothing open yet"), QStringLiteral("Chưa mở việc nào")),
        l10n::pick(l, QStringLiteral("Pick a task to see its details here."),
                   QStringLiteral("Chọn một việc để xem chi tiết ở đây.")),
        nullptr, true);
  }
  _page->setProperty("detailPage", true);
  layout()->addWidget(_page);
  if (isVisible()) _page->show();
}

DesktopPlace::DesktopPlace(bool flag, QWidget *child, QWidget *parent) : ChildHost(child, parent), _flag(flag) {
  setObjectName(QStringLiteral("desktop-place"));
}

void DesktopPlace::setFlag(bool flag) {
  if (flag == _flag) return;
  _flag = flag;
  emit changed(flag);
}

bool DesktopPlace::inside(const QWidget *context) {
  const DesktopPlace *place = nearestOf<DesktopPlace>(context);
  return place != nullptr && place->flag();
}

}  // namespace brimgorn::desktop
