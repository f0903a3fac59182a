/*
 * Turns a page of tasks into typed rows for a kit::RowList, either grouped by due date or in the
 * user's manual order. follow() watches the clock, the day and the page read, and render() then
 * rebuilds the row list from _page. Each pass must call beginRows() first, since taskRow() appends
 * to _bound and a row carries only its index there; showRows() then hands the rows over, and the
 * binding and height callbacks look the tasks up by that index. Toggles and colour changes go
 * through render() again, while moves and due changes are written through the actions and states
 * helpers.
 */
#include "app/src/ui/tasks/views/task_views.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/l10n/texts/tasks.h"
#include "app/src/bridge/operations.h"
#include "app/src/services/app_services.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/row/swipeable.h"
#include "app/src/ui/tasks/row/task_tile.h"

namespace brimgorn::tasks {

using bridge::DueDto;
using dates::DueBucket;
using l10n::TasksTexts;

namespace {

constexpr int kHeaderHeight = 44;
constexpr int kButtonHeight = 44;
constexpr int kSummaryHeight = 32;
// A minimum only: the free-day row grows with the viewport, while the other heights above are used
// as they are.
constexpr int kFreeDayHeight = 300;

// The enum value doubles as the index into Buckets, so the enumerators must stay within that
// array's size.
int slot(DueBucket bucket) { return static_cast<int>(bucket); }

// These ids are independent of the language. They end up in row keys, in header object names and
// in the set of collapsed sections, so a change here has to agree with all three.
QString bucketId(DueBucket bucket) {
  switch (bucket) {
    case DueBucket::overdue:
      return QStringLiteral("overdue");
    case DueBucket::today:
      return QStringLiteral("today");
    case DueBucket::tomorrow:
      return QStringLiteral("tomorrow");
    case DueBucket::upcoming:
      return QStringLiteral("upcoming");
    case DueBucket::someday:
      return QStringLiteral("someday");
    case DueBucket::done:
      break;
  }
  return QStringLiteral("done");
}

// A section's header: "Title  ·  count" and a chevron, toggling the section.
class SectionHeader : public QAbstractButton {
 public:
  explicit SectionHeader(QWidget *parent = nullptr) : QAbstractButton(parent) {
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so clicking a header does not bring up the
    // dotted focus frame drawn in paintEvent.
    setFocusPolicy(Qt::TabFocus);
  }
  void bind(const QString &id, const QString &title, qint64 count, bool expanded) {
    // The object name carries the section id back to the click handler, which cuts off the eight
    // characters of "section-": "section-today" gives "today". A prefix of another length would
    // break toggling.
    setObjectName(QStringLiteral("section-") + id);
    setText(title + QStringLiteral("  ·  ") + QString::number(count));
    _expanded = expanded;
    setAccessibleName(text());
    setProperty("expanded", expanded);
    // setText repaints only when the text changes, so a header whose expanded state alone changed
    // needs this call to turn its chevron.
    update();
  }
  bool expanded() const { return _expanded; }
  QSize sizeHint() const override { return {200, kHeaderHeight}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(ink);
    // The 48 pixels kept free on the right hold the chevron, whose centre lies 28 pixels from that
    // edge; longer titles are elided before it.
    const QRect text = rect().adjusted(16, 0, -48, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading,
               fontMetrics().elidedText(QAbstractButton::text(), Qt::ElideRight, text.width()));
    // The chevron: up when expanded (less), down when collapsed (more), in the primary colour.
    QPen pen(palette().color(QPalette::Highlight), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c(width() - 28, height() / 2.0);
    // The sign flips the polyline about its centre. Expanded gives s = -1, so the ends lie at +2.5
    // and the tip at -2.5, and as y grows downwards the tip points up.
    const double s = _expanded ? -1 : 1;
    p.drawPolyline(QVector<QPointF>{c + QPointF(-5, -2.5 * s), c + QPointF(0, 2.5 * s), c + QPointF(5, -2.5 * s)});
    if (hasFocus()) {
      p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
      p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
  }

 private:
  bool _expanded = true;
};

// A row holding one flat text button, centred or at the end edge.
class ButtonRow : public QWidget {
 public:
  // Alignment is made of stretches: one before the button pushes it to the end edge, and a second
  // after it centres it. The connection has this row as its context, so it ends when the row is
  // destroyed.
  ButtonRow(Qt::Alignment align, const QString &key, std::function<void()> onClick) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    _button = new QPushButton(this);
    _button->setObjectName(key);
    _button->setFlat(true);
    _button->setCursor(Qt::PointingHandCursor);
    QObject::connect(_button, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    if (align & (Qt::AlignRight | Qt::AlignTrailing | Qt::AlignHCenter)) layout->addStretch(1);
    layout->addWidget(_button);
    if (align & Qt::AlignHCenter) layout->addStretch(1);
  }
  void setText(const QString &text) { _button->setText(text); }

 private:
  QPushButton *_button;
};

// The summary line over the open tasks (key "list-summary"); it follows its language.
class ListSummary : public QLabel {
 public:
  ListSummary() {
    setObjectName(QStringLiteral("list-summary"));
    setContentsMargins(16, 4, 16, 4);
    setForegroundRole(QPalette::PlaceholderText);
    setTasks({});
    state::followLook(this, [this] { setText(summaryText(l10n::AppLocalizations::of(this), _open)); });
  }
  // Keeps the tasks as well as showing them, because the look follower in the constructor rebuilds
  // the text from _open without a new call here. With no open tasks the label hides itself.
  void setTasks(QList<TaskDto> open) {
    _open = std::move(open);
    setText(summaryText(l10n::AppLocalizations::of(this), _open));
    setVisible(!_open.isEmpty());
  }

 private:
  QList<TaskDto> _open;
};

// A free day: the resting empty state, made once in its row.
class FreeDay : public QWidget {
 public:
  FreeDay() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = new ui::EmptyState(ui::Mood::rest, QString(), QString(), nullptr, true, this);
    _state->setObjectName(QStringLiteral("tasks-free-day"));
    layout->addWidget(_state);
  }
  // The constructor leaves both texts empty; they are filled in here, in the language found at
  // binding time.
  void bind() {
    const TasksTexts &t = TasksTexts::of(this);
    _state->setTitle(t.freeDay);
    _state->setMessage(t.freeDayMessage);
  }

 private:
  ui::EmptyState *_state;
};

QList<TaskDto> openOf(const QList<TaskDto> &tasks) {
  QList<TaskDto> open;
  for (const TaskDto &t : tasks) {
    if (!t.done) open.append(t);
  }
  return open;
}

// The widgets of the three kinds of task row.
QWidget *swipeableTile() {
  // The task here is a placeholder that binding replaces through setTask. The binders cast without
  // checking, so a swipe or handle factory must return a Swipeable with a TaskTile as its content,
  // and the plain factory a bare TaskTile.
  return new Swipeable(TaskDto{}, new TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true));
}
QWidget *plainTile() { return new TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true); }
QWidget *tileWithHandle() {
  return new Swipeable(TaskDto{}, new TaskTile(TaskDto{}, std::nullopt, std::nullopt, new kit::DragHandle, false));
}

}  // namespace

