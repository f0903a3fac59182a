#include "app/src/ui/tasks/page/tasks_page.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/calendar/upcoming_view.h"
#include "app/src/ui/desktop/desktop_pieces.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/filters/filters_page.h"
#include "app/src/ui/tasks/row/swipeable.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::tasks {

using bridge::ListDto;
using bridge::TaskDto;
using l10n::pick;

namespace {

constexpr int kMenuEntryHeight = 48;
constexpr int kFirstRunIcon = 22;
constexpr int kHeaderButtonIcon = 18;

bool isDark(const QWidget *view) { return view->palette().color(QPalette::Window).lightness() < 128; }

std::optional<ListDto> knownList(const std::optional<QString> &selected, const QList<ListDto> &lists) {
  if (!selected) return std::nullopt;
  for (const ListDto &list : lists) {
    if (list.id == *selected) return list;
  }
  return std::nullopt;
}

// The icons of the header, in a 24 × 24 design box.
enum class HeaderGlyph { search, sort, lock, playlistAdd };

QIcon headerIcon(HeaderGlyph glyph, const QColor &ink, int size = 24) {
  return theme::paintedIcon(size, [glyph, ink, size](QPainter &p) {
    p.scale(size / 24.0, size / 24.0);
    QPen pen(ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
      case HeaderGlyph::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
      case HeaderGlyph::sort:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
      case HeaderGlyph::lock: {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath body;
        body.addRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        body.addEllipse(QPointF(12, 15.5), 1.6, 1.6);
        body.setFillRule(Qt::OddEvenFill);
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        break;
      }
      case HeaderGlyph::playlistAdd:
        p.drawLine(QPointF(4, 7), QPointF(15, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(11, 17));
        p.drawLine(QPointF(18, 13), QPointF(18, 21));
        p.drawLine(QPointF(14, 17), QPointF(22, 17));
        break;
    }
  });
}

QToolButton *headerAction(const QString &key, const QIcon &icon, const QString &tooltip) {
  auto *button = new QToolButton;
  button->setObjectName(key);
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

std::shared_ptr<providers::SelectedListNotifier> selectionOf(state::Container &container) {
  return container.notifier(providers::selectedListProvider);
}

// The tasks page that holds `view`, if one does: it outlives the chip row and the bodies, which
// are made again as the lists change.
TasksPage *tasksPageAbove(const QWidget *view) {
  for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
    if (auto *page = qobject_cast<TasksPage *>(up)) return page;
  }
  return nullptr;
}

}  // namespace

const state::NotifierProvider<SortModeNotifier> sortModeProvider([] { return std::make_shared<SortModeNotifier>(); });

PageLayout layoutFor(int windowWidth) {
  if (windowWidth < desktop::wide::kWideFrom) return PageLayout::narrow;
  if (windowWidth < 1100) return PageLayout::wide;
  return PageLayout::wideWithDetail;
}

QString _title(const l10n::AppLocalizations &l, const std::optional<QString> &selected, const QList<ListDto> &lists) {
  if (selected == QStringLiteral("*today")) return pick(l, QStringLiteral("Today"), QStringLiteral("Hôm nay"));
  if (selected == QStringLiteral("*starred")) return pick(l, QStringLiteral("Starred"), QStringLiteral("Gắn sao"));
  if (selected == QStringLiteral("*upcoming")) return pick(l, QStringLiteral("Upcoming"), QStringLiteral("Sắp tới"));
  if (const std::optional<ListDto> list = knownList(selected, lists)) return list->name;
  return pick(l, QStringLiteral("All"), QStringLiteral("Tất cả"));
}

QHash<QString, QColor> listColors(const QList<ListDto> &lists) {
  QHash<QString, QColor> colors;
  for (const ListDto &list : lists) colors.insert(list.id, actions::colorOf(list.color));
  return colors;
}

// ---- the list chips ----

_ListChips::_ListChips(QWidget *parent) : kit::ChipRow(parent) { setObjectName(QStringLiteral("list-chips")); }

_ListChips::~_ListChips() { _consumer.reset(); }

bool _ListChips::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
      follow();
      break;
    case QEvent::LocaleChange:
    case QEvent::PaletteChange:
      _shape.clear();
      if (_consumer) render();
      break;
    default:
      break;
  }
  return kit::ChipRow::event(event);
}

