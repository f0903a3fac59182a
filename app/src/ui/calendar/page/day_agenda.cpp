/*
 * Shows one day as a list of tasks, events and free spans, and swaps that list for a task's detail
 * when one is selected. DayAgenda::bind stores the rows and hands the RowList keyed entries that
 * carry an index into them; the list's binder passes the indexed row to an AgendaTile, which shows
 * the matching tile. AgendaOrDetail follows the selected-task provider: the back button and Escape
 * only write to that provider, and show reacts to its value. The retranslate methods set texts,
 * fonts and colours again when the look changes.
 */
#include "app/src/ui/calendar/page/internal/day_agenda.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/l10n/texts/calendar.h"
#include "app/src/core/dates.h"
#include "app/src/state/follow.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/calendar/occurrence_tile.h"
#include "app/src/ui/calendar/page/agenda_tiles.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/states.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::calendar {

using l10n::CalendarTexts;

namespace {

// The two row kinds of the agenda's list read Row::data differently: an index into the shown rows
// for kAgendaRow, a height for kAgendaEnd.
enum AgendaKind { kAgendaRow = 1, kAgendaEnd = 2 };

// The colour is packed as 0xAARRGGBB, while QColor takes alpha last: 0xFF336699 becomes (51, 102,
// 153, 255). A top byte of 0 makes the colour fully transparent.
QColor argb(std::uint32_t color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, (color >> 24) & 0xFF);
}

// The event's colour as a small calendar icon.
class EventIcon : public QWidget {
 public:
  // Mouse events pass through the icon to the tile beneath it.
  explicit EventIcon(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void set(const QColor &color, int size) {
    _color = color;
    setFixedSize(size, size);
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1.5, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawRoundedRect(box, 2.5, 2.5);
    // The page of the calendar under its coloured top.
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(box.adjusted(1.5, box.height() * 0.35, -1.5, -1.5), 1.5, 1.5);
  }

 private:
  QColor _color;
};

// Dashes 4 long every 8 along each contour of a rounded outline of radius 14.
void paintDashed(QPainter &p, const QRectF &box, const QColor &color) {
  QPainterPath outline;
  outline.addRoundedRect(box, 14, 14);
  QPen pen(color);
  // QPen measures dash patterns in pen widths, so dividing by the width keeps dashes and gaps 4
  // units long whatever the pen.
  pen.setDashPattern({4.0 / pen.widthF(), 4.0 / pen.widthF()});
  // Qt's default square cap would lengthen each dash by half a pen width at both ends and shrink
  // the gaps.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
}

}  // namespace

// The opener is a provider value, so the join button uses whatever function its container holds
// instead of calling QDesktopServices itself.
const state::Provider<std::function<void(const QUrl &)>> urlOpenerProvider([](state::Ref) {
  return std::function<void(const QUrl &)>([](const QUrl &url) { QDesktopServices::openUrl(url); });
});

namespace agenda_tile {

// Converts to local time first, so an instant stored in another zone shows the user's clock; the
// system locale, not the app's language, decides between 12 and 24 hours.
QString clock(const l10n::AppLocalizations &l, const QDateTime &instant) {
  return pickers::timeText(l, instant.toLocalTime().time(), pickers::uses24HourClock(QLocale::system()));
}

}  // namespace agenda_tile

// ---- event and free tiles ----

EventTile::EventTile(const DeviceEvent &event, QWidget *parent) : QWidget(parent), _event(event) {
  setObjectName(QStringLiteral("event-tile"));
  auto *row = new QHBoxLayout(this);
  _icon = new EventIcon(this);
  row->addWidget(_icon, 0, Qt::AlignVCenter);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("event-title"));
  _title->setWordWrap(true);
  _times = new QLabel(this);
  _times->setObjectName(QStringLiteral("event-times"));
  column->addWidget(_title);
  column->addWidget(_times);
  row->addLayout(column, 1);
  _join = new QPushButton(this);
  _join->setObjectName(QStringLiteral("event-join"));
  _join->setProperty("filled", true);
  row->addWidget(_join, 0, Qt::AlignVCenter);
  // The link is read from _event at the click, not captured here, so a tile reused through
  // setEvent opens the new event's link.
  connect(_join, &QPushButton::clicked, this, [this] {
    state::Container *container = state::Container::of(this);
    if (_event.joinUrl && container) container->read(urlOpenerProvider)(*_event.joinUrl);
  });
  state::followLook(this, [this] { retranslate(); });
}