// The base class is built before _form is set, so the texts are chosen from the form parameter.
// _form is kept for retranslate().
Empty::Empty(Form form, const QWidget *context, QWidget *parent)
    : ui::EmptyState(
          ui::Mood::rest, form == Form::starred ? TasksTexts::of(context).noStarred : TasksTexts::of(context).allClear,
          form == Form::starred ? TasksTexts::of(context).noStarredMessage : TasksTexts::of(context).allClearMessage,
          nullptr, false, parent),
      _form(form) {}

// Lets an empty state already on screen change language in place, without being replaced by a new
// widget.
void Empty::retranslate(const QWidget *context) {
  const TasksTexts &t = TasksTexts::of(context);
  setTitle(_form == Form::starred ? t.noStarred : t.allClear);
  setMessage(_form == Form::starred ? t.noStarredMessage : t.allClearMessage);
}

// ---- bucketing and the summary ----

Buckets bucketTasks(const QList<TaskDto> &tasks, const QDate &today, bool todayMode) {
  // Sorted by reference, then copied once in order: a task is too large to move about cheaply.
  std::array<std::vector<const TaskDto *>, std::tuple_size_v<Buckets>> sorted;
  // The vectors point into the caller's list, so it must stay unchanged until the copies are made
  // at the end.
  for (const TaskDto &task : tasks) {
    const DueBucket bucket = dates::bucketOf(task, today);
    // Today mode drops everything else here, done tasks included, so those buckets come back
    // empty.
    if (todayMode && bucket != DueBucket::overdue && bucket != DueBucket::today) continue;
    sorted[static_cast<std::size_t>(slot(bucket))].push_back(&task);
  }
  // Dates are compared as text, which works for year-first strings. "9999" sorts after a date such
  // as "2025-03-01", so tasks without a date come last in their bucket.
  const QString none = QStringLiteral("9999");
  auto byDue = [&none](const TaskDto *a, const TaskDto *b) {
    const QString &da = a->nextDate ? *a->nextDate : none;
    const QString &db = b->nextDate ? *b->nextDate : none;
    if (da != db) return da < db;
    // Within one date a missing dueAt counts as 0 and so comes before a task with a positive time.
    // Equal times fall back to the higher priority, and after that the stable sort keeps the input
    // order.
    const qint64 ta = a->dueAt.value_or(0), tb = b->dueAt.value_or(0);
    if (ta != tb) return ta < tb;
    return a->priority > b->priority;
  };
  const auto byCompletion = [](const TaskDto *a, const TaskDto *b) {
    return a->completedAt.value_or(0) > b->completedAt.value_or(0);
  };
  Buckets buckets;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::vector<const TaskDto *> &bucket = sorted[i];
    std::stable_sort(bucket.begin(), bucket.end(), byDue);
    // Done tasks are sorted a second time, latest completion first. As the sort is stable, tasks
    // with equal completion times keep the due order from the first pass.
    if (i == static_cast<std::size_t>(slot(DueBucket::done))) {
      std::stable_sort(bucket.begin(), bucket.end(), byCompletion);
    }
    buckets[i].reserve(static_cast<qsizetype>(bucket.size()));
    for (const TaskDto *task : bucket) buckets[i].append(*task);
  }
  return buckets;
}