void _ListChips::follow() {
  state::follow(this, _container, _consumer, [this](state::Ref ref) {
    _selected = ref.watch(providers::selectedListProvider);
    const state::AsyncValue<QList<ListDto>> lists = ref.watch(providers::listsProvider);
    _lists = lists.hasValue() ? lists.value() : QList<ListDto>();
    const state::AsyncValue<QList<bridge::PinnedFilterDto>> pinned = ref.watch(pinnedFiltersProvider);
    // Unknown or failed pinned filters show none.
    _pinned = pinned.hasValue() && !pinned.hasError() ? pinned.value() : QList<bridge::PinnedFilterDto>();
    render();
  });
}

namespace {

// A choice chip's value, none for "All".
std::optional<QString> chipValue(const kit::Chip *chip) {
  const QVariant value = chip->property("chipValue");
  return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

void _ListChips::render() {
  // The same chips as shown: only the selection moves, and the row keeps its scroll position.
  QStringList shape{l10n::AppLocalizations::of(this).localeName()};
  for (const bridge::PinnedFilterDto &filter : _pinned) shape << filter.name;
  for (const ListDto &list : _lists) {
    shape << list.id + QLatin1Char('|') + list.name + QLatin1Char('|') + QString::number(list.openCount) +
                 QLatin1Char('|') + list.color;
  }
  const QString joined = shape.join(QChar(0x1f));
  if (joined == _shape) {
    for (kit::Chip *chip : findChildren<kit::Chip *>()) {
      if (chip->kind() == kit::Chip::Kind::Choice) chip->setSelected(chipValue(chip) == _selected);
    }
    return;
  }
  _shape = joined;
  clear();
  state::Container *container = _container;
  auto choice = [this, container](const QString &key, const QString &label, const std::optional<QString> &value) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, label);
    chip->setObjectName(key);
    chip->setShowCheckmark(false);
    chip->setSelected(value == _selected);
    if (value) chip->setProperty("chipValue", *value);
    connect(chip, &QAbstractButton::clicked, this,
            [container, value] { container->notifier(providers::selectedListProvider)->set(value); });
    add(chip);
    return chip;
  };
  choice(QStringLiteral("chip-today"), pick(this, "Today", "Hôm nay"), QStringLiteral("*today"));
  choice(QStringLiteral("chip-all"), pick(this, "All", "Tất cả"), std::nullopt);
  choice(QStringLiteral("chip-starred"), pick(this, "Starred", "Gắn sao"), QStringLiteral("*starred"));
  for (qsizetype i = 0; i < _pinned.size(); ++i) {
    const bridge::PinnedFilterDto filter = _pinned[i];
    auto *chip = new kit::Chip(kit::Chip::Kind::Action, filter.name);
    chip->setObjectName(QStringLiteral("pinned-filter-") + QString::number(i));
    connect(chip, &QAbstractButton::clicked, this, [this, filter] { filters_page::openFilters(this, filter); });
    add(chip);
  }
  choice(QStringLiteral("chip-upcoming"), pick(this, "Upcoming", "Sắp tới"), QStringLiteral("*upcoming"));
  for (const ListDto &list : _lists) {
    const QString label =
        list.openCount == 0 ? list.name : list.name + QStringLiteral("  ") + QString::number(list.openCount);
    kit::Chip *chip = choice(QStringLiteral("chip-list-") + list.id, label, list.id);
    chip->setLeadingDot(actions::colorOf(list.color));
  }
  auto *add = new kit::Chip(kit::Chip::Kind::Action, pick(this, "List", "Danh sách"));
  add->setObjectName(QStringLiteral("chip-new-list"));
  add->setLeadingIcon(detailIcon(DetailGlyph::plus, palette().color(QPalette::WindowText), 18));
  connect(add, &QAbstractButton::clicked, this, [this, container] {
    // The page, not this row, answers for the prompt: the row is made again on a theme change.
    QWidget *context = this;
    if (auto *page = tasksPageAbove(this)) context = page;
    tasks_page::promptNewList(context, selectionOf(*container));
  });
  this->add(add);
}

