/*
 * Lays pages out by the nearest enclosing pane instead of the window, and carries a chosen task
 * from a list to the column beside it. wide::openTask writes the task's id into the provider of
 * the pane's slot, and a DetailColumn that follows the same slot swaps its page in response. The
 * two meet only through the state container, so both must be given the same one. Lookups climb the
 * parent chain at the time of the call, so the answer depends on where a widget sits then. Tab
 * order inside a pane is worked out anew from Qt's focus chain at each move.
 */
#include "app/src/ui/desktop/wide.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QVBoxLayout>

#include <vector>

#include "app/l10n/texts/desktop.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/states.h"

namespace brimgorn::desktop {
namespace {

// The search starts at the context itself, so a pane asked about itself is its own nearest. The
// type is tested before the window check: a match that is itself a window counts, but the search
// does not go on to that window's parent.
template <class T>
T *nearestInWindow(const QWidget *context) {
  for (const QWidget *w = context; w != nullptr; w = w->parentWidget()) {
    if (auto *found = qobject_cast<const T *>(w)) return const_cast<T *>(found);
    if (w->isWindow()) break;
  }
  return nullptr;
}

// The window's focus chain with every pane's widgets gathered, nested panes within their pane, at
// the place of the pane's first widget in the chain. Widgets outside any pane keep their places.
QList<QWidget *> groupedFocusChain(QWidget *window) {
  struct Group {
    const WidePane *pane = nullptr;
    // Each entry is a widget or, where widget is null, the subgroup at that index.
    std::vector<std::pair<QWidget *, std::size_t>> entries;
  };
  // Group 0 is the root and holds what lies outside any pane.
  std::vector<Group> groups(1);
  // Finds the pane's subgroup in `parent` or appends one; the moment of appending fixes the pane's
  // place in the order. Groups refer to one another by index because push_back may move them in
  // memory.
  auto groupIn = [&groups](std::size_t parent, const WidePane *pane) {
    for (const auto &[widget, index] : groups[parent].entries) {
      if (widget == nullptr && groups[index].pane == pane) return index;
    }
    groups.push_back(Group{pane, {}});
    const std::size_t index = groups.size() - 1;
    groups[parent].entries.emplace_back(nullptr, index);
    return index;
  };
  // Bounds the walk in case the chain does not lead back to the window.
  int guard = 0;
  for (QWidget *w = window->nextInFocusChain(); w != window && w != nullptr && guard < 100000;
       w = w->nextInFocusChain(), ++guard) {
    if (w->window() != window) continue;
    QList<const WidePane *> panes;  // innermost first
    for (QWidget *up = w->parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
      if (auto *pane = qobject_cast<const WidePane *>(up)) panes.prepend(pane);
    }
    std::size_t group = 0;
    // Descends from the outermost pane to the innermost: the walk up prepends each pane it meets,
    // so the last one found stands first. With fields a1 b1 a2 b2 in two panes, the root holds
    // subgroups A and B, and flattening gives a1 a2 b1 b2.
    for (const WidePane *pane : panes) group = groupIn(group, pane);
    groups[group].entries.emplace_back(w, 0);
  }
  QList<QWidget *> order;
  auto flatten = [&](auto &&self, std::size_t group) -> void {
    for (const auto &[widget, index] : groups[group].entries) {
      if (widget != nullptr) {
        order.append(widget);
      } else {
        self(self, index);
      }
    }
  };
  flatten(flatten, 0);
  return order;
}

// Whether Tab may stop at `w`, as Qt decides it for its own focus chain.
bool takesTabFocus(const QWidget *w, const QWidget *window, const QWidget *from) {
  const Qt::FocusPolicy needed =
      QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls ? Qt::TabFocus : Qt::StrongFocus;
  // All bits of `needed` must be present, so where StrongFocus is asked for, a widget with
  // TabFocus alone is passed over.
  if ((w->focusPolicy() & needed) != needed) return false;
  if (w->focusProxy() != nullptr || w == from) return false;
  return w->isVisibleTo(window) && w->isEnabled();
}

}  // namespace

namespace wide {

// One value per slot, so opening a task in the tasks slot leaves the calendar's selection alone.
const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> selectedTaskProvider([](const DetailSlot &) {
  return std::make_shared<SelectedTaskNotifier>();
});
const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> detailTitleFocusProvider([](const DetailSlot &) {
  return std::make_shared<SelectedTaskNotifier>();
});

int layoutWidth(const QWidget *context) {
  // The pane decides even when the window is larger: a 500-wide pane in a 1400-wide window is not
  // wide.
  if (const WidePane *pane = WidePane::nearest(context)) return pane->width();
  return context->window()->width();
}

bool isWide(const QWidget *context) { return layoutWidth(context) >= kWideFrom; }

void openTask(const QWidget *context, state::Container &container, const QString &taskId, bool editTitle) {
  // Only the nearest pane is asked. One without a slot leads to the navigator even if a pane
  // further out has a slot; without a navigator either, nothing happens.
  if (const std::optional<DetailSlot> slot = WidePane::detailOf(context)) {
    container.notifier(selectedTaskProvider(*slot))->set(taskId);
    if (editTitle) container.notifier(detailTitleFocusProvider(*slot))->set(taskId);
    return;
  }
  if (kit::Navigator *navigator = kit::Navigator::of(context)) navigator->push(taskDetailPage(context, taskId));
}

}  // namespace wide

WidePane::WidePane(std::optional<DetailSlot> slot, QWidget *child, QWidget *parent)
    : ChildHost(child, parent), _slot(slot) {
  setObjectName(QStringLiteral("wide-pane"));
}

WidePane *WidePane::nearest(const QWidget *context) { return nearestInWindow<WidePane>(context); }

bool WidePane::focusNextPrevChild(bool next) {
  // Qt's chain follows creation order, which can interleave the widgets of panes built side by
  // side; Tab follows the chain with each pane's widgets kept together instead.
  QWidget *top = window();
  QWidget *from = top->focusWidget();
  const QList<QWidget *> order = groupedFocusChain(top);
  const qsizetype at = from ? order.indexOf(from) : -1;
  // Focus that is missing from the order or lies outside this pane is left to Qt's own handling.
  if (at < 0 || !isAncestorOf(from)) return QWidget::focusNextPrevChild(next);
  const qsizetype count = order.size();
  for (qsizetype step = 1; step < count; ++step) {
    // Going back adds count - step instead of subtracting, which keeps the index from turning
    // negative: from 0 of 7, the first step back is (0 + 6) % 7 = 6. Steps 1 to count - 1 try each
    // other entry once.
    QWidget *to = order[(at + (next ? step : count - step)) % count];
    if (takesTabFocus(to, top, from)) {
      to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

std::optional<DetailSlot> WidePane::detailOf(const QWidget *context) {
  const WidePane *pane = nearest(context);
  return pane ? pane->slot() : std::nullopt;
}

DetailColumn::DetailColumn(state::Container &container, DetailSlot slot, QWidget *parent)
    : QWidget(parent), _slot(slot) {
  setObjectName(QStringLiteral("detail-column"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  state::follow(
      this, container,
      [this](state::Ref ref) {
        // Watched so that a title-focus request lives until the page it names takes it.
        ref.watch(wide::detailTitleFocusProvider(_slot));
        show(ref.watch(wide::selectedTaskProvider(_slot)));
      },
      [this] { retranslate(); });
}

DetailColumn::~DetailColumn() = default;

void DetailColumn::retranslate() {
  // With a task open there is no empty state to update, so its page is left alone here.
  auto *empty = _shown ? nullptr : qobject_cast<ui::EmptyState *>(_page.data());
  if (empty == nullptr) return;
  const l10n::DesktopTexts &t = l10n::DesktopTexts::of(this);
  empty->setTitle(t.nothingOpen);
  empty->setMessage(t.pickTask);
}

void DetailColumn::show(const std::optional<QString> &taskId) {
  // _shown starts out as none, so without _built the first call with no task would look unchanged
  // and the column would stay blank.
  if (_built && taskId == _shown) return;
  _built = true;
  _shown = taskId;
  if (_page) {
    layout()->removeWidget(_page);
    _page->hide();
    // Deletion waits for the event loop, so the old page outlives a handler of its own that
    // changed the selection. Until then it is hidden and out of the layout.
    _page->deleteLater();
  }
  if (taskId) {
    _page = taskDetailPage(this, *taskId, _slot);
  } else {
    const l10n::DesktopTexts &t = l10n::DesktopTexts::of(this);
    _page = new ui::EmptyState(ui::Mood::rest, t.nothingOpen, t.pickTask, nullptr, true);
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
  // Stored before the signal, so a receiver that calls flag() reads the new value.
  _flag = flag;
  emit changed(flag);
}

bool DesktopPlace::inside(const QWidget *context) {
  // The nearest place decides, whatever flag a place further out has.
  const DesktopPlace *place = nearestInWindow<DesktopPlace>(context);
  return place != nullptr && place->flag();
}

}  // namespace brimgorn::desktop