// A task without an estimate adds nothing, so the sum covers only the estimated part of the work.
int plannedMinutes(const QList<TaskDto> &open) {
  int minutes = 0;
  for (const TaskDto &t : open) minutes += t.estimateMin.value_or(0);
  return minutes;
}

// No open tasks give an empty string, and no estimated time gives the count alone. Three tasks
// with estimates of 30, 45 and none yield a count of 3 and a description of 75 minutes.
QString summaryText(const l10n::AppLocalizations &l, const QList<TaskDto> &open) {
  if (open.isEmpty()) return {};
  const TasksTexts &t = TasksTexts::of(l);
  const int minutes = plannedMinutes(open);
  const QString left = t.left.arg(open.size());
  if (minutes < 1) return left;
  return t.leftAbout.arg(left, dates::describeMinutes(l, minutes));
}

// ---- writes ----

state::Future<void> moveOverdueToToday(QWidget *view, const QList<TaskDto> &overdue) {
  // The container supplies today's date, so without one nothing can be written. The error travels
  // in the returned future and is not thrown at the caller.
  state::Container *container = state::Container::of(view);
  if (!container) {
    return state::Future<void>::failed(
        std::make_exception_ptr(std::logic_error("the view is under no state container")));
  }
  const QString today = dates::isoDate(dates::today(container));
  std::vector<states::DueChange> changes;
  for (const TaskDto &task : overdue) {
    // Recurring tasks keep their date. ByDateView::render() applies the same test before offering
    // the button, so the two conditions must change together.
    if (task.rrule) continue;
    // Only the date is replaced: a task due at 09:00 in some time zone is still due at 09:00 in
    // that zone, but today. The old due goes along as the third field of the change, for the undo.
    DueDto due{today, task.due ? task.due->time : std::nullopt, task.due ? task.due->timezone : std::nullopt};
    changes.push_back({task.id, due, task.due});
  }
  // With only recurring tasks, or none, the call completes at once with no write and no message.
  if (changes.empty()) return state::Future<void>::ready();
  const QString text = TasksTexts::of(view).movedToToday(static_cast<int>(changes.size()));
  return states::writeDuesWithUndo(view, std::move(changes), text).then([](const bool &) {});
}

state::Future<void> refreshTasks(state::Container &container) {
  const state::AsyncValue<bridge::AccountStatusDto> status = container.read(providers::accountStatusProvider);
  // A status that is still loading or has failed counts as signed out, so the refresh then skips
  // the sync and only reads again.
  const bool signedIn = status.hasValue() && !status.hasError() && status.value().signedIn;
  state::Future<void> sync = state::Future<void>::ready();
  if (signedIn) {
    try {
      // A failed sync must not stop the invalidation below. recover() absorbs a failure that
      // arrives later, and the catch absorbs one thrown while starting, which leaves the ready
      // future in place.
      sync = container.read(syncRunProvider)().recover([](std::exception_ptr) {});
    } catch (...) {
    }
  }
  // The continuation holds a plain pointer, so the container has to be alive when the sync
  // finishes.
  state::Container *c = &container;
  return sync.then([c] {
    c->invalidate(providers::tasksProvider);
    c->invalidate(providers::taskPageProvider);
  });
}