// ---- the first run ----

_FirstRun::_FirstRun(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("first-run"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  column->addStretch(1);
  auto *lock = new QLabel;
  lock->setObjectName(QStringLiteral("first-run-lock"));
  lock->setAlignment(Qt::AlignCenter);
  column->addWidget(lock);
  auto *title = new QLabel;
  title->setObjectName(QStringLiteral("first-run-title"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(title->font()));
  column->addWidget(title);
  auto *note = new QLabel;
  note->setObjectName(QStringLiteral("first-run-note"));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  note->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(note);
  auto *create = new QPushButton;
  create->setObjectName(QStringLiteral("create-first-lists"));
  create->setCursor(Qt::PointingHandCursor);
  column->addSpacing(12);
  column->addWidget(create, 0, Qt::AlignHCenter);
  column->addStretch(1);

  _retranslate = [this, title, note, create, lock] {
    title->setText(pick(this, "Only you can read your tasks.", "Việc của bạn, chỉ bạn đọc được."));
    note->setText(pick(this, "No account needed to start. You can turn on sync in Settings any time.",
                       "Không cần tài khoản để bắt đầu. Bạn có thể bật đồng bộ trong Cài đặt bất cứ lúc nào."));
    create->setText(pick(this, "Create your first lists", "Tạo danh sách đầu tiên"));
    theme::setLeadingIcon(create, headerIcon(HeaderGlyph::playlistAdd, theme::of(this).lantern.onAccent, kFirstRunIcon),
                          kFirstRunIcon);
    lock->setPixmap(headerIcon(HeaderGlyph::lock, theme::of(this).lantern.accent, 56).pixmap(56, 56));
  };
  _retranslate();
  connect(create, &QPushButton::clicked, this, [this, create] {
    state::Container *container = state::Container::of(this);
    if (!container) return;
    const providers::ListsCreator createLists = container->read(providers::createListsProvider);
    const QStringList names{pick(this, "Personal", "Cá nhân"), pick(this, "Work", "Công việc")};
    // This body goes as soon as the first list arrives: the page answers for a later failure.
    QWidget *context = this;
    if (auto *page = tasksPageAbove(this)) context = page;
    // Busy until it settles, so a second press cannot make the lists twice.
    create->setEnabled(false);
    QPointer<QPushButton> button(create);
    actions::run(context, [createLists, names] { return createLists(names); }).onSettled([button](const auto &) {
      if (button) button->setEnabled(true);
    });
  });
}

void _FirstRun::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    _retranslate();
  }
}

// ---- the starred view ----

namespace {
enum StarredKind { kStarredGap, kStarredTask };
}  // namespace

_StarredView::_StarredView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("starred-view"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("starred-rows"));
  _layout->addWidget(_rows);
  _rows->setKind(kStarredGap,
                 {[] { return new QWidget; }, [](QWidget *w, const kit::Row &row) { w->setObjectName(row.key); },
                  [](const kit::Row &row, int) { return row.data.toInt(); }});
  _rows->setKind(
      kStarredTask,
      {[] { return new Swipeable(TaskDto{}, new TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true)); },
       [this](QWidget *w, const kit::Row &row) {
         const TaskDto &task = _bound[static_cast<std::size_t>(row.data.toInt())];
         auto *swipe = static_cast<Swipeable *>(w);
         swipe->setTask(task);
         auto *tile = static_cast<TaskTile *>(swipe->content());
         tile->setFrame(_frame);
         tile->setTask(task);
         auto color = _colors.find(task.listId);
         tile->setListColor(color == _colors.end() ? std::nullopt : std::optional<QColor>(*color));
       },
       {}});
}

_StarredView::~_StarredView() { _consumer.reset(); }

bool _StarredView::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
      follow();
      break;
    case QEvent::LocaleChange:
      if (_tasks) render();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void _StarredView::follow() {
  state::follow(this, _container, _consumer, [this](state::Ref ref) {
    // The tiles' heights follow the frame: the rows are measured again on a new one.
    const TileFrame frame{tileDay(ref.watch(currentDayProvider)), ref.watch(vevaraOnProvider)};
    const state::AsyncValue<QList<ListDto>> lists = ref.watch(providers::listsProvider);
    if (lists.hasValue()) _colors = listColors(lists.value());
    state::Container *c = _container;
    ui::showRead(
        ref.watch(providers::starredProvider), _tasks, QStringLiteral("starred"),
        [c] { c->invalidate(providers::starredProvider); }, [this](QWidget *state) { showState(state); },
        [this, frame] {
          _frame = frame;
          render();
        });
  });
}