void EventTile::setEvent(const DeviceEvent &event) {
  _event = event;
  retranslate();
}

// Runs for a new event as well as a new look, and a tile can change between all-day and timed.
// Each branch therefore has to set margins, fonts, visibility and object names in full, or
// leftovers of the previous event would stay.
void EventTile::retranslate() {
  const theme::Theme &theme = theme::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const CalendarTexts &t = CalendarTexts::of(l);
  // The cast holds because the constructor installs a QHBoxLayout as the tile's layout.
  auto *row = static_cast<QHBoxLayout *>(layout());
  if (_event.allDay) {
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    static_cast<EventIcon *>(_icon)->set(argb(_event.color), 16);
    _title->setText(t.allDayEvent.arg(_event.title));
    _title->setFont(theme.text.bodySmall.font());
    theme::setInk(_title, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::own);
    _times->hide();
    // A hidden label gives up its object name, so a lookup by name finds only what the tile shows;
    // the timed branch gives the name back.
    _times->setObjectName(QString());
    _join->hide();
    _join->setObjectName(QString());
  } else {
    // The card's outer spacing (16, 4) plus its inner (12, 10).
    row->setContentsMargins(28, 14, 28, 14);
    row->setSpacing(12);
    static_cast<EventIcon *>(_icon)->set(argb(_event.color), 20);
    _title->setText(_event.title);
    _title->setFont(theme.text.bodyLarge.font());
    theme::setInk(_title, theme.lantern.ink, {QPalette::WindowText}, theme::Ink::own);
    QString times = agenda_tile::clock(l, _event.start) + QStringLiteral(" – ") + agenda_tile::clock(l, _event.end);
    if (!_event.account.isEmpty()) times += QStringLiteral(" · ") + _event.account;
    _times->setText(times);
    _times->setFont(theme.text.bodySmall.font());
    theme::setInk(_times, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::own);
    _times->show();
    _times->setObjectName(QStringLiteral("event-times"));
    _join->setText(t.join);
    // The button takes part only when the event has a link, and its object name follows the same
    // condition.
    _join->setVisible(_event.joinUrl.has_value());
    _join->setObjectName(_event.joinUrl ? QStringLiteral("event-join") : QString());
  }
  // The card is painted by paintEvent from the theme and the all-day flag, either of which may
  // just have changed.
  update();
}

void EventTile::paintEvent(QPaintEvent *) {
  // An all-day event has no card, only its icon and title on the page's ground.
  if (_event.allDay) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::of(this).lantern.card);
  // The inset of 16 and 4 is the outer part of the timed margins set in retranslate; changing one
  // without the other shifts the content within its card.
  p.drawRoundedRect(QRectF(rect()).adjusted(16, 4, -16, -4), 14, 14);
}

FreeTile::FreeTile(const Span &span, QWidget *parent) : QWidget(parent), _span(span) {
  setObjectName(QStringLiteral("free-tile"));
  auto *row = new QHBoxLayout(this);
  // The outer spacing (16, 4) plus the inner 12.
  row->setContentsMargins(28, 16, 28, 16);
  _times = new QLabel(this);
  _times->setObjectName(QStringLiteral("free-times"));
  _length = new QLabel(this);
  _length->setObjectName(QStringLiteral("free-length"));
  row->addWidget(_times);
  row->addStretch(1);
  row->addWidget(_length);
  state::followLook(this, [this] { retranslate(); });
}

void FreeTile::setSpan(const Span &span) {
  _span = span;
  retranslate();
}

void FreeTile::retranslate() {
  const theme::Theme &theme = theme::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _times->setText(
      CalendarTexts::of(l).freeSpan.arg(agenda_tile::clock(l, _span.start), agenda_tile::clock(l, _span.end)));
  // Integer division drops a started minute: a span of 5430 seconds is described as 90 minutes.
  _length->setText(dates::describeMinutes(l, static_cast<int>(_span.start.secsTo(_span.end) / 60)));
  for (QLabel *label : {_times, _length}) {
    label->setFont(theme.text.bodySmall.font());
    theme::setInk(label, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::own);
  }
  update();
}

void FreeTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The extra half pixel centres the one-wide outline on whole pixels, so its straight edges stay
  // sharp under antialiasing.
  paintDashed(p, QRectF(rect()).adjusted(16.5, 4.5, -16.5, -4.5), theme::of(this).lantern.line);
}