int topGap(const QWidget *view) { return ui::SceneInset::of(view); }

int bottomGap(const QWidget *view) { return ui::SceneGround::bottomOf(view) + 96; }

// Both indexes count open tasks only, and "to" is the place in the finished order, so the
// neighbour is looked up with the moved id taken out. Moving A from 0 to 2 in A B C D leaves B C
// D, and "after C" gives B C A D. No move or an index out of range gives nothing; past that check
// at least two ids exist, so rest is not empty.
std::optional<bridge::PositionDto> dropPosition(const QList<QString> &openIds, int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= openIds.size() || to >= openIds.size()) return std::nullopt;
  QList<QString> rest = openIds;
  rest.removeAt(from);
  if (to == 0) return actions::before(rest.front());
  return actions::after(rest[to - 1]);
}

// ---- row signatures ----

void TaskRevisions::begin(const TileFrame &frame, const QList<TaskDto> &listed) {
  // The frame affects what the tiles show, so a changed one forgets all tasks and each gets a new
  // revision when next asked for.
  if (frame != _frame) _shown.clear();
  _frame = frame;
  // Tasks of a collapsed section keep theirs; those gone from the read are forgotten once they
  // outnumber the ones in it.
  if (_shown.size() > 2 * listed.size() + 64) {
    // With 10 tasks listed this runs once more than 84 are remembered. Survivors keep their
    // revision, so pruning alone does not make a row look changed.
    QHash<QString, Shown> kept;
    for (const TaskDto &task : listed) {
      auto found = _shown.constFind(task.id);
      if (found != _shown.cend()) kept.insert(task.id, *found);
    }
    _shown = std::move(kept);
  }
}

// The number stays the same while the task equals the one last seen, and a changed task takes the
// next one. begin() does not reset _last, so a task that was forgotten returns with a fresh number
// and not an old one.
quint64 TaskRevisions::of(const TaskDto &task) {
  auto shown = _shown.find(task.id);
  if (shown == _shown.end()) {
    shown = _shown.insert(task.id, Shown{task, ++_last});
  } else if (!(shown->task == task)) {
    *shown = Shown{task, ++_last};
  }
  return shown->revision;
}

// ---- the shared view ----

