/*
 * Runs the calendar page, which has a wide layout with a grid beside the agenda and a narrow one
 * made when first needed. read() watches the providers and copies their values into fields, and
 * render() pushes those fields into whichever layout is in use. Buttons, day taps and width
 * changes alter the place or mode fields and call rebuild(), which makes read() run again with the
 * new date range. The fold choice lives in a provider shared with the narrow layout. Neighbouring
 * months are loaded ahead from a timer.
 */
#include "app/src/ui/calendar/page/calendar_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/texts/calendar.h"
#include "app/src/core/app_lifecycle.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/calendar/page/internal/day_agenda.h"
#include "app/src/ui/calendar/page/internal/every_day_strip.h"
#include "app/src/ui/calendar/page/internal/grid.h"
#include "app/src/ui/calendar/page/internal/narrow_calendar.h"
#include "app/src/ui/desktop/desktop_pieces.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::calendar {

using bridge::OccurrenceDto;
using bridge::TaskDto;
using l10n::CalendarTexts;

namespace {

// Width of the agenda beside the grid; render() lifts the limit in day mode, where the agenda
// stands alone.
constexpr int kAgendaWidth = 340;

QDate firstOf(const QDate &day) { return QDate(day.year(), day.month(), 1); }

// Both ends are included. read() and prefetchAround() must build equal keys for the same month, or
// the data loaded ahead would not be the data the page asks for.
providers::OccurrencesKey keyOf(const QDate &from, const QDate &to) {
  return {dates::isoDate(from), dates::isoDate(to)};
}

// The week start of loaded settings; none while they load or when they hold no valid one.
std::optional<int> weekStartOf(const state::AsyncValue<bridge::SettingsDto> &settings) {
  if (!settings.hasValue()) return std::nullopt;
  const int start = settings.value().weekStart;
  // A value outside 1 to 7 counts as none, and read() then keeps the week start it already has.
  if (start < 1 || start > 7) return std::nullopt;
  return start;
}

QToolButton *chevron(const char *key, const QString &glyph, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setText(glyph);
  button->setAutoRaise(true);
  QFont font;
  font.setPixelSize(22);
  button->setFont(font);
  button->setMinimumSize(40, 40);
  return button;
}

}  // namespace

// Keeps top-level tasks whose rule repeats every day. Subtasks are left out, and a task without a
// rule is tested with an empty one.
const state::AsyncProvider<QList<TaskDto>> everyDayTasksProvider([](state::Ref ref) {
  return ref.watchFuture(providers::tasksProvider(providers::TasksKey{false, std::nullopt}))
      .then([](const QList<TaskDto> &tasks) {
        QList<TaskDto> daily;
        for (const TaskDto &task : tasks) {
          if (!task.parentId && repeatsEveryDay(task.rrule.value_or(QString()))) daily << task;
        }
        return daily;
      });
});

const state::NotifierProvider<LocalFlag> calendarFoldedProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("gornbrim.cal_folded"), true);
});

