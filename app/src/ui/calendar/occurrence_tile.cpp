/*
 * Shows one task occurrence as a row and turns taps and keys into opening or completing its task.
 * The constructor builds the child widgets once, and bind() fills them from the stored occurrence,
 * its flags and the selection that the pane follower reports. setOccurrence() swaps the stored
 * data and binds again, so a recycled row keeps its widgets. The two free functions work out the
 * time and the line under the title, and bind() feeds the first into the second. complete() and
 * open() only send requests outwards; the row's look changes when new data is bound.
 */
#include "app/src/ui/calendar/occurrence_tile.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/l10n/texts/calendar.h"
#include "app/l10n/texts/tasks.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/detail/world_marks.h"
#include "app/src/ui/tasks/row/pane_follow.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/task_tick.h"

namespace brimgorn::calendar {

using bridge::OccurrenceDto;

namespace {

constexpr int kTimeColumn = 44;
constexpr int kRepeatIcon = 14;
constexpr int kStarIcon = 16;

// Mouse events pass through the label to the widgets beneath it, so a press on an icon counts as a
// press on the row. The pixmap is set later, in bind(), because its colour can depend on the
// selection.
QLabel *iconLabel(const char *key, int size, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(key));
  label->setFixedSize(size, size);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

// fromMSecsSinceEpoch() gives a date and time in the local zone, so the same instant reads
// differently by place: 1709458200000 is "09:30" in UTC and "11:30" two hours east of it.
std::optional<QString> occurrenceTime(const OccurrenceDto &occurrence) {
  if (!occurrence.dueAt) return std::nullopt;
  const QTime time = QDateTime::fromMSecsSinceEpoch(*occurrence.dueAt).time();
  return dates::hhmm(time.hour(), time.minute());
}

QString occurrenceSubtitle(const l10n::AppLocalizations &l, const OccurrenceDto &occurrence,
                           const std::optional<QString> &time, bool showDate) {
  const QString &allDay = l10n::CalendarTexts::of(l).allDay;
  // An undated, one-off row needs one text at most: nothing when the time column already shows a
  // time, "All day" otherwise.
  if (!showDate && !occurrence.repeating) return time ? QString() : allDay;
  QStringList parts;
  if (showDate) {
    // A date the core sent that does not read as one is shown as sent.
    QDate day;
    // A failed parse leaves the day default-constructed, and so invalid, which is what picks the
    // raw text below.
    try {
      day = dates::parseIsoDate(occurrence.date);
    } catch (const dates::FormatError &) {
    }
    parts << (day.isValid() ? dates::capitalized(dates::formatDay(l, day, dates::Skeleton::MMMEd)) : occurrence.date);
  }
  // The time is repeated here only beside a date, as the time column is hidden then. A repeating
  // timed row without a date adds no part at all, so the join gives an empty string and the repeat
  // mark stands alone.
  if (showDate || !time) parts << time.value_or(allDay);
  return parts.join(QStringLiteral(" · "));
}

// Builds the children without any text; that comes from bind(), which the follower's callbacks
// call. As bind() touches the labels, the tick and the icons, the follower is set up last.
OccurrenceTile::OccurrenceTile(const OccurrenceDto &occurrence, bool canTick, bool showDate, QWidget *parent)
    : QWidget(parent), _occurrence(occurrence), _canTick(canTick), _showDate(showDate) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);

  _row = new QWidget(this);
  _row->setObjectName(QStringLiteral("occurrence-row"));
  _row->setMinimumHeight(56);
  auto *line = new QHBoxLayout(_row);
  line->setContentsMargins(16, 4, 16, 4);
  line->setSpacing(8);

  _time = new QLabel(_row);
  _time->setFixedWidth(kTimeColumn);
  _time->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(_time, 0, Qt::AlignVCenter);

  _tick = new theme::TaskTick(false, {}, 0, std::nullopt, QString(), _row);
  _tick->setObjectName(QStringLiteral("occurrence-tick"));
  line->addWidget(_tick, 0, Qt::AlignVCenter);

