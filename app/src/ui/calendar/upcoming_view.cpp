/*
 * Shows the coming days and months as one scrolling list built from the sections that
 * upcomingProvider returns. Each new answer goes through render, which flattens the sections into
 * _shown with upcomingRows and hands the row list one entry per row, carrying an index into
 * _shown. The row list's binders use that index to find the section and item again when they fill
 * a widget, so _sections, _shown and the list's rows have to change together. A stacked layout
 * holds the list and at most one state widget for loading, error or nothing ahead. A change of
 * language renders again from the stored sections without a new read.
 */
#include "app/src/ui/calendar/upcoming_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/l10n/texts/calendar.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/calendar/internal/upcoming_rows.h"
#include "app/src/ui/calendar/occurrence_tile.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::tasks {

using l10n::CalendarTexts;
using upcoming::DeadlineRow;
using upcoming::Heading;
using upcoming::NothingYet;

namespace {

constexpr int kFlagIcon = 20;

// A day that holds just a deadline is not empty. The same test drops months and adds the day
// marker in upcomingRows, and picks the whole-view empty state in render.
bool isEmpty(const UpcomingSectionDto &section) { return section.occurrences.isEmpty() && section.deadlines.isEmpty(); }

// Headings speak as headings, so a screen reader can jump between days.
class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    // The cast holds because the factory below creates this class for Heading widgets, which are
    // QLabels. The name is read from the label at each query, so it follows a rebind or a language
    // change.
    if (t == QAccessible::Name) return static_cast<const QLabel *>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface *headingAccessible(const QString &className, QObject *object) {
  // Qt offers every object's class name to the installed factories; returning nullptr lets the
  // next factory or Qt's own default answer for other classes. The name compared is the
  // meta-object's, namespace included.
  if (className == QLatin1String(Heading::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new HeadingAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

}  // namespace

std::vector<UpcomingRow> upcomingRows(const QList<UpcomingSectionDto> &sections) {
  std::vector<UpcomingRow> rows;
  // Shared by all sections, so the first open occurrence is the first one met in the order given.
  // The result is right only if sections and their occurrences come in date order.
  QSet<QString> seenOpen;  // tasks whose first open occurrence is listed already
  for (int s = 0; s < sections.size(); ++s) {
    const UpcomingSectionDto &section = sections[s];
    // The skipped month still uses up its index: s keeps counting positions in the given list,
    // which is what row.section must hold.
    if (section.month && isEmpty(section)) continue;
    rows.push_back({UpcomingRow::Kind::section, s});
    for (int i = 0; i < section.occurrences.size(); ++i) {
      const OccurrenceDto &o = section.occurrences[i];
      bool firstOpen = false;
      // A done occurrence does not claim its task's place. With a repeating task done on 7 May and
      // open on 8 May and 5 June, the 7th gets no tick, the 8th is recorded and gets it, and 5
      // June finds the id already there and gets none.
      if (!o.done && !seenOpen.contains(o.taskId)) {
        seenOpen.insert(o.taskId);
        firstOpen = true;
      }
      rows.push_back({UpcomingRow::Kind::occurrence, s, i, !o.repeating || firstOpen, section.month});
    }
    for (int i = 0; i < section.deadlines.size(); ++i) {
      rows.push_back({UpcomingRow::Kind::deadline, s, i, false, section.month});
    }
    // Only days get this far empty, because empty months were skipped above.
    if (isEmpty(section)) rows.push_back({UpcomingRow::Kind::empty, s});
  }
  return rows;
}

QString headingText(const l10n::AppLocalizations &l, const UpcomingSectionDto &section, bool firstRow) {
  // Decided before the date is parsed, so the first row reads as tomorrow whatever its start says.
  if (firstRow) return CalendarTexts::of(l).tomorrow;
  QDate day;
  try {
    day = dates::parseIsoDate(section.start);
  } catch (const dates::FormatError &) {
    // A start that does not parse is shown as it came, so one bad date does not stop the list from
    // rendering.
    return section.start;
  }
  return dates::capitalized(
      dates::formatDay(l, day, section.month ? dates::Skeleton::yMMMM : dates::Skeleton::MMMMEEEEd));
}

QString deadlineDate(const l10n::AppLocalizations &l, const QString &isoDay) {
  try {
    return dates::capitalized(dates::formatDay(l, dates::parseIsoDate(isoDay), dates::Skeleton::MMMEd));
  } catch (const dates::FormatError &) {
    return isoDay;
  }
}

// ---- row kinds ----

namespace upcoming {

Heading::Heading(QWidget *parent) : QLabel(parent) {
  // The static initialiser runs once per process, when the first heading is built, and so before
  // anything can ask for a heading's accessible interface.
  static const bool installed = (QAccessible::installFactory(headingAccessible), true);
  Q_UNUSED(installed);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  state::followLook(this, [this] { retext(); });
}

void Heading::bind(const UpcomingSectionDto &section, bool firstRow) {
  // Kept as a copy, so that retext can run again on a language or theme change without the list
  // binding the row anew.
  _section = section;
  _first = firstRow;
  setObjectName(QStringLiteral("heading-") + section.start);
  setContentsMargins(16, section.month ? 24 : 16, 16, 4);
  retext();
}

void Heading::retext() {
  const theme::TextTheme &text = theme::of(this).text;
  setFont((_section.month ? text.titleMedium : text.titleSmall).font(font()));
  setText(headingText(l10n::AppLocalizations::of(this), _section, _first));
  // Set after the text, so the accessible name cannot lag behind what is shown.
  setAccessibleName(QLabel::text());
}

NothingYet::NothingYet(QWidget *parent) : QLabel(parent) {
  setObjectName(QStringLiteral("nothing-yet"));
  setContentsMargins(16, 0, 16, 8);
  setForegroundRole(QPalette::PlaceholderText);
  // The marker depends on no row data. Its text and font are set here alone, which is why the
  // binder for kNothing does nothing.
  state::followLook(this, [this] {
    setFont(theme::of(this).text.bodySmall.font(font()));
    setText(CalendarTexts::of(this).nothingYet);
  });
}

DeadlineRow::DeadlineRow(QWidget *parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(56);
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(16, 6, 16, 6);
  line->setSpacing(16);
  _flag = new QLabel(this);
  _flag->setObjectName(QStringLiteral("deadline-flag"));
  _flag->setFixedSize(kFlagIcon, kFlagIcon);
  line->addWidget(_flag, 0, Qt::AlignVCenter);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("deadline-title"));
  _title->setTextFormat(Qt::PlainText);
  // Ignoring the width hint keeps a long title from forcing the row, and with it the list, wider
  // than the view.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _date = new QLabel(this);
  _date->setObjectName(QStringLiteral("deadline-date"));
  texts->addWidget(_title);
  texts->addWidget(_date);
  line->addLayout(texts, 1);
  for (QWidget *w : {static_cast<QWidget *>(_flag), static_cast<QWidget *>(_title), static_cast<QWidget *>(_date)}) {
    // Presses on the labels fall through to the row, so its own press and release handlers see a
    // click anywhere on it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  state::followLook(this, [this] { retext(); });
}

void DeadlineRow::bind(const DeadlineDto &deadline, bool showDate) {
  _deadline = deadline;
  _showDate = showDate;
  // The list can bind this widget to another deadline; a press begun on the old one must not open
  // the new one on release.
  _pressed = false;
  setObjectName(QStringLiteral("deadline-") + deadline.taskId + u'-' + deadline.deadline);
  retext();
}

void DeadlineRow::retext() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Theme &theme = theme::of(this);
  _flag->setPixmap(detailIcon(DetailGlyph::flagOutline, theme.colors.error, kFlagIcon).pixmap(kFlagIcon, kFlagIcon));
  _title->setFont(theme.text.bodyLarge.font(_title->font()));
  _title->setText(CalendarTexts::of(l).deadline.arg(_deadline.title));
  theme::setInk(_title, theme.lantern.ink);
  _date->setVisible(_showDate);
  _date->setFont(theme.text.bodySmall.font(_date->font()));
  theme::setInk(_date, theme.lantern.inkSoft);
  // A hidden date label may keep the text of an earlier deadline. That does no harm, because the
  // accessible name below reads the label only when the date is shown.
  if (_showDate) _date->setText(deadlineDate(l, _deadline.deadline));
  setAccessibleName(_showDate ? _title->text() + QStringLiteral(", ") + _date->text() : _title->text());
}

void DeadlineRow::open() {
  if (state::Container *container = state::Container::of(this)) {
    desktop::wide::openTask(this, *container, _deadline.taskId);
  }
}

void DeadlineRow::mousePressEvent(QMouseEvent *event) {
  _pressed = event->button() == Qt::LeftButton;
  event->accept();
}

void DeadlineRow::mouseReleaseEvent(QMouseEvent *event) {
  // A tap needs the left button pressed on this row and released inside it; dragging out before
  // releasing cancels it. The flag is cleared before open() runs, so no press outlives the event.
  const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  _pressed = false;
  if (tap) open();
  event->accept();
}

void DeadlineRow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    open();
    return;
  }
  // Other keys go to the base class, which ignores them, so they travel on to the parent, where
  // scrolling or shortcuts can take them.
  QWidget::keyPressEvent(event);
}

void DeadlineRow::paintEvent(QPaintEvent *) {
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ring = theme::LanternContext::lantern(this).accent;
  ring.setAlphaF(0.7F);
  p.setPen(QPen(ring, 1.5));
  // The pen is centred on the path: an inset of 1.5 less half the pen's 1.5 leaves 0.75 pixels to
  // the widget's edge, so the ring is not clipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

}  // namespace upcoming

// ---- the view ----

UpcomingView::UpcomingView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("upcoming-view"));
  _stack = new QStackedLayout(this);
  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("upcoming-rows"));
  _stack->addWidget(_rows);

  // For a gap the row's data is its height in pixels, not an index into _shown as in the other
  // kinds. It must not be passed to the section helper below.
  _rows->setKind(kGap, {[] { return new QWidget; }, [](QWidget *w, const kit::Row &row) { w->setObjectName(row.key); },
                        [](const kit::Row &row, int) { return row.data.toInt(); }});
  auto section = [this](const kit::Row &row) -> const UpcomingSectionDto & {
    return (*_sections)[_shown[static_cast<std::size_t>(row.data.toInt())].section];
  };
  _rows->setKind(kHeading, {[] { return new Heading; },
                            [this, section](QWidget *w, const kit::Row &row) {
                              const int index = row.data.toInt();
                              // The first row of the list is always tomorrow's heading.
                              static_cast<Heading *>(w)->bind(section(row), index == 0);
                            },
                            {}});
  // Tiles start with a blank occurrence and get their content from setOccurrence, so one tile can
  // serve different rows.
  _rows->setKind(kOccurrence, {[] { return new calendar::OccurrenceTile(OccurrenceDto{}, false, false); },
                               [this, section](QWidget *w, const kit::Row &row) {
                                 const UpcomingRow &r = _shown[static_cast<std::size_t>(row.data.toInt())];
                                 static_cast<calendar::OccurrenceTile *>(w)->setOccurrence(
                                     section(row).occurrences[r.item], r.canTick, r.showDate);
                               },
                               {},
                               {},
                               true});
  _rows->setKind(kDeadline, {[] { return new DeadlineRow; },
                             [this, section](QWidget *w, const kit::Row &row) {
                               const UpcomingRow &r = _shown[static_cast<std::size_t>(row.data.toInt())];
                               static_cast<DeadlineRow *>(w)->bind(section(row).deadlines[r.item], r.showDate);
                             },
                             {}});
  _rows->setKind(kNothing, {[] { return new NothingYet; }, [](QWidget *, const kit::Row &) {}, {}});
  state::follow(
      this,
      [this](state::Ref ref) {
        // Watching the day ties this read to it: when the day changes, the function runs again and
        // asks for the new day's sections.
        const QString day = ref.watch(currentDayProvider);
        state::Container *c = &ref.container();
        ui::showRead(
            ref.watch(providers::upcomingProvider(day)), _sections, QStringLiteral("upcoming"),
            [c] { c->invalidate(providers::upcomingProvider); }, [this](QWidget *state) { showState(state); },
            [this] { render(); });
      },
      [this] {
        // The rows' texts are in the language; a theme changes none of them.
        if (locale() == _renderedIn) return;
        // Recorded even before the first answer. No render is due then, since the first one will
        // use the current language anyway.
        _renderedIn = locale();
        if (_sections) render();
      });
}