TaskListView::TaskListView(std::optional<QString> listId, QWidget *parent)
    : QWidget(parent), _listId(std::move(listId)) {
  // follow() is left to the derived constructors: a virtual render() called while this one runs
  // would not reach their override.
  _stack = new QStackedLayout(this);
  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("task-rows"));
  _stack->addWidget(_rows);

  // A gap row carries its height in pixels as its data, and the height callback simply returns it.
  _rows->setKind(kGap, {[] { return new QWidget; }, [](QWidget *w, const kit::Row &row) { w->setObjectName(row.key); },
                        [](const kit::Row &row, int) { return row.data.toInt(); }});
  // The row holds no tasks: binding reads _summary, so render() must fill that before it shows the
  // rows.
  _rows->setKind(kSummary, {[] { return new ListSummary; },
                            [this](QWidget *w, const kit::Row &) { static_cast<ListSummary *>(w)->setTasks(_summary); },
                            [](const kit::Row &, int) { return kSummaryHeight; }});
  _rows->setKind(kHeader, {[this] {
                             auto *header = new SectionHeader;
                             connect(header, &QAbstractButton::clicked, this,
                                     [this, header] { toggle(header->objectName().mid(8)); });
                             return header;
                           },
                           [](QWidget *w, const kit::Row &row) {
                             const QVariantMap m = row.data.toMap();
                             static_cast<SectionHeader *>(w)->bind(m["id"].toString(), m["title"].toString(),
                                                                   m["count"].toLongLong(), m["expanded"].toBool());
                           },
                           [](const kit::Row &, int) { return kHeaderHeight; }});
  _rows->setKind(
      kMore, {[this] { return new ButtonRow(Qt::AlignHCenter, QStringLiteral("show-more"), [this] { showMore(); }); },
              [](QWidget *w, const kit::Row &) { static_cast<ButtonRow *>(w)->setText(TasksTexts::of(w).showMore); },
              [](const kit::Row &, int) { return kButtonHeight; }});
  // The index in the row is valid only for the _bound of the same pass. The holder is the row's
  // outermost widget: the tile itself for a plain row, the Swipeable around it otherwise.
  auto bindTile = [this](TaskTile *tile, QWidget *holder, const kit::Row &row) {
    const TaskDto &task = _bound[static_cast<std::size_t>(row.data.toInt())];
    tile->setTask(task);
    tile->setListColor(colorOf(task));
    // An invalid QVariant removes the property, so a widget bound to another task does not stay
    // the target of the tip.
    holder->setProperty("tipTarget", task.id == _tipTask ? QVariant(QString::fromLatin1(kFirstTaskTip)) : QVariant());
  };
  // A long list binds no widget to learn a task row's height: a hidden tile made as the rows'
  // are works it out, and guesses it for the rows out of view.
  auto taskKind = [this](std::function<QWidget *()> create, std::function<void(QWidget *, const kit::Row &)> bind) {
    // Both height callbacks share this pointer, so each kind measures with a single tile, made at
    // first need. QPointer turns null if that tile is destroyed, and the next call then makes
    // another.
    auto like = std::make_shared<QPointer<TaskTile>>();
    auto tile = [this, create, like]() -> const TaskTile & {
      if (!*like) {
        QWidget *made = create();
        // As a child of the row list the tile inherits its font and palette. A widget that is
        // never shown is not polished by itself, hence ensurePolished() below before anything is
        // measured.
        made->setParent(_rows);
        made->hide();
        made->ensurePolished();
        *like = qobject_cast<TaskTile *>(made);
        // The swipe and handle factories return a Swipeable, so the cast above gives null for them
        // and the tile is found inside.
        if (!*like) *like = made->findChild<TaskTile *>();
      }
      return **like;
    };
    auto taskOf = [this](const kit::Row &row) -> const TaskDto & {
      return _bound[static_cast<std::size_t>(row.data.toInt())];
    };
    return kit::RowList::Kind{
        std::move(create), std::move(bind),
        [this, tile, taskOf](const kit::Row &row, int width) {
          // When the tile cannot tell its height for this width, the row list gets -1.
          return tile().heightFor(taskOf(row), _tiles, width).value_or(-1);
        },
        [this, tile, taskOf](const kit::Row &row, int) { return tile().oneLineHeight(taskOf(row), _tiles); }, true};
  };
  const auto bindSwipe = [this, bindTile](QWidget *w, const kit::Row &row) {
    auto *swipe = static_cast<Swipeable *>(w);
    // The Swipeable holds a task of its own beside the tile's, so both have to be given the same
    // one at each binding.
    swipe->setTask(_bound[static_cast<std::size_t>(row.data.toInt())]);
    bindTile(static_cast<TaskTile *>(swipe->content()), w, row);
  };
  _rows->setKind(kSwipeTask, taskKind(swipeableTile, bindSwipe));
  _rows->setKind(kPlainTask, taskKind(plainTile, [bindTile](QWidget *w, const kit::Row &row) {
                   bindTile(static_cast<TaskTile *>(w), w, row);
                 }));
  _rows->setKind(kHandleTask, taskKind(tileWithHandle, bindSwipe));
}

TaskListView::~TaskListView() = default;

// Once follow() has run, the watched clock decides the day; before that the container is asked.
QDate TaskListView::today() const { return _clock ? _clock().date() : dates::today(container()); }

state::Container *TaskListView::container() const { return _follower ? _follower->container() : nullptr; }

// Runs again whenever the page key changes. The old follower goes first, so it cannot render any
// more, and container() returns null until state::follow has returned the new one.
void TaskListView::follow() {
  delete std::exchange(_follower, nullptr);
  _follower = state::follow(
      this,
      [this](state::Ref ref) {
        // The clock and the tile frame are set before showRead, because it is given render() to
        // call, and render() needs today() and _tiles to be current.
        _clock = ref.watch(morningClockProvider);
        // The tiles follow these two, and so do their heights.
        _tiles.today = tileDay(ref.watch(currentDayProvider));
        _tiles.worldOn = ref.watch(vevaraOnProvider);
        state::Container *c = &ref.container();
        auto show = [this](QWidget *state) {
          delete _state;
          _state = state;
          _stack->addWidget(state);
          _stack->setCurrentWidget(state);
        };
        ui::showRead(
            ref.watch(providers::taskPageProvider(providers::TaskPageKey{_doneLimit, _listId})), _page,
            QStringLiteral("tasks"), [c] { c->invalidate(providers::taskPageProvider); }, show, [this] { render(); });
      },
      [this] {
        // The rows' texts are in the language; a theme changes none of them.
        if (locale() == _renderedIn) return;
        // Noted even when there is no page yet, since the first render() reads its texts in the
        // language of that moment.
        _renderedIn = locale();
        if (_page) render();
      });
}