AgendaTile::AgendaTile(const AgendaRow &row, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("agenda-tile"));
  _stack = new QStackedLayout(this);
  setRow(row);
}

// Builds each of the three tile types on first need and keeps it, so a recycled AgendaTile that
// changes from task to event and back only refills existing widgets. Layout and size are then
// adjusted to the tile on show.
void AgendaTile::setRow(const AgendaRow &row) {
  if (const auto *task = std::get_if<TaskRow>(&row)) {
    if (!_occurrence) {
      _occurrence = new OccurrenceTile(task->occurrence, true, false, this);
      _stack->addWidget(_occurrence);
    } else {
      _occurrence->setOccurrence(task->occurrence, true, false);
    }
    _stack->setCurrentWidget(_occurrence);
  } else if (const auto *event = std::get_if<EventRow>(&row)) {
    if (!_event) {
      _event = new EventTile(event->event, this);
      _stack->addWidget(_event);
    } else {
      _event->setEvent(event->event);
    }
    _stack->setCurrentWidget(_event);
  } else {
    const Span &span = std::get<FreeRow>(row).span;
    if (!_free) {
      _free = new FreeTile(span, this);
      _stack->addWidget(_free);
    } else {
      _free->setSpan(span);
    }
    _stack->setCurrentWidget(_free);
  }
  // The stack is as tall as the tile it shows.
  for (QWidget *tile : std::initializer_list<QWidget *>{_occurrence, _event, _free}) {
    // QStackedLayout takes the largest size hint of its pages but counts an Ignored one as zero,
    // so a hidden tall tile cannot stretch a short one. Tiles not built yet are null and skipped.
    if (tile)
      tile->setSizePolicy(QSizePolicy::Preferred,
                          tile == _stack->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  setMinimumHeight(_stack->currentWidget()->sizeHint().height());
}

// ---- the day's agenda ----

DayAgenda::DayAgenda(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("day-agenda"));
  _stack = new QStackedLayout(this);
  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("agenda-rows"));
  // The list creates tiles before it knows their content, so a new one starts from an empty
  // TaskRow and gets its real row from the binder below.
  _rows->setKind(kAgendaRow, {[] { return new AgendaTile(TaskRow{}); },
                              [this](QWidget *w, const kit::Row &row) {
                                // The index is valid only against the rows of the same bind call,
                                // which is why bind replaces _shown before it calls setRows.
                                static_cast<AgendaTile *>(w)->setRow(_shown[row.data.toInt()]);
                              },
                              {}});
  // The end row is a blank widget with nothing to bind; its data is returned as its height.
  _rows->setKind(kAgendaEnd, {[] { return new QWidget; }, [](QWidget *, const kit::Row &) {},
                              [](const kit::Row &row, int) { return row.data.toInt(); }});
  _stack->addWidget(_rows);
  _loading = new ui::LoadingState(true, this);
  _loading->setObjectName(QStringLiteral("agenda-loading"));
  _stack->addWidget(_loading);
  _empty = new ui::EmptyState(ui::Mood::rest, QString(), QString(), nullptr, true, this);
  _empty->setObjectName(QStringLiteral("agenda-empty"));
  _stack->addWidget(_empty);
  state::followLook(this, [this] { retranslate(); });
}

void DayAgenda::retranslate() {
  const CalendarTexts &t = CalendarTexts::of(this);
  auto *empty = static_cast<ui::EmptyState *>(_empty);
  empty->setTitle(t.freeDay);
  empty->setMessage(t.nothingOnDay);
}