// Builds the wide layout and its controls whatever the width turns out to be; the narrow one waits
// for render(). Following the providers comes last, since read() leads to render(), which uses
// these widgets.
CalendarPage::CalendarPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("calendar-page"));
  // Lets a click give the page keyboard focus, so that keyPressEvent() can receive Escape.
  setFocusPolicy(Qt::ClickFocus);
  _layouts = new QStackedLayout(this);

  // ---- wide ----
  auto *wideBody = new QWidget;
  auto *wideColumn = new QVBoxLayout(wideBody);
  wideColumn->setContentsMargins(0, 0, 0, 0);
  wideColumn->setSpacing(0);

  _modes = new QWidget;
  _modes->setObjectName(QStringLiteral("calendar-modes"));
  auto *modeRow = new QHBoxLayout(_modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(0);
  _modeGroup = modeSegments(_modes, modeRow);
  for (QAbstractButton *segment : _modeGroup->buttons()) {
    segment->setProperty("segment", true);
    segment->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    segment->setMinimumWidth(88);
  }
  modeRow->addStretch(1);
  // Button ids are CalendarMode values in both directions: cast back here, and cast to int in
  // render() to mark the current segment.
  connect(_modeGroup, &QButtonGroup::idClicked, this, [this](int id) { choose(static_cast<CalendarMode>(id)); });

  _previous = chevron("calendar-previous", QStringLiteral("‹"), nullptr);
  connect(_previous, &QToolButton::clicked, this, [this] { shift(-1); });
  _todayButton = new QPushButton;
  _todayButton->setObjectName(QStringLiteral("calendar-today"));
  _todayButton->setProperty("variant", QStringLiteral("outlined"));
  // Reads the field at the time of the click, so the button follows the day when it changes.
  connect(_todayButton, &QPushButton::clicked, this, [this] { select(_today); });
  _next = chevron("calendar-next", QStringLiteral("›"), nullptr);
  connect(_next, &QToolButton::clicked, this, [this] { shift(1); });
  _add = new QPushButton;
  _add->setObjectName(QStringLiteral("calendar-add"));
  _add->setProperty("filled", true);
  connect(_add, &QPushButton::clicked, this, [this] { addTask(); });
  _header = new desktop::DesktopHeader(_backgrounds.global, QString(), std::nullopt, _modes,
                                       {_previous, _todayButton, _next, _add});
  wideColumn->addWidget(_header);

  auto *body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  auto *gridScroll = new QScrollArea;
  gridScroll->setObjectName(QStringLiteral("calendar-grid-scroll"));
  gridScroll->setWidgetResizable(true);
  gridScroll->setFrameShape(QFrame::NoFrame);
  _gridColumn = gridScroll;
  auto *gridContent = new QWidget;
  auto *gridLayout = new QVBoxLayout(gridContent);
  gridLayout->setContentsMargins(16, 8, 16, 8);
  gridLayout->setSpacing(0);
  _strip = new EveryDayStrip(gridContent);
  gridLayout->addWidget(_strip);
  _grid = new Grid([this](const QDate &day) { select(day); }, gridContent);
  // The grid repaints apart from the page around it.
  _grid->setAttribute(Qt::WA_OpaquePaintEvent, false);
  gridLayout->addWidget(_grid, 1);
  // A week's one row keeps the height its lines need; a month's rows share the column.
  gridLayout->addStretch(0);
  _gridLayout = gridLayout;
  gridScroll->setWidget(gridContent);
  body->addWidget(gridScroll, 1);
  _divider = new window_frame::Divider;
  _divider->setFixedWidth(1);
  body->addWidget(_divider);
  _agenda = new DayAgenda;
  _agendaOrDetail = new AgendaOrDetail(_agenda);
  _agendaColumn = _agendaOrDetail;
  body->addWidget(_agendaOrDetail);
  wideColumn->addLayout(body, 1);
  // The slot named here is the one the Escape key clears and the one rows inside the pane are
  // selected in.
  _widePage = new desktop::WidePane(desktop::DetailSlot::calendar,
                                    new ui::SceneGround(std::nullopt, new ui::SceneSky(std::nullopt, wideBody)));
  _layouts->addWidget(_widePage);

  // Calendar permission and events can change while the app is in the background, so both are
  // asked for again on return.
  connect(&AppLifecycle::shared(), &AppLifecycle::resumed, this, [this] {
    if (state::Container *container = state::Container::of(this)) {
      container->invalidate(device_calendar::calendarAccessProvider);
      container->invalidate(device_calendar::deviceEventsProvider);
    }
  });

  state::follow(
      this, [this](state::Ref ref) { read(ref); }, [this] { retranslate(); });
}

CalendarPage::~CalendarPage() = default;

bool CalendarPage::wide() const { return _isWide; }