void TaskListView::showRows(std::vector<kit::Row> rows) {
  if (_state) {
    // deleteLater lets the widget finish an event it may be handling. It lives on until then, so
    // it has to be taken out of the stack by hand.
    _state->deleteLater();
    _stack->removeWidget(_state);
    _state = nullptr;
  }
  _stack->setCurrentWidget(_rows);
  _rows->setRows(std::move(rows));
}

// Clearing _bound makes the indexes of the rows still on screen stale, so a pass that starts here
// must reach showRows() without anything being bound in between.
void TaskListView::beginRows() {
  _bound.clear();
  if (_page) _bound.reserve(static_cast<std::size_t>(_page->tasks.size()));
  _revisions.begin(_tiles, _page ? _page->tasks : QList<TaskDto>());
}

void TaskListView::showEmpty() {
  // An Empty already in place is kept and only retranslated; another state widget, or none, is
  // replaced by a new one.
  if (auto *empty = qobject_cast<Empty *>(_state)) {
    empty->retranslate(this);
  } else {
    empty = new Empty(Empty::Form::ordinary, this);
    empty->setObjectName(QStringLiteral("tasks-empty"));
    delete _state;
    _state = empty;
    _stack->addWidget(empty);
  }
  _stack->setCurrentWidget(_state);
  // The old rows are dropped too, so none stays behind the empty state with an index into _bound.
  _rows->setRows({});
}

// The order matters: the index is the size before the push, which is where the task lands, and the
// title and revision are read before the task is moved away. The key comes from the task id, so it
// stays the same from one render to the next.
kit::Row TaskListView::taskRow(int kind, TaskDto task) {
  kit::Row row{kind, QStringLiteral("task:") + task.id, static_cast<int>(_bound.size()), task.title,
               _revisions.of(task)};
  _bound.push_back(std::move(task));
  return row;
}

// The header row is added even when the section is collapsed, so that it can be opened again.
// Tasks of a collapsed section never enter _bound. The count is passed separately because it can
// exceed the number of tasks given.
void TaskListView::addSection(std::vector<kit::Row> &rows, const QString &id, const QString &title, qint64 count,
                              bool expanded, int taskKind, QList<TaskDto> tasks, bool more) {
  QVariantMap header{{"id", id}, {"title", title}, {"count", count}, {"expanded", expanded}};
  rows.push_back(
      {kHeader, QStringLiteral("section:") + id, header, title + QStringLiteral("  ·  ") + QString::number(count)});
  if (!expanded) return;
  for (TaskDto &task : tasks) rows.push_back(taskRow(taskKind, std::move(task)));
  if (more) rows.push_back({kMore, QStringLiteral("more:") + id, {}, TasksTexts::of(this).showMore});
}

void TaskListView::showMore() {
  _doneLimit += kDoneMore;
  // Another key of the reader: follow it, keeping the rows on screen until it has read.
  follow();
}

// ---- by date ----

ByDateView::ByDateView(std::optional<QString> listId, QHash<QString, QColor> colors, bool todayMode, QWidget *parent)
    : TaskListView(std::move(listId), parent), _colors(std::move(colors)), _todayMode(todayMode) {
  setObjectName(QStringLiteral("by-date-view"));
  _rows->setKind(kMoveAll, {[this] {
                              return new ButtonRow(Qt::AlignTrailing, QStringLiteral("overdue-to-today"), [this] {
                                if (!_page) return;
                                // Bucketed anew at the click, so the move uses the page and the
                                // day as they are then and not as they were when the row was
                                // built.
                                const Buckets b = bucketTasks(_page->tasks, today(), _todayMode);
                                moveOverdueToToday(this, b[static_cast<std::size_t>(slot(DueBucket::overdue))]);
                              });
                            },
                            [](QWidget *w, const kit::Row &) {
                              static_cast<ButtonRow *>(w)->setText(TasksTexts::of(w).moveAllToToday);
                            },
                            [](const kit::Row &, int) { return kButtonHeight; }});
  _rows->setKind(kFreeDay,
                 {[] { return new FreeDay; }, [](QWidget *w, const kit::Row &) { static_cast<FreeDay *>(w)->bind(); },
                  [this](const kit::Row &, int) {
                    // It fills what the gaps leave: in today mode nothing else shows beside it.
                    return std::max(kFreeDayHeight, _rows->viewport()->height() - topGap(this) - bottomGap(this));
                  }});
  _rows->setRefresh(
      [this]() -> state::Future<void> {
        state::Container *c = container();
        if (!c) return state::Future<void>::ready();
        return refreshTasks(*c);
      },
      topGap(this));
  // Comes last, so that the row kinds and the refresh are in place before a page can be rendered.
  follow();
}