UpcomingView::~UpcomingView() = default;

void UpcomingView::showState(QWidget *state) {
  // Takes ownership of the new widget and deletes the old one at once, so the widget passed in
  // must not be the current _state.
  delete _state;
  _state = state;
  _stack->addWidget(state);
  _stack->setCurrentWidget(state);
}

void UpcomingView::render() {
  if (!_sections) return;
  // Also true for an answer with no sections at all, so the code below can count on at least one
  // row.
  if (std::all_of(_sections->begin(), _sections->end(), isEmpty)) {
    _shown.clear();
    const CalendarTexts &t = CalendarTexts::of(this);
    // An empty state already on screen keeps its widget and just gets new texts. The cast relies
    // on this object name being given to nothing but the EmptyState made below.
    if (_state && _state->objectName() == QLatin1String("upcoming-empty")) {
      auto *empty = static_cast<ui::EmptyState *>(_state);
      empty->setTitle(t.nothingAhead);
      empty->setMessage(t.nothingAheadMessage);
    } else {
      auto *empty = new ui::EmptyState(ui::Mood::rest, t.nothingAhead, t.nothingAheadMessage);
      empty->setObjectName(QStringLiteral("upcoming-empty"));
      showState(empty);
    }
    _rows->setRows({});
    return;
  }
  // Must be replaced before setRows at the end, because the binders look rows up in _shown as the
  // list fills its widgets.
  _shown = upcomingRows(*_sections);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  std::vector<kit::Row> rows;
  const CalendarTexts &t = CalendarTexts::of(l);
  rows.push_back({kGap, QStringLiteral("top-gap"), topGap(this), {}});
  for (std::size_t i = 0; i < _shown.size(); ++i) {
    const UpcomingRow &r = _shown[i];
    const UpcomingSectionDto &s = (*_sections)[r.section];
    const int index = static_cast<int>(i);
    switch (r.kind) {
      case UpcomingRow::Kind::section:
        // Keys are built from dates and ids instead of positions, so a row keeps its identity when
        // others appear or vanish around it. For example, a task's repeats on 7 and 14 May differ
        // in the date part.
        rows.push_back({kHeading, QStringLiteral("heading:") + s.start, index, headingText(l, s, i == 0)});
        break;
      case UpcomingRow::Kind::occurrence: {
        const OccurrenceDto &o = s.occurrences[r.item];
        rows.push_back(
            {kOccurrence, QStringLiteral("occurrence:") + o.taskId + u'/' + o.occurrenceDate, index, o.title});
        break;
      }
      case UpcomingRow::Kind::deadline: {
        const DeadlineDto &d = s.deadlines[r.item];
        rows.push_back(
            {kDeadline, QStringLiteral("deadline:") + d.taskId + u'/' + d.deadline, index, t.deadline.arg(d.title)});
        break;
      }
      case UpcomingRow::Kind::empty:
        rows.push_back({kNothing, QStringLiteral("nothing:") + s.start, index, t.nothingYet});
        break;
    }
  }
  rows.push_back({kGap, QStringLiteral("bottom-gap"), bottomGap(this), {}});
  if (_state) {
    // Deletion waits for the event loop, so render may run while a handler of the state widget,
    // such as its retry button, is still on the stack.
    _state->deleteLater();
    _stack->removeWidget(_state);
    _state = nullptr;
  }
  _stack->setCurrentWidget(_rows);
  _rows->setRows(std::move(rows));
}

}  // namespace brimgorn::tasks