  auto *middle = new QVBoxLayout;
  middle->setContentsMargins(0, 6, 0, 6);
  middle->setSpacing(2);
  _title = new QLabel(_row);
  _title->setObjectName(QStringLiteral("occurrence-title"));
  _title->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Titles are the user's text, so markup in them must show as typed: "<b>x</b>" stays those eight
  // characters.
  _title->setTextFormat(Qt::PlainText);
  // The title's own width is ignored by the layout, so a long title cannot widen the row; it gets
  // what the stretch of the middle column leaves.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  middle->addWidget(_title);
  _under = new QWidget(_row);
  auto *underLine = new QHBoxLayout(_under);
  underLine->setContentsMargins(0, 0, 0, 0);
  underLine->setSpacing(6);
  _subtitle = new QLabel(_under);
  _subtitle->setObjectName(QStringLiteral("occurrence-subtitle"));
  _subtitle->setTextFormat(Qt::PlainText);
  _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  _repeat = iconLabel("occurrence-repeat", kRepeatIcon, _under);
  underLine->addWidget(_subtitle);
  underLine->addWidget(_repeat, 0, Qt::AlignVCenter);
  // Takes up the spare width, which keeps the repeat mark right after the subtitle instead of at
  // the far edge.
  underLine->addStretch(1);
  _under->setAttribute(Qt::WA_TransparentForMouseEvents);
  middle->addWidget(_under);
  line->addLayout(middle, 1);

  _star = iconLabel("occurrence-star", kStarIcon, _row);
  line->addWidget(_star, 0, Qt::AlignVCenter);

  _drag = new desktop::DraggableTask({occurrence.taskId, occurrence.listId, occurrence.repeating}, occurrence.title,
                                     _row, this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(_drag);
  // The first callback takes the pane's slot and watches the task selected there; without a slot
  // there is nothing to watch and the id is cleared. Both callbacks end in bind(), so the row is
  // redrawn from the same fields either way.
  _follower = tasks::followInPane(
      this,
      [this](state::Ref ref, std::optional<desktop::DetailSlot> slot) {
        _slot = slot;
        _selectedId = slot ? ref.watch(desktop::wide::selectedTaskProvider(*slot)) : std::nullopt;
        bind();
      },
      [this] { bind(); });
}

OccurrenceTile::~OccurrenceTile() = default;

void OccurrenceTile::setOccurrence(const OccurrenceDto &occurrence, bool canTick, bool showDate) {
  _occurrence = occurrence;
  _canTick = canTick;
  _showDate = showDate;
  // A press begun on the previous occurrence must not open the new one on release.
  _pressed = false;
  _drag->setDrag({occurrence.taskId, occurrence.listId, occurrence.repeating}, occurrence.title);
  bind();
}

// Rewrites the row from the stored fields. Since tiles are reused, each property has to be set for
// the off case as well as the on case, or the last occurrence would show through.
void OccurrenceTile::bind() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Theme &theme = theme::of(this);
  const theme::Lantern &lantern = theme.lantern;
  const OccurrenceDto &o = _occurrence;
  // Compares task ids, not occurrence dates, so several rows of one repeating task are selected
  // together.
  _selected = _slot && _selectedId && *_selectedId == o.taskId;
  setObjectName(QStringLiteral("occurrence-") + o.taskId + u'-' + o.occurrenceDate);

  const std::optional<QString> time = occurrenceTime(o);
  _time->setObjectName(QStringLiteral("agenda-time-") + o.taskId);
  // An untimed row keeps the column, with empty text, so that its tick still lines up with the
  // ticks of timed rows.
  _time->setVisible(!_showDate);
  _time->setText(time.value_or(QString()));
  _time->setFont(theme.text.bodySmall.font(_time->font()));

  // Selected rows take the secondary container's colours for their content.
  const QColor ink = _selected ? theme.colors.onSecondaryContainer : lantern.ink;
  const QColor soft = _selected ? theme.colors.onSecondaryContainer : lantern.inkSoft;
  theme::setInk(_time, soft, {QPalette::WindowText, QPalette::Text});

  _tick->setDone(o.done);
  _tick->setPriority(o.priority);
  // Later rules win over earlier ones: priority, then selection, then an open row that cannot be
  // ticked. With priority 3, selected and not tickable, the ring ends as the selection's content
  // colour at 0.6 opacity. A priority outside 1 to 3 leaves the ring unset unless a later rule
  // fills it.
  std::optional<QColor> ring;
  if (o.priority == 1) ring = lantern.priorityLow;
  if (o.priority == 2) ring = lantern.priorityMedium;
  if (o.priority == 3) ring = lantern.priorityHigh;
  // On the selection the ring is content like the title: the accent and the priority colours
  // vanish into it. The exclamation mark still tells a high priority.
  if (_selected) ring = ink;
  // An open occurrence that cannot be ticked shows a faint ring: it does nothing when tapped.
  if (!o.done && !_canTick) {
    ring = _selected ? ink : lantern.line;
    ring->setAlphaF(_selected ? 0.6F : 0.4F);
  }
  _tick->setColor(ring);
  _tick->setAccessibleName(o.done ? l10n::CalendarTexts::of(l).done : l10n::TasksTexts::of(l).markDone);
  QPointer<OccurrenceTile> self(this);
  // The tick gets an empty handler when the occurrence is done or may not be ticked, replacing the
  // one left from an earlier binding.
  _tick->setOnTap(!o.done && _canTick ? std::function<void()>([self] {
    if (self) self->complete();
  })
                                      : std::function<void()>());