// Tonight is split off from the today bucket and has no bucketId, so its state lives in a flag of
// its own.
bool ByDateView::isCollapsed(const QString &section) const {
  return section == QLatin1String("tonight") ? _tonightCollapsed : _collapsed.contains(section);
}

void ByDateView::setColors(QHash<QString, QColor> colors) {
  if (colors == _colors) return;
  _colors = std::move(colors);
  if (_page) render();
}

std::optional<QColor> ByDateView::colorOf(const TaskDto &task) const {
  auto found = _colors.find(task.listId);
  return found == _colors.end() ? std::nullopt : std::optional<QColor>(*found);
}

void ByDateView::toggle(const QString &section) {
  if (section == QLatin1String("tonight")) {
    _tonightCollapsed = !_tonightCollapsed;
  } else if (!_collapsed.removeOne(section)) {
    _collapsed.append(section);
  }
  render();
}

void ByDateView::render() {
  if (!_page) return;
  // In today mode an empty page goes on, because the free-day row below takes the place of the
  // empty state.
  if (_page->tasks.isEmpty() && !_todayMode) {
    showEmpty();
    return;
  }
  // The sections take their tasks from the buckets.
  Buckets b = bucketTasks(_page->tasks, today(), _todayMode);
  auto bucket = [&b](DueBucket d) -> QList<TaskDto> & { return b[static_cast<std::size_t>(slot(d))]; };
  beginRows();
  _tipTask.clear();
  // The tip goes to the first task of the first bucket that has any, leaving out done ones. This
  // and the checks up to the section loop must come before it, since the loop moves the tasks out
  // of their buckets.
  for (DueBucket d :
       {DueBucket::overdue, DueBucket::today, DueBucket::tomorrow, DueBucket::upcoming, DueBucket::someday}) {
    if (!bucket(d).isEmpty()) {
      _tipTask = bucket(d).front().id;
      break;
    }
  }
  std::vector<kit::Row> rows;
  rows.push_back({kGap, QStringLiteral("top-gap"), topGap(this), {}});
  _summary = openOf(bucket(DueBucket::overdue) + bucket(DueBucket::today));
  const QList<TaskDto> &open = _summary;
  if (!open.isEmpty()) {
    rows.push_back({kSummary, QStringLiteral("summary"), {}, summaryText(l10n::AppLocalizations::of(this), open)});
  }
  if (_todayMode) {
    // No day lines yet: the screens that give them lines are not in this build.
    const QList<TaskDto> &overdue = bucket(DueBucket::overdue);
    // Offered only if at least one overdue task does not recur, as moveOverdueToToday() would
    // otherwise have nothing to change.
    if (std::any_of(overdue.begin(), overdue.end(), [](const TaskDto &t) { return !t.rrule; })) {
      rows.push_back({kMoveAll, QStringLiteral("overdue-to-today"), {}, TasksTexts::of(this).moveAllToToday});
    }
    if (overdue.isEmpty() && bucket(DueBucket::today).isEmpty()) {
      rows.push_back({kFreeDay, QStringLiteral("free-day"), {}, TasksTexts::of(this).freeDay});
    }
  }
  std::vector<kit::Row> sections;
  for (DueBucket d : {DueBucket::overdue, DueBucket::today, DueBucket::tomorrow, DueBucket::upcoming,
                      DueBucket::someday, DueBucket::done}) {
    QList<TaskDto> &tasks = bucket(d);
    if (tasks.isEmpty()) continue;
    const QString id = bucketId(d);
    const bool isDone = d == DueBucket::done;
    // The page may hold only part of the done tasks, so their header shows the page's total. With
    // 20 loaded of 57 it reads 57, and the show-more row is added below.
    const qint64 count = isDone ? _page->doneCount : tasks.size();
    if (d == DueBucket::today) {
      QList<TaskDto> day, evening;
      // The tasks are moved out of the bucket here, so this branch must end in continue and not
      // reach the common addSection() below.
      for (TaskDto &t : tasks) (t.evening ? evening : day).append(std::move(t));
      addSection(sections, id, dates::bucketTitle(l10n::AppLocalizations::of(this), d), count, !_collapsed.contains(id),
                 kSwipeTask, std::move(day), false);
      if (!evening.isEmpty()) {
        // Taken before the call, because the same call moves the evening list away.
        const qint64 tonight = evening.size();
        addSection(sections, QStringLiteral("tonight"), TasksTexts::of(this).tonight, tonight, !_tonightCollapsed,
                   kSwipeTask, std::move(evening), false);
      }
      continue;
    }
    const bool more = isDone && tasks.size() < count;
    addSection(sections, id, dates::bucketTitle(l10n::AppLocalizations::of(this), d), count, !_collapsed.contains(id),
               kSwipeTask, std::move(tasks), more);
  }
  std::vector<kit::Row> all = std::move(rows);
  for (kit::Row &row : sections) all.push_back(std::move(row));
  all.push_back({kGap, QStringLiteral("bottom-gap"), bottomGap(this), {}});
  showRows(std::move(all));
}