void _StarredView::showState(QWidget *state) {
  if (_state) {
    _layout->removeWidget(_state);
    _state->hide();
    _state->deleteLater();
  }
  _state = state;
  _rows->setVisible(state == nullptr);
  if (state) {
    _layout->addWidget(state);
    state->show();
  }
}

void _StarredView::render() {
  if (!_tasks) return;
  if (_tasks->isEmpty()) {
    auto *empty = new Empty(Empty::Form::starred, this);
    empty->setObjectName(QStringLiteral("starred-empty"));
    showState(empty);
    _rows->setRows({});
    return;
  }
  showState(nullptr);
  _bound.assign(_tasks->begin(), _tasks->end());
  std::vector<kit::Row> rows;
  rows.push_back({kStarredGap, QStringLiteral("gap-top"), ui::SceneInset::of(this), {}});
  for (std::size_t i = 0; i < _bound.size(); ++i) {
    rows.push_back({kStarredTask, QStringLiteral("task:") + _bound[i].id, static_cast<int>(i), _bound[i].title});
  }
  rows.push_back({kStarredGap, QStringLiteral("gap-bottom"), ui::SceneGround::bottomOf(this) + 96, {}});
  _rows->setRows(std::move(rows));
}

// ---- the page ----

TasksPage::TasksPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tasks-page"));
  _root = new QVBoxLayout(this);
  _root->setContentsMargins(0, 0, 0, 0);
  _root->setSpacing(0);
}

TasksPage::~TasksPage() { _consumer.reset(); }

kit::RowList *TasksPage::rowList() const {
  if (!_body) return nullptr;
  if (auto *list = qobject_cast<kit::RowList *>(_body.data())) return list;
  return _body->findChild<kit::RowList *>();
}

bool TasksPage::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
      follow();
      relayout();
      break;
    case QEvent::LocaleChange:
    case QEvent::PaletteChange:
      if (auto *divider = findChild<QWidget *>(QStringLiteral("tasks-detail-divider"))) {
        window_frame::paintDivider(divider, this);
      }
      if (_built) {
        _headerKey.clear();
        render();
      }
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TasksPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  relayout();
}

void TasksPage::follow() {
  state::follow(this, _container, _consumer, [this](state::Ref ref) {
    const std::optional<QString> selected = ref.watch(providers::selectedListProvider);
    const bool changed = selected != _selected;
    _selected = selected;
    _sort = ref.watch(sortModeProvider);
    _lists = ref.watch(providers::listsProvider);
    // A new selection starts at the top: the header unfolds.
    if (changed) _container->read(providers::sceneScrollProvider)->setValue(0);
    if (_built) render();
  });
}

void TasksPage::relayout(bool force) {
  if (!_container || !isVisible()) return;
  const PageLayout layout = layoutFor(desktop::wide::layoutWidth(this));
  if (_built && layout == _layout && !force) return;
  _layout = layout;
  if (_pageView) {
    _root->removeWidget(_pageView);
    _pageView->hide();
    _pageView->deleteLater();
  }
  _header = nullptr;
  _body = nullptr;
  _headerKey.clear();
  _bodyKey.clear();
  _pageView = _page(layout);
  _root->addWidget(_pageView);
  _built = true;
  render();
  _pageView->show();
}