// On a narrow page the stored mode only tells day from not-day, and the fold flag picks week or
// month. Stored month with the fold set is shown as a week there, but as a month once the page is
// wide.
CalendarMode CalendarPage::shown() const {
  if (_isWide || _mode == CalendarMode::day) return _mode;
  return _folded ? CalendarMode::week : CalendarMode::month;
}

VisibleRange CalendarPage::range() const { return visibleRange(_isWide, shown(), _selected, _focused, _weekStart); }

// Collects what the page shows, then renders. The width, week start, selection and fold flag must
// be settled before range() is called, because the visible dates, and with them the keys watched
// below, are worked out from them.
void CalendarPage::read(state::Ref ref) {
  // Kept so that rebuild() can ask for this same function to run again.
  _ref = ref;
  _isWide = desktop::wide::isWide(this) || desktop::WidePane::inside(this);
  if (std::optional<int> start = ref.watch(providers::settingsProvider.select(weekStartOf))) _weekStart = *start;
  // A day that does not parse falls back to the container's own today, so the page always has a
  // date to work from.
  try {
    _today = dates::parseIsoDate(ref.watch(currentDayProvider));
  } catch (const dates::FormatError &) {
    _today = dates::today(&ref.container());
  }
  // True on the first run only: later runs keep the user's selection, even when the day changes.
  if (!_selected.isValid()) {
    _selected = _today;
    _focused = firstOf(_today);
  }
  _folded = ref.watch(calendarFoldedProvider);
  const VisibleRange visible = range();
  _occurrences = ref.watch(providers::occurrencesProvider(keyOf(visible.start, visible.end())));
  const state::AsyncValue<QList<DeviceEvent>> events = ref.watch(device_calendar::deviceEventsProvider(
      device_calendar::DayRange{dates::isoDate(visible.start), dates::isoDate(visible.end())}));
  // Events still loading or failed count as none, so the agenda and the busy marks do without
  // them.
  _events = events.hasValue() ? events.value() : QList<DeviceEvent>();
  const state::AsyncValue<CalendarAccess> access = ref.watch(device_calendar::calendarAccessProvider);
  _granted = access.hasValue() && access.value() == CalendarAccess::granted;
  _backgrounds = ref.watch(backgroundsProvider);
  // The every-day strip and the list colours belong to the wide layout. A narrow page does not
  // watch their providers and drops what it held.
  if (_isWide) {
    const state::AsyncValue<QList<TaskDto>> everyDay = ref.watch(everyDayTasksProvider);
    _everyDay = everyDay.hasValue() ? everyDay.value() : QList<TaskDto>();
    const state::AsyncValue<QList<bridge::ListDto>> lists = ref.watch(providers::listsProvider);
    _lists = lists.hasValue() ? lists.value() : QList<bridge::ListDto>();
  } else {
    _everyDay.clear();
    _lists.clear();
  }
  render();
  // Wide week and day views load nothing ahead; a wide month does, and so does any narrow view.
  if (_mode == CalendarMode::month || !_isWide) prefetchAround(_focused);
}

// Makes read() run again by invalidating what it follows. The flush does this before returning, so
// callers can then speak to the narrow calendar with its new content in place. Before the first
// read, or after the page is detached, it does nothing.
void CalendarPage::rebuild() {
  if (!_ref || !_ref->mounted()) return;
  _ref->invalidateSelf();
  _ref->container().flush();
}

void CalendarPage::prefetchAround(const QDate &month) {
  // One timer at a time: repeated renders in the same turn queue a single load.
  if (_prefetchPending) return;
  _prefetchPending = true;
  // After the frame, and only while the page is shown: the neighbours' keys are exactly those
  // the page watches there, so a move by one month finds its data loaded.
  QTimer::singleShot(0, this, [this, month] {
    // Cleared before the early return, or a hidden page would block later loads for good.
    _prefetchPending = false;
    state::Container *container = state::Container::of(this);
    if (!container || !isVisible()) return;
    for (int delta : {-1, 1}) {
      // Counts from the first of the month, as adding a month to the 31st would be cut to a
      // shorter month's last day.
      const QDate m = firstOf(month).addMonths(delta);
      // The last day is included, so if weeksOf() gives 5 the key ends at start + 34, which makes
      // 35 days.
      const QDate start = monthStart(m, _weekStart);
      (void)container->read(
          providers::occurrencesProvider(keyOf(start, start.addDays(weeksOf(m, _weekStart) * 7 - 1))));
    }
  });
}