  QFont titleFont = theme.text.bodyLarge.font(_title->font());
  titleFont.setStrikeOut(o.done);
  _title->setFont(titleFont);
  _title->setText(o.title);
  theme::setInk(_title, o.done ? lantern.inkSoft : ink, {QPalette::WindowText, QPalette::Text});

  const QString subtitle = occurrenceSubtitle(l, o, time, _showDate);
  // The line stays for the repeat mark even when the subtitle is empty, as for a repeating task at
  // 09:30 without a date.
  _under->setVisible(!subtitle.isEmpty() || o.repeating);
  _subtitle->setVisible(!subtitle.isEmpty());
  _subtitle->setText(subtitle);
  _subtitle->setFont(theme.text.bodySmall.font(_subtitle->font()));
  theme::setInk(_subtitle, soft, {QPalette::WindowText, QPalette::Text});
  _repeat->setVisible(o.repeating);
  if (o.repeating) {
    static_cast<QLabel *>(_repeat)->setPixmap(
        tasks::detailIcon(tasks::DetailGlyph::repeat, soft, kRepeatIcon).pixmap(kRepeatIcon, kRepeatIcon));
  }
  _star->setVisible(o.starred);
  if (o.starred) {
    static_cast<QLabel *>(_star)->setPixmap(
        tasks::glyphIcon(tasks::Glyph::star, lantern.star, kStarIcon).pixmap(kStarIcon, kStarIcon));
  }
  // Builds the spoken name from the title and the subtitle, or the time when the subtitle is
  // empty: "Water plants, 09:30" for a timed row, "Water plants, All day" for an untimed one.
  QStringList spoken{o.title};
  if (!subtitle.isEmpty())
    spoken << subtitle;
  else if (time)
    spoken << *time;
  setAccessibleName(spoken.join(QStringLiteral(", ")));
  // The selection background is drawn by paintEvent() and belongs to no child, so the tile itself
  // must be repainted.
  update();
}

// Copies the task id and occurrence key into the request, so binding the tile to another row
// meanwhile does not change what is completed.
void OccurrenceTile::complete() {
  state::Container *container = state::Container::of(this);
  if (!container) return;
  const providers::OccurrenceCompleter completer = container->read(providers::occurrenceCompleterProvider);
  const QString taskId = _occurrence.taskId;
  // The key singles out one date of a repeating task; a one-off task sends none.
  const std::optional<QString> occurrence =
      _occurrence.repeating ? std::optional<QString>(_occurrence.occurrenceDate) : std::nullopt;
  // Obtained before the action starts, and called only if the result holds a value.
  std::function<void()> after = celebrate::watchTickLight(this);
  actions::run(this, [completer, taskId, occurrence] {
    return completer(taskId, occurrence);
  }).then([after](const std::optional<bool> &done) {
    if (done && after) after();
  });
}

void OccurrenceTile::open() {
  if (state::Container *container = _follower->container()) {
    desktop::wide::openTask(this, *container, _occurrence.taskId);
  }
}

void OccurrenceTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (_selected) {
    p.fillRect(rect(), theme::of(this).colors.secondaryContainer);
  }
  if (hasFocus()) {
    const theme::Lantern &l = theme::LanternContext::lantern(this);
    QColor ring = l.accent;
    ring.setAlphaF(0.7F);
    p.setPen(QPen(ring, 1.5));
    // Drawn 1.5 pixels in from the edges, so a pen 1.5 wide covers 0.75 to 2.25 and is not
    // clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
  }
}

void OccurrenceTile::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  _pressed = true;
  event->accept();
}

void OccurrenceTile::mouseReleaseEvent(QMouseEvent *event) {
  // Moving off the tile before letting go cancels the tap. The flag is read first and cleared
  // before open(), so whatever open() sets off finds no press pending.
  const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  _pressed = false;
  if (tap) open();
  event->accept();
}

void OccurrenceTile::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    open();
    return;
  }
  // Space works the tick and Return opens the task. Space is used up even when the tick is
  // disabled, so it does not travel on to a parent.
  if (event->key() == Qt::Key_Space) {
    if (_tick->isEnabled()) _tick->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brimgorn::calendar