// The page lies on the sky and ground of the list it shows; neither draws anything in this build,
// so they are not made again when the list changes.
QWidget *TasksPage::_page(PageLayout layout) {
  const std::optional<ListDto> list = knownList(_selected, _lists.hasValue() ? _lists.value() : QList<ListDto>());
  const std::optional<QString> known = list ? std::optional<QString>(list->id) : std::nullopt;
  auto *column = new QWidget;
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  _headerSlot = new QVBoxLayout;
  _headerSlot->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(_headerSlot);
  _bodySlot = new QVBoxLayout;
  _bodySlot->setContentsMargins(0, 0, 0, 0);

  if (layout == PageLayout::narrow) {
    stack->addLayout(_bodySlot, 1);
    auto *page = new ui::SceneSky(known, new ui::SceneGround(known, column));
    page->setObjectName(QStringLiteral("tasks-narrow"));
    return page;
  }

  // Wide: the list content at most 760 wide, at the top start edge, 16 from it.
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("tasks-content"));
  content->setMaximumWidth(kContentMaxWidth);
  content->setLayout(_bodySlot);
  auto *band = new QHBoxLayout;
  band->setContentsMargins(kContentStart, 0, 0, 0);
  band->setSpacing(0);
  band->addWidget(content, 1);
  band->addStretch(0);
  stack->addLayout(band, 1);

  auto *scene = new ui::SceneSky(known, new ui::SceneGround(known, column));
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tasks-wide"));
  auto *row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (layout == PageLayout::wide) {
    row->addWidget(new desktop::WidePane(std::nullopt, scene), 1);
    return page;
  }
  row->addWidget(new desktop::WidePane(desktop::DetailSlot::tasks, scene), 1);
  auto *divider = new QFrame;
  divider->setObjectName(QStringLiteral("tasks-detail-divider"));
  divider->setFixedWidth(1);
  window_frame::paintDivider(divider, this);
  row->addWidget(divider);
  auto *detail = new desktop::DetailColumn(*_container, desktop::DetailSlot::tasks);
  detail->setFixedWidth(kDetailWidth);
  row->addWidget(detail);
  return page;
}

QMenu *TasksPage::sortMenu(QWidget *anchor) {
  auto *menu = new QMenu(anchor);
  menu->setObjectName(QStringLiteral("sort-menu-popup"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; max-height: %1px; padding: 0 24px 0 32px; }")
                          .arg(kMenuEntryHeight));
  QAction *filters = menu->addAction(pick(this, "Filters", "Bộ lọc"));
  filters->setObjectName(QStringLiteral("open-filters"));
  QPointer<TasksPage> self(this);
  connect(filters, &QAction::triggered, this, [self] {
    if (self) filters_page::openFilters(self);
  });
  menu->addSeparator();
  auto entry = [this, menu](const QString &key, const QString &label, SortMode mode) {
    QAction *action = menu->addAction(label);
    action->setObjectName(key);
    action->setCheckable(true);
    action->setChecked(_sort == mode);
    state::Container *container = _container;
    connect(action, &QAction::triggered, this, [container, mode] { container->notifier(sortModeProvider)->set(mode); });
  };
  entry(QStringLiteral("sort-by-date"), pick(this, "Sort by date", "Xếp theo ngày"), SortMode::byDate);
  entry(QStringLiteral("sort-manually"), pick(this, "Sort manually", "Xếp theo ý bạn"), SortMode::manual);
  return menu;
}