// Works from the stored fields and watches nothing, which is why retranslate() may call it outside
// a read.
void CalendarPage::render() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const VisibleRange visible = range();
  const CalendarMode mode = shown();
  // Grouped by the date text as sent, and looked up below by the ISO text of the selected day, so
  // the two must be written alike.
  OccurrencesByDay byDay;
  if (_occurrences.hasValue()) {
    for (const OccurrenceDto &o : _occurrences.value()) byDay[o.date].append(o);
  }
  const QList<OccurrenceDto> selectedDay = byDay.value(dates::isoDate(_selected));
  state::Container *container = _ref ? &_ref->container() : state::Container::of(this);
  const QList<AgendaRow> rows =
      device_calendar::agendaOf(_selected, selectedDay, _events, dates::localNow(container), _granted);
  // Counts as loading only while there is nothing to show; a refresh keeps the old rows on screen.
  const bool loading = _occurrences.isLoading() && !_occurrences.hasValue();
  GridData grid;
  grid.first = visible.start;
  // The grid gets at least one week, even for a range that reports no rows.
  grid.weeks = std::max(visible.rows, 1);
  grid.month = visible.gridMonth;
  grid.selected = _selected;
  grid.today = _today;
  grid.occurrences = byDay;
  grid.busy = busyDays(_events, visible.start, visible.end());
  const QString title = pageTitle(l, _isWide, mode, visible, {_selected, _focused});

  if (!_isWide) {
    // Made on the first narrow render and kept after that, so code elsewhere must allow for it
    // being null.
    if (!_narrow) {
      _narrow = new NarrowCalendar(this);
      _layouts->addWidget(_narrow);
    }
    _layouts->setCurrentWidget(_narrow);
    // Day mode hands over no grid at all, which tells the narrow calendar to show just the agenda.
    _narrow->render(title, mode == CalendarMode::day ? std::nullopt : std::optional<GridData>(grid), rows, loading);
    return;
  }
  _layouts->setCurrentWidget(_widePage);
  for (const TaskDto &task : _everyDay) grid.everyDayIds.insert(task.id);
  for (const bridge::ListDto &list : _lists) grid.listColors.insert(list.id, actions::colorOf(list.color));
  _header->setTitle(title);
  showSegments(_modeGroup, static_cast<int>(mode));
  const bool day = mode == CalendarMode::day;
  _gridColumn->setVisible(!day);
  _divider->setVisible(!day);
  // The fixed width used beside the grid sets both the minimum and the maximum, so both are undone
  // to let the agenda fill the page.
  if (day) {
    _agendaColumn->setMinimumWidth(0);
    _agendaColumn->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    _agendaColumn->setFixedWidth(kAgendaWidth);
    _grid->bind(grid);
    const bool month = mode == CalendarMode::month;
    // Month gives the spare height to the grid, week gives it to the spacer under it. The spacer
    // is found as the last item, so nothing may be added to this layout after it.
    _gridLayout->setStretch(_gridLayout->indexOf(_grid), month ? 1 : 0);
    _gridLayout->setStretch(_gridLayout->count() - 1, month ? 0 : 1);
  }
  _strip->setVisible(!day && !_everyDay.isEmpty());
  // isVisibleTo() answers for the strip even when the page itself is not on screen yet. The name
  // is taken away while the strip is hidden, so a lookup by name finds it only when it is meant to
  // show.
  _strip->setObjectName(_strip->isVisibleTo(this) ? QStringLiteral("every-day-strip") : QString());
  _strip->bind(_everyDay);
  _agenda->bind(rows, loading);
}

