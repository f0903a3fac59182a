#include "app/src/ui/calendar/upcoming_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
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

using l10n::pick;

namespace {

constexpr int kFlagIcon = 20;

bool isEmpty(const UpcomingSectionDto &section) { return section.occurrences.isEmpty() && section.deadlines.isEmpty(); }

// Headings speak as headings, so a screen reader can jump between days.
class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<const QLabel *>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface *headingAccessible(const QString &className, QObject *object) {
  if (className == QLatin1String(_Heading::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new HeadingAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

}  // namespace

std::vector<UpcomingRow> upcomingRows(const QList<UpcomingSectionDto> &sections) {
  std::vector<UpcomingRow> rows;
  QSet<QString> seenOpen;  // tasks whose first open occurrence is listed already
  for (int s = 0; s < sections.size(); ++s) {
    const UpcomingSectionDto &section = sections[s];
    if (section.month && isEmpty(section)) continue;
    rows.push_back({UpcomingRow::Kind::section, s});
    for (int i = 0; i < section.occurrences.size(); ++i) {
      const OccurrenceDto &o = section.occurrences[i];
      bool firstOpen = false;
      if (!o.done && !seenOpen.contains(o.taskId)) {
        seenOpen.insert(o.taskId);
        firstOpen = true;
      }
      rows.push_back({UpcomingRow::Kind::occurrence, s, i, !o.repeating || firstOpen, section.month});
    }
    for (int i = 0; i < section.deadlines.size(); ++i) {
      rows.push_back({UpcomingRow::Kind::deadline, s, i, false, section.month});
    }
    if (isEmpty(section)) rows.push_back({UpcomingRow::Kind::empty, s});
  }
  return rows;
}

QString headingText(const l10n::AppLocalizations &l, const UpcomingSectionDto &section, bool firstRow) {
  if (firstRow) return pick(l, "Tomorrow", "Ngày mai");
  QDate day;
  try {
    day = dates::parseIsoDate(section.start);
  } catch (const dates::FormatError &) {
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

_Heading::_Heading(QWidget *parent) : QLabel(parent) {
  static const bool installed = (QAccessible::installFactory(headingAccessible), true);
  Q_UNUSED(installed);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

void _Heading::bind(const UpcomingSectionDto &section, bool firstRow) {
  _section = section;
  _first = firstRow;
  setObjectName(QStringLiteral("heading-") + section.start);
  setContentsMargins(16, section.month ? 24 : 16, 16, 4);
  retext();
}

void _Heading::retext() {
  const theme::TextTheme &text = theme::of(this).text;
  setFont((_section.month ? text.titleMedium : text.titleSmall).font(font()));
  setText(headingText(l10n::AppLocalizations::of(this), _section, _first));
  setAccessibleName(QLabel::text());
}

void _Heading::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) retext();
}

_NothingYet::_NothingYet(QWidget *parent) : QLabel(parent) {
  setObjectName(QStringLiteral("nothing-yet"));
  setContentsMargins(16, 0, 16, 8);
  setForegroundRole(QPalette::PlaceholderText);
  setText(pick(this, "Nothing coming up yet", "Chưa có việc nào sắp tới"));
}

void _NothingYet::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) {
    setFont(theme::of(this).text.bodySmall.font(font()));
    setText(pick(this, "Nothing coming up yet", "Chưa có việc nào sắp tới"));
  }
}

_DeadlineRow::_DeadlineRow(QWidget *parent) : QWidget(parent) {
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
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _date = new QLabel(this);
  _date->setObjectName(QStringLiteral("deadline-date"));
  texts->addWidget(_title);
  texts->addWidget(_date);
  line->addLayout(texts, 1);
  for (QWidget *w : {static_cast<QWidget *>(_flag), static_cast<QWidget *>(_title), static_cast<QWidget *>(_date)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void _DeadlineRow::bind(const DeadlineDto &deadline, bool showDate) {
  _deadline = deadline;
  _showDate = showDate;
  _pressed = false;
  setObjectName(QStringLiteral("deadline-") + deadline.taskId + u'-' + deadline.deadline);
  retext();
}

void _DeadlineRow::retext() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Theme &theme = theme::of(this);
  _flag->setPixmap(detailIcon(DetailGlyph::flagOutline, theme.colors.error, kFlagIcon).pixmap(kFlagIcon, kFlagIcon));
  _title->setFont(theme.text.bodyLarge.font(_title->font()));
  _title->setText(pick(l, "Deadline: ", "Hạn chót: ") + _deadline.title);
  theme::setInk(_title, theme.lantern.ink, {QPalette::WindowText}, theme::Ink::scoped);
  _date->setVisible(_showDate);
  _date->setFont(theme.text.bodySmall.font(_date->font()));
  theme::setInk(_date, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::scoped);
  if (_showDate) _date->setText(deadlineDate(l, _deadline.deadline));
  setAccessibleName(_showDate ? _title->text() + QStringLiteral(", ") + _date->text() : _title->text());
}

bool _DeadlineRow::event(QEvent *event) {
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) retext();
  return QWidget::event(event);
}

void _DeadlineRow::open() {
  if (state::Container *container = state::Container::of(this)) {
    desktop::wide::openTask(this, *container, _deadline.taskId);
  }
}

void _DeadlineRow::mousePressEvent(QMouseEvent *event) {
  _pressed = event->button() == Qt::LeftButton;
  event->accept();
}

void _DeadlineRow::mouseReleaseEvent(QMouseEvent *event) {
  const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  _pressed = false;
  if (tap) open();
  event->accept();
}

void _DeadlineRow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    open();
    return;
  }
  QWidget::keyPressEvent(event);
}

void _DeadlineRow::paintEvent(QPaintEvent *) {
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ring = theme::LanternContext::lantern(this).accent;
  ring.setAlphaF(0.7F);
  p.setPen(QPen(ring, 1.5));
  p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

// ---- the view ----

UpcomingView::UpcomingView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("upcoming-view"));
  _stack = new QStackedLayout(this);
  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("upcoming-rows"));
  _stack->addWidget(_rows);

  _rows->setKind(kGap, {[] { return new QWidget; }, [](QWidget *w, const kit::Row &row) { w->setObjectName(row.key); },
                        [](const kit::Row &row, int) { return row.data.toInt(); }});
  auto section = [this](const kit::Row &row) -> const UpcomingSectionDto & {
    return (*_sections)[_shown[static_cast<std::size_t>(row.data.toInt())].section];
  };
  _rows->setKind(kHeading, {[] { return new _Heading; },
                            [this, section](QWidget *w, const kit::Row &row) {
                              const int index = row.data.toInt();
                              // The first row of the list is always tomorrow's heading.
                              static_cast<_Heading *>(w)->bind(section(row), index == 0);
                            },
                            {}});
  _rows->setKind(kOccurrence, {[] { return new calendar::OccurrenceTile(OccurrenceDto{}, false, false); },
                               [this, section](QWidget *w, const kit::Row &row) {
                                 const UpcomingRow &r = _shown[static_cast<std::size_t>(row.data.toInt())];
                                 static_cast<calendar::OccurrenceTile *>(w)->setOccurrence(
                                     section(row).occurrences[r.item], r.canTick, r.showDate);
                               },
                               {}});
  _rows->setKind(kDeadline, {[] { return new _DeadlineRow; },
                             [this, section](QWidget *w, const kit::Row &row) {
                               const UpcomingRow &r = _shown[static_cast<std::size_t>(row.data.toInt())];
                               static_cast<_DeadlineRow *>(w)->bind(section(row).deadlines[r.item], r.showDate);
                             },
                             {}});
  _rows->setKind(kNothing, {[] { return new _NothingYet; }, [](QWidget *, const kit::Row &) {}, {}});
}