// ---- manual order ----

ManualView::ManualView(QString listId, std::optional<QColor> color, QWidget *parent)
    : TaskListView(std::move(listId), parent), _color(std::move(color)) {
  setObjectName(QStringLiteral("manual-view"));
  _rows->setReorder(
      [this](int index) {
        // Only open tasks can be dragged; gaps, the done header, done tasks and the show-more row
        // are refused, as is an index outside the rows.
        return index >= 0 && index < static_cast<int>(_rows->rows().size()) &&
               _rows->rows()[static_cast<std::size_t>(index)].kind == kHandleTask;
      },
      [this](int from, int to) { dropped(from, to); });
  follow();
}

void ManualView::setColor(std::optional<QColor> color) {
  if (color == _color) return;
  _color = std::move(color);
  if (_page) render();
}

// Done is the only section in this view, so the id is not looked at.
void ManualView::toggle(const QString &) {
  _doneExpanded = !_doneExpanded;
  render();
}

void ManualView::render() {
  if (!_page) return;
  if (_page->tasks.isEmpty()) {
    showEmpty();
    return;
  }
  beginRows();
  _openIds.clear();
  QList<TaskDto> done;
  std::vector<kit::Row> rows;
  // Exactly one row stands before the open tasks, and dropped() relies on it: row 3 is
  // _openIds[2]. Another row added up here needs the same shift there.
  rows.push_back({kGap, QStringLiteral("top-gap"), topGap(this), {}});
  for (const TaskDto &task : _page->tasks) {
    if (task.done) {
      done.append(task);
      continue;
    }
    // The first open task in page order carries the tip; when there is none, the old target is
    // cleared after the loop.
    if (_openIds.isEmpty()) _tipTask = task.id;
    _openIds.append(task.id);
    rows.push_back(taskRow(kHandleTask, task));
  }
  if (_openIds.isEmpty()) _tipTask.clear();
  if (!done.isEmpty()) {
    // Worked out before the call below, which moves the done list away.
    const bool more = done.size() < _page->doneCount;
    addSection(rows, QStringLiteral("done"), dates::bucketTitle(l10n::AppLocalizations::of(this), DueBucket::done),
               _page->doneCount, _doneExpanded, kPlainTask, std::move(done), more);
  }
  rows.push_back({kGap, QStringLiteral("bottom-gap"), bottomGap(this), {}});
  showRows(std::move(rows));
}

void ManualView::dropped(int from, int to) {
  // The open rows follow the top gap.
  const int openFrom = from - 1, openTo = to - 1;
  // A drop onto a gap or into the done section falls outside _openIds and yields no position, as
  // does a drop in the same place, so nothing is sent.
  const std::optional<bridge::PositionDto> position = dropPosition(_openIds, openFrom, openTo);
  if (!position) return;
  const QString taskId = _openIds[openFrom];
  // Updated at once, so that another drag made before a new page arrives is worked out against the
  // new order. The position above had to be taken from the old one.
  _openIds.move(openFrom, openTo);
  // The view may be gone by the time the answer arrives, and the guarded pointer is then null.
  // Otherwise render() rebuilds both the rows and _openIds from _page, which undoes the early
  // move.
  QPointer<ManualView> self(this);
  actions::run(this, [taskId, position] {
    return bridge::app::moveTask(taskId, *position);
  }).then([self](const std::optional<bool> &moved) {
    // A refused move puts the rows back as the page has them.
    if (!moved && self) self->render();
  });
}

}  // namespace brimgorn::tasks