void DayAgenda::bind(const QList<AgendaRow> &rows, bool loading) {
  _shown = rows;
  // Loading wins over any rows passed with it, and the empty state appears only once loading is
  // over and there are still no rows.
  QWidget *current = loading ? _loading : (rows.isEmpty() ? _empty : static_cast<QWidget *>(_rows));
  // What is not shown gives its key up, so that a lookup finds only the state on screen.
  _loading->setObjectName(loading ? QStringLiteral("agenda-loading") : QString());
  _empty->setObjectName(current == _empty ? QStringLiteral("agenda-empty") : QString());
  _stack->setCurrentWidget(current);
  std::vector<kit::Row> listed;
  for (int i = 0; i < rows.size(); ++i) {
    const AgendaRow &row = rows[i];
    QString key;
    QString text;
    if (const auto *task = std::get_if<TaskRow>(&row)) {
      // Occurrences of a repeating task share the task id, so the date is needed to keep their
      // keys apart; the event key adds the start for the same reason. The prefixes separate the
      // three kinds.
      key = QStringLiteral("task:") + task->occurrence.taskId + u'/' + task->occurrence.occurrenceDate;
      text = task->occurrence.title;
    } else if (const auto *event = std::get_if<EventRow>(&row)) {
      key = QStringLiteral("event:") + event->event.id + u'/' + event->event.start.toString(Qt::ISODate);
      text = event->event.title;
    } else {
      key = QStringLiteral("free:") + std::get<FreeRow>(row).span.start.toString(Qt::ISODate);
    }
    listed.push_back({kAgendaRow, key, i, text});
  }
  // The blank end row leaves 96 plus the scene's bottom inset below the last entry. A day without
  // rows gets none, so its list is truly empty.
  if (!rows.isEmpty()) listed.push_back({kAgendaEnd, QStringLiteral("end"), ui::SceneGround::bottomOf(this) + 96, {}});
  _rows->setRows(std::move(listed));
}

// ---- agenda or detail ----

AgendaOrDetail::AgendaOrDetail(DayAgenda *agenda, QWidget *parent) : QWidget(parent), _agenda(agenda) {
  setObjectName(QStringLiteral("agenda-or-detail"));
  _stack = new QStackedLayout(this);
  // Adding the agenda to the layout makes this widget its parent, so it is destroyed along with
  // it.
  _stack->addWidget(_agenda);
  state::follow(
      this,
      [this](state::Ref ref) { show(ref.watch(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar))); },
      [this] { retranslate(); });
}

void AgendaOrDetail::retranslate() {
  if (auto *button = qobject_cast<QPushButton *>(_backButton)) button->setText(CalendarTexts::of(this).backToDay);
}

// Only the presence of an id matters here: the detail column is given the container and the slot,
// not the id, so a change from one task to another keeps the existing pane.
void AgendaOrDetail::show(const std::optional<QString> &taskId) {
  if (!taskId) {
    _showing = false;
    _stack->setCurrentWidget(_agenda);
    if (_detail) {
      // Deletion waits for the event loop because the click that led here may come from the back
      // button inside the pane. Until then the pane must be off the stack and hidden.
      _stack->removeWidget(_detail);
      _detail->hide();
      _detail->deleteLater();
    }
    return;
  }
  _showing = true;
  if (!_detail) {
    state::Container *container = state::Container::of(this);
    if (!container) return;
    auto *detail = new QWidget;
    detail->setObjectName(QStringLiteral("calendar-detail"));
    // Accepting focus lets the pane itself take the keyboard, so that an Escape pressed there can
    // travel up to keyPressEvent below.
    detail->setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    auto *back = new QPushButton(detail);
    back->setObjectName(QStringLiteral("back-to-agenda"));
    back->setProperty("flat", true);
    back->setText(QStringLiteral("← ") + CalendarTexts::of(this).backToDay);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { this->back(); });
    column->addWidget(back, 0, Qt::AlignLeft);
    _backButton = back;
    auto *pane = new desktop::WidePane(std::nullopt,
                                       new desktop::DetailColumn(*container, desktop::DetailSlot::calendar), detail);
    column->addWidget(pane, 1);
    _detail = detail;
    _stack->addWidget(detail);
    // The detail takes the keyboard focus once, after its first frame, while it still shows.
    QTimer::singleShot(0, detail, [detail] {
      if (detail->isVisible()) detail->setFocus(Qt::OtherFocusReason);
    });
  }
  _stack->setCurrentWidget(_detail);
}

// Clears the selection and leaves the view alone; the provider's change then reaches show, which
// brings the agenda back. Other ways of clearing the selection take the same path.
void AgendaOrDetail::back() {
  if (state::Container *container = state::Container::of(this)) {
    container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar))->set(std::nullopt);
  }
}

void AgendaOrDetail::keyPressEvent(QKeyEvent *event) {
  // Escape is consumed only while a detail is showing; otherwise it goes on to the base class,
  // which leaves it to the parent widgets.
  if (_showing && event->key() == Qt::Key_Escape) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brimgorn::calendar