QWidget *TasksPage::header(PageLayout layout) {
  const QList<ListDto> lists = _lists.hasValue() ? _lists.value() : QList<ListDto>();
  const std::optional<ListDto> known = knownList(_selected, lists);
  const std::optional<QString> knownId = known ? std::optional<QString>(known->id) : std::nullopt;
  const QString title = _title(l10n::AppLocalizations::of(this), _selected, lists);
  const Backgrounds backgrounds = _container->read(backgroundsProvider);
  const QColor ink = palette().color(QPalette::WindowText);
  QPointer<TasksPage> self(this);
  auto openSort = [this, self](QWidget *anchor) {
    if (!self) return;
    sortMenu(anchor)->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
  };

  if (layout == PageLayout::narrow) {
    QToolButton *add = headerAction(QStringLiteral("add-task"), detailIcon(DetailGlyph::plus, ink),
                                    pick(this, "Add task", "Thêm việc"));
    add->setProperty("tipTarget", QString::fromLatin1(kAddTaskTip));
    connect(add, &QToolButton::clicked, this, [self] {
      if (self) self->addTask();
    });
    QToolButton *search = headerAction(QStringLiteral("open-search"), headerIcon(HeaderGlyph::search, ink),
                                       pick(this, "Search", "Tìm kiếm"));
    connect(search, &QToolButton::clicked, this, [self] {
      if (!self) return;
      if (kit::Navigator *navigator = kit::Navigator::of(self)) navigator->push(desktop::searchPage());
    });
    QToolButton *sort =
        headerAction(QStringLiteral("sort-menu"), headerIcon(HeaderGlyph::sort, ink), pick(this, "Sort", "Sắp xếp"));
    connect(sort, &QToolButton::clicked, this, [sort, openSort] { openSort(sort); });
    return new ui::SceneHeader(backgrounds, knownId, title, {add, search, sort}, new _ListChips,
                               _selected == QStringLiteral("*today"));
  }

  auto *sort = new QPushButton(pick(this, "Sort", "Sắp xếp"));
  theme::setLeadingIcon(sort, headerIcon(HeaderGlyph::sort, ink, kHeaderButtonIcon), kHeaderButtonIcon);
  sort->setObjectName(QStringLiteral("strip-sort"));
  sort->setProperty("variant", "outlined");
  sort->setCursor(Qt::PointingHandCursor);
  connect(sort, &QPushButton::clicked, this, [sort, openSort] { openSort(sort); });
  auto *add = new QPushButton(pick(this, "New task ⌘N", "Việc mới ⌘N"));
  add->setObjectName(QStringLiteral("strip-add"));
  theme::setLeadingIcon(add, detailIcon(DetailGlyph::plus, theme::of(this).lantern.onAccent, kHeaderButtonIcon),
                        kHeaderButtonIcon);
  add->setProperty("tipTarget", QString::fromLatin1(kAddTaskTip));
  add->setCursor(Qt::PointingHandCursor);
  connect(add, &QPushButton::clicked, this, [self] {
    if (self) self->addTask();
  });
  const QString dateLine = dates::capitalized(
      dates::formatDay(l10n::AppLocalizations::of(this), dates::today(), dates::Skeleton::MMMMEEEEd));
  return new desktop::DesktopHeader(backgrounds.forList(knownId), title, dateLine, nullptr, {sort, add});
}

void TasksPage::render() {
  if (!_built || !_container) return;
  const QList<ListDto> lists = _lists.hasValue() ? _lists.value() : QList<ListDto>();
  const std::optional<ListDto> known = knownList(_selected, lists);

  // The wide header is rebuilt for a new title or scene; the narrow one keeps its chips (and their
  // scroll position) and only retitles. Both follow the language and the theme.
  const QString title = _title(l10n::AppLocalizations::of(this), _selected, lists);
  QStringList keyParts{l10n::AppLocalizations::of(this).localeName(),
                       isDark(this) ? QStringLiteral("dark") : QStringLiteral("light")};
  if (_layout != PageLayout::narrow) keyParts << title << (known ? known->id : QString());
  const QString headerKey = keyParts.join(QLatin1Char('|'));
  if (headerKey != _headerKey && _headerSlot) {
    _headerKey = headerKey;
    if (_header) {
      _headerSlot->removeWidget(_header);
      _header->hide();
      _header->deleteLater();
    }
    _header = header(_layout);
    _headerSlot->addWidget(_header);
    _header->show();
  }
  if (auto *scene = qobject_cast<ui::SceneHeader *>(_header.data())) scene->title()->setText(title);

  // The body, keyed so that a change of view or list starts it afresh; new colours go to the
  // view shown, which keeps its sections and scroll position.
  const QHash<QString, QColor> colors = listColors(lists);
  QString key;
  std::function<QWidget *()> make;
  if (_lists.hasError()) {
    key = QStringLiteral("error");
    state::Container *c = _container;
    make = [c] {
      auto *error = new ui::ErrorState([c] { c->invalidate(providers::listsProvider); });
      error->setObjectName(QStringLiteral("lists-error"));
      return error;
    };
  } else if (!_lists.hasValue()) {
    key = QStringLiteral("loading");
    make = [] {
      auto *loading = new ui::LoadingState;
      loading->setObjectName(QStringLiteral("lists-loading"));
      return loading;
    };
  } else if (lists.isEmpty()) {
    key = QStringLiteral("first-run");
    make = [] { return new _FirstRun; };
  } else if (_selected == QStringLiteral("*today")) {
    key = QStringLiteral("*today");
    make = [colors] { return new ByDateView(std::nullopt, colors, true); };
  } else if (_selected == QStringLiteral("*starred")) {
    key = QStringLiteral("*starred");
    make = [] { return new _StarredView; };
  } else if (_selected == QStringLiteral("*upcoming")) {
    key = QStringLiteral("*upcoming");
    make = [] { return new UpcomingView; };
  } else if (_sort == SortMode::manual && known) {
    const QString id = known->id;
    const QColor color = colors.value(id);
    key = QStringLiteral("manual|") + id;
    make = [id, color] { return new ManualView(id, color); };
  } else {
    const std::optional<QString> id = known ? std::optional<QString>(known->id) : std::nullopt;
    key = QStringLiteral("date|") + id.value_or(QStringLiteral("*all"));
    make = [id, colors] { return new ByDateView(id, colors, false); };
  }
  if (key == _bodyKey) {
    if (auto *byDate = qobject_cast<ByDateView *>(_body.data())) byDate->setColors(colors);
    if (auto *manual = qobject_cast<ManualView *>(_body.data()); manual && known) {
      manual->setColor(colors.value(known->id));
    }
    return;
  }
  _bodyKey = key;
  showBody(make());
}