UpcomingView::~UpcomingView() = default;

void UpcomingView::follow() {
  state::follow(this, _container, _consumer, [this](state::Ref ref) {
    const QString day = ref.watch(currentDayProvider);
    state::Container *c = _container;
    ui::showRead(
        ref.watch(providers::upcomingProvider(day)), _sections, QStringLiteral("upcoming"),
        [c] { c->invalidate(providers::upcomingProvider); }, [this](QWidget *state) { showState(state); },
        [this] { render(); });
  });
}

void UpcomingView::showState(QWidget *state) {
  delete _state;
  _state = state;
  _stack->addWidget(state);
  _stack->setCurrentWidget(state);
}

bool UpcomingView::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
      follow();
      break;
    case QEvent::LocaleChange:
      if (_sections) render();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void UpcomingView::render() {
  if (!_sections) return;
  if (std::all_of(_sections->begin(), _sections->end(), isEmpty)) {
    _shown.clear();
    auto *empty =
        new ui::EmptyState(ui::Mood::rest, pick(this, "Nothing ahead", "Phía trước còn trống"),
                           pick(this, "Tasks with a date in the next three months show up here, repeats included.",
                                "Việc có ngày trong ba tháng tới sẽ hiện ở đây, kể cả từng lần lặp."));
    empty->setObjectName(QStringLiteral("upcoming-empty"));
    showState(empty);
    _rows->setRows({});
    return;
  }
  _shown = upcomingRows(*_sections);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  std::vector<kit::Row> rows;
  rows.push_back({kGap, QStringLiteral("top-gap"), _topGap(this), {}});
  for (std::size_t i = 0; i < _shown.size(); ++i) {
    const UpcomingRow &r = _shown[i];
    const UpcomingSectionDto &s = (*_sections)[r.section];
    const int index = static_cast<int>(i);
    switch (r.kind) {
      case UpcomingRow::Kind::section:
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
        rows.push_back({kDeadline, QStringLiteral("deadline:") + d.taskId + u'/' + d.deadline, index,
                        pick(l, "Deadline: ", "Hạn chót: ") + d.title});
        break;
      }
      case UpcomingRow::Kind::empty:
        rows.push_back({kNothing, QStringLiteral("nothing:") + s.start, index,
                        pick(l, "Nothing coming up yet", "Chưa có việc nào sắp tới")});
        break;
    }
  }
  rows.push_back({kGap, QStringLiteral("bottom-gap"), _bottomGap(this), {}});
  if (_state) {
    _state->deleteLater();
    _stack->removeWidget(_state);
    _state = nullptr;
  }
  _stack->setCurrentWidget(_rows);
  _rows->setRows(std::move(rows));
}

}  // namespace brimgorn::tasks