void CalendarPage::retranslate() {
  const CalendarTexts &t = CalendarTexts::of(this);
  nameSegments(_modeGroup, t);
  _previous->setToolTip(t.previous);
  _previous->setAccessibleName(t.previous);
  _next->setToolTip(t.next);
  _next->setAccessibleName(t.next);
  _todayButton->setText(t.today);
  _add->setText(QStringLiteral("+ ") + t.addTask);
  // There is no selected day until the first read, and so nothing to render; afterwards the title
  // and rows are written again in the new language.
  if (_selected.isValid()) render();
}

// Moves the focused month along with the day, then rebuilds before telling the narrow calendar, if
// there is one, to come to rest.
void CalendarPage::select(const QDate &day) {
  _selected = day;
  _focused = firstOf(day);
  rebuild();
  if (_narrow) _narrow->rest();
}

// Steps by the view on screen, not the stored mode, so a folded narrow calendar is moved as a
// week.
void CalendarPage::shift(int delta) {
  const CalendarPlace to = shifted(shown(), {_selected, _focused}, delta);
  _selected = to.selected;
  _focused = to.focused;
  rebuild();
  if (_narrow) _narrow->rest();
}

// A wide page stores the mode as chosen. A narrow one stores day or month and turns week into the
// fold flag: choosing week gives mode month with the fold set, which shown() reads back as week.
void CalendarPage::choose(CalendarMode mode) {
  if (_isWide) {
    _mode = mode;
    rebuild();
    return;
  }
  if (mode == CalendarMode::day) {
    _mode = CalendarMode::day;
    rebuild();
    if (_narrow) _narrow->rest();
    return;
  }
  // Read before the mode is overwritten, since leaving day mode takes a different path from
  // folding an open grid.
  const bool wasDay = _mode == CalendarMode::day;
  _mode = CalendarMode::month;
  if (wasDay) {
    // Out of day mode the header comes back at once, folded or not as chosen.
    remember(mode == CalendarMode::week);
    // Needed even when the fold flag did not change, because the mode did.
    rebuild();
    if (_narrow) _narrow->rest();
  } else {
    // The narrow calendar gets its grid first; only then is it asked to fold or unfold.
    rebuild();
    setFolded(mode == CalendarMode::week);
  }
}

void CalendarPage::setFolded(bool folded) {
  // The choice is stored only when the narrow calendar exists and answers true.
  if (_narrow && _narrow->setFolded(folded)) remember(folded);
}

void CalendarPage::remember(bool folded) {
  // Also ends the round trip: a value that comes back unchanged is not published again.
  if (folded == _folded) return;
  state::Container *container = state::Container::of(this);
  if (!container) return;
  // Published at once (the page rebuilds on it) and stored without waiting.
  container->notifier(calendarFoldedProvider)->set(folded);
  _folded = folded;
}

// The new task starts on the selected day, which need not be today.
void CalendarPage::addTask() {
  quick_add_sheet::showQuickAdd(this, quick_add_sheet::QuickAddArgs{.date = dates::isoDate(_selected)});
}

void CalendarPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const bool nowWide = desktop::wide::isWide(this) || desktop::WidePane::inside(this);
  // Resizing sends many events; only crossing between wide and narrow is worth a rebuild.
  if (nowWide == _isWide) return;
  _isWide = nowWide;
  rebuild();
}

void CalendarPage::keyPressEvent(QKeyEvent *event) {
  // On a wide page Escape clears the task selected in the calendar slot and goes no further. A
  // narrow page has no such slot, so the key takes its normal way.
  if (_isWide && event->key() == Qt::Key_Escape) {
    if (state::Container *container = state::Container::of(this)) {
      container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar))->set(std::nullopt);
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brimgorn::calendar