void TasksPage::showBody(QWidget *body) {
  if (_body) {
    _bodySlot->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  _body = body;
  // The lists lie on the page's scene, as the states around them do: one backdrop colour.
  for (QListView *list : body->findChildren<QListView *>()) theme::lantern::onScene(list);
  _bodySlot->addWidget(body);
  body->show();
  trackScroll();
}

// The body's own lists, not those nested in them, report their vertical offset.
void TasksPage::trackScroll() {
  if (!_body || !_container) return;
  const std::shared_ptr<providers::SceneScroll> scroll = _container->read(providers::sceneScrollProvider);
  QList<QAbstractScrollArea *> areas = _body->findChildren<QAbstractScrollArea *>();
  if (auto *own = qobject_cast<QAbstractScrollArea *>(_body.data())) areas.prepend(own);
  for (QAbstractScrollArea *area : areas) {
    bool nested = false;
    for (QWidget *up = area->parentWidget(); up && up != _body; up = up->parentWidget()) {
      if (qobject_cast<QAbstractScrollArea *>(up)) nested = true;
    }
    if (nested) continue;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [scroll](int value) { scroll->setValue(std::max(0, value)); });
  }
}

void TasksPage::addTask() {
  if (!_container) return;
  const std::optional<QString> selected = _container->read(providers::selectedListProvider);
  quick_add_sheet::QuickAddArgs args;
  args.listId = tasks_page::listForNewTask(selected);
  if (selected == QStringLiteral("*today")) args.fallbackDate = dates::isoDate(dates::today());
  quick_add_sheet::showQuickAdd(this, args);
}

}  // namespace brimgorn::tasks

namespace brimgorn::tasks_page {

using l10n::pick;

std::optional<QString> listForNewTask(const std::optional<QString> &selected) {
  if (selected == QStringLiteral("*today") || selected == QStringLiteral("*starred") ||
      selected == QStringLiteral("*upcoming")) {
    return std::nullopt;
  }
  return selected;
}

state::Future<void> promptNewList(QWidget *view, std::shared_ptr<providers::SelectedListNotifier> selection) {
  pickers::PromptOptions options;
  options.action = pick(view, "Create", "Tạo");
  options.hint = pick(view, "E.g. Work", "Ví dụ: Công việc");
  QPointer<QWidget> guard(view);
  return pickers::promptText(view, pick(view, "New list", "Danh sách mới"), options)
      .then([guard, selection](const std::optional<QString> &answer) -> state::Future<void> {
        const QString name = answer ? answer->trimmed() : QString();
        if (name.isEmpty() || !guard) return state::Future<void>::ready();
        return actions::run(guard, [name] { return bridge::app::createList(name); })
            .then([selection](const std::optional<bridge::ListDto> &list) {
              if (list && selection) selection->set(list->id);
            });
      });
}

}  // namespace brimgorn::tasks_page
