/*
 * Shows a block of weeks as day cells under a row of weekday names. Grid::bind makes the cells
 * when the number of weeks changes, turns the shared GridData into one Look per date and passes it
 * to DayCell::bind, which stores it and calls relook. There the cell picks one of two forms:
 * titled lines (CellItems) in a wide pane at moderate text scale, or small marks (CellMarks)
 * otherwise. Taps go out through the callback given to the grid, and task drops go to dropOnDay.
 * Weekday names come from a process-wide cache and are fitted again on each bind and resize.
 */
#include "app/src/ui/calendar/page/internal/grid.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/calendar.h"
#include "app/src/core/dates.h"
#include "app/src/state/container.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::calendar {

using bridge::OccurrenceDto;
using l10n::CalendarTexts;

namespace {

constexpr int kMostLines = 3;
constexpr int kWideCellHeight = 72;
constexpr int kCellHeight = 48;
constexpr double kCellRadius = 12;
const QColor kEventBar(0x6F, 0x5E, 0x9C);
const QColor kTodayPill(0xFF, 0xB3, 0x47);
const QColor kTodayInk(0x0B, 0x0D, 0x1A);

// One instance serves the whole process. measured counts the names formatted and measured, so a
// cache hit leaves it unchanged.
struct NameCache {
  std::map<QString, QStringList> names;
  int measured = 0;
};
NameCache &nameCache() {
  static NameCache cache;
  return cache;
}

// A key that is shown only while its part is: a hidden part gives its key up, so a lookup by key
// finds nothing.
void keyWhile(QWidget *part, const char *key, bool shown) {
  part->setVisible(shown);
  part->setObjectName(shown ? QString::fromLatin1(key) : QString());
}

// One line of a detailed cell: the list's dot and the title, or the event bar.
class ItemLine : public QWidget {
 public:
  explicit ItemLine(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void bindTask(const QColor &dot, const QString &title, const QColor &ink) {
    _bar = false;
    _dot = dot;
    _title = title;
    _ink = ink;
    // The height comes from the current font, so the caller has to set the font before binding;
    // CellItems::bind does so.
    setFixedHeight(QFontMetrics(font()).height() + 2);
    update();
  }
  // The task fields keep their old values here, which does no harm because paintEvent returns
  // before reading them.
  void bindBar() {
    _bar = true;
    setFixedHeight(14);
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_bar) {
      QColor bar = kEventBar;
      bar.setAlphaF(0.6F);
      p.setPen(Qt::NoPen);
      p.setBrush(bar);
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 3, 3);
      return;
    }
    const QRectF inner = QRectF(rect()).adjusted(4, 1, -4, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(_dot);
    p.drawEllipse(QRectF(inner.left(), inner.center().y() - 3, 6, 6));
    // The dot is 6 px wide and the text starts 10 px in, which leaves a 4 px gap between them.
    const QRectF text = inner.adjusted(10, 0, 0, 0);
    p.setPen(_ink);
    p.setFont(font());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(_title, Qt::ElideRight, static_cast<int>(text.width())));
  }

 private:
  bool _bar = false;
  QColor _dot;
  QString _title;
  QColor _ink;
};

enum class MarkKind { today, open, done, busy };

// One 5 × 5 mark of a compact cell.
class Mark : public QWidget {
 public:
  Mark(MarkKind kind, QWidget *parent) : QWidget(parent), _kind(kind) {
    // One pixel wider than the box on each side, so neighboring marks stand 2 px apart in a row
    // without spacing.
    setFixedSize(7, 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setInk(const QColor &ink) {
    _ink = ink;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 0.5, 5, 5);
    switch (_kind) {
      case MarkKind::today:
      case MarkKind::open:
        p.setPen(Qt::NoPen);
        p.setBrush(_ink);
        p.drawEllipse(box);
        break;
      case MarkKind::busy:
        p.setPen(QPen(_ink, 1));
        p.setBrush(Qt::NoBrush);
        // Half the pen width is taken off each side, so the ring's outer edge matches that of the
        // filled dots.
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
      case MarkKind::done: {
        // A check of size 8 drawn in the box.
        p.setPen(QPen(_ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF pts[] = {{0.5, 3.2}, {2.6, 5.2}, {6.5, 0.8}};
        p.drawPolyline(pts, 3);
        break;
      }
    }
  }

 private:
  MarkKind _kind;
  QColor _ink;
};

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace

// ---- weekday names ----

QStringList WeekdayNames::of(const QString &locale, const QDate &first, int width, const QFont &font,
                             double textScale) {
  NameCache &cache = nameCache();
  // The first day enters the key as its weekday alone, since the names do not depend on the date:
  // two months that both start their grid on a Monday share an entry. Width is part of the key
  // because it decides between the long and the short form.
  const QString key = QStringList{locale, QString::number(first.dayOfWeek()), QString::number(width),
                                  QString::number(10 * textScale), QString::number(font.pixelSize())}
                          .join(u'|');
  if (auto found = cache.names.find(key); found != cache.names.end()) return found->second;
  const l10n::AppLocalizations &l = l10n::lookupAppLocalizations(QLocale(locale));
  const QFontMetricsF metrics(font);
  // The space for one name is its column less 12 px. A width of 364 gives columns of 52 and room
  // for 40.
  const double room = width / 7.0 - 12;
  QStringList names;
  bool fits = true;
  for (int i = 0; i < 7; ++i) {
    names << dates::formatDay(l, first.addDays(i), dates::Skeleton::E);
    ++cache.measured;
    if (metrics.horizontalAdvance(names.back()) > room) fits = false;
  }
  // One name that is too wide switches all seven to the narrow form, so the row does not mix the
  // two.
  if (!fits) {
    names.clear();
    for (int i = 0; i < 7; ++i) names << dates::formatDay(l, first.addDays(i), dates::Skeleton::EEEEE);
  }
  // Resizing adds an entry per width, so the cache is emptied once it exceeds 32. The check comes
  // before the insert, so it holds 33 entries at most.
  if (cache.names.size() > 32) cache.names.clear();
  cache.names.emplace(key, names);
  return names;
}

int WeekdayNames::cacheSize() { return static_cast<int>(nameCache().names.size()); }
int WeekdayNames::measured() { return nameCache().measured; }
// Resets the counter together with the names.
void WeekdayNames::clearForTesting() { nameCache() = {}; }

// ---- cell items and marks ----

class CellItems : public QWidget {
 public:
  explicit CellItems(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < kMostLines; ++i) {
      _lines.push_back(new ItemLine(this));
      column->addWidget(_lines.back());
    }
    _more = new QLabel(this);
    _done = new QLabel(this);
    for (QLabel *label : {_more, _done}) {
      label->setContentsMargins(4, 0, 4, 0);
      column->addWidget(label);
    }
    column->addStretch(1);
  }

  void bind(const QList<OccurrenceDto> &occurrences, bool busy, bool muted, const QSet<QString> &everyDayIds,
            const QHash<QString, QColor> &listColors) {
    const theme::Theme &theme = theme::of(this);
    // Holds pointers into the caller's list, which are used only within this call.
    std::vector<const OccurrenceDto *> open;
    int done = 0;
    for (const OccurrenceDto &o : occurrences) {
      // Tasks in everyDayIds are left out of both the lines and the done count.
      if (everyDayIds.contains(o.taskId)) continue;
      if (o.done) {
        ++done;
      } else {
        open.push_back(&o);
      }
    }
    // The event bar takes up a line of its own. With a busy day and four open tasks this is 5: the
    // bar and two tasks are shown, and the label below reads "+2".
    const int lines = static_cast<int>(open.size()) + (busy ? 1 : 0);
    const QFont small = theme.text.labelSmall.font();
    const QColor ink = muted ? theme.lantern.inkSoft : theme.lantern.ink;
    for (int i = 0; i < kMostLines; ++i) {
      ItemLine *line = _lines[static_cast<std::size_t>(i)];
      line->setFont(small);
      const bool shown = i < lines;
      if (shown && busy && i == 0) {
        line->bindBar();
        keyWhile(line, "cell-event", true);
      } else if (shown) {
        // The bar occupies slot 0 on a busy day, so the tasks shift by one and slot 1 shows
        // open[0].
        const OccurrenceDto &o = *open[static_cast<std::size_t>(i - (busy ? 1 : 0))];
        // A list without a known color gets the accent color.
        line->bindTask(listColors.value(o.listId, theme.lantern.accent), o.title, ink);
        keyWhile(line, "cell-line", true);
      } else {
        keyWhile(line, "", false);
      }
    }
    _more->setFont(small);
    theme::setInk(_more, theme.lantern.ink, {QPalette::WindowText}, theme::Ink::own);
    // Zero or negative when everything fits, but the label is hidden in that case.
    _more->setText(QStringLiteral("+%1").arg(lines - kMostLines));
    keyWhile(_more, "cell-more", lines > kMostLines);
    _done->setFont(small);
    theme::setInk(_done, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::own);
    _done->setText(CalendarTexts::of(this).doneCount.arg(done));
    keyWhile(_done, "cell-done", done > 0);
  }

 private:
  std::vector<ItemLine *> _lines;
  QLabel *_more;
  QLabel *_done;
};

// The body of a compact cell: a centered row of small marks for today, open tasks, all done and
// busy. All marks exist from the start and bind only recolors them and shows or hides them.
class CellMarks : public QWidget {
 public:
  explicit CellMarks(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(6);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    _today = new Mark(MarkKind::today, this);
    row->addWidget(_today);
    for (int i = 0; i < 3; ++i) {
      _open.push_back(new Mark(MarkKind::open, this));
      row->addWidget(_open.back());
    }
    _done = new Mark(MarkKind::done, this);
    _busy = new Mark(MarkKind::busy, this);
    row->addWidget(_done);
    row->addWidget(_busy);
    row->addStretch(1);
  }

  void bind(bool today, int open, bool allDone, bool busy, const QColor &dayColor) {
    const theme::Theme &theme = theme::of(this);
    _today->setInk(theme.lantern.glow);
    keyWhile(_today, "today-dot", today);
    for (int i = 0; i < 3; ++i) {
      _open[static_cast<std::size_t>(i)]->setInk(theme.colors.primary);
      // Five open tasks still give three dots; there is no overflow count in this form.
      keyWhile(_open[static_cast<std::size_t>(i)], "cell-dot", i < std::min(open, 3));
    }
    _done->setInk(dayColor);
    keyWhile(_done, "cell-check", allDone);
    _busy->setInk(theme.colors.primary);
    keyWhile(_busy, "cell-ring", busy);
  }

 private:
  Mark *_today;
  std::vector<Mark *> _open;
  Mark *_done;
  Mark *_busy;
};

// ---- day cell ----

DayCell::DayCell(std::function<void(const QDate &)> tap, QWidget *parent) : QWidget(parent), _tap(std::move(tap)) {
  setAcceptDrops(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(4, 6, 4, 4);
  _column->setSpacing(2);
  _number = new QLabel(this);
  _number->setAlignment(Qt::AlignCenter);
  _number->setAttribute(Qt::WA_TransparentForMouseEvents);
  _column->addWidget(_number, 0, Qt::AlignHCenter);
  // The stretch keeps the number at the top. relook inserts the cell's body at index 1, between
  // the two.
  _column->addStretch(1);
}

// A height pins the cell. Without one both limits must be released, because setFixedHeight sets
// the minimum and the maximum; relook reads the free maximum as the sign that it may choose the
// minimum itself.
void DayCell::setFixedRowHeight(std::optional<int> height) {
  if (height) {
    setFixedHeight(*height);
  } else {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

// Keeps its own copy of everything relook needs, so the look can be rebuilt without another bind
// from the grid.
void DayCell::bind(const Look &look, const QSet<QString> &everyDayIds, const QHash<QString, QColor> &listColors) {
  _look = look;
  _everyDayIds = everyDayIds;
  _listColors = listColors;
  relook();
}

// Rebuilds the cell from the stored look and the current theme, text scale and surroundings. It
// may switch between the two forms, so it has to cope with either body being absent or left over
// from an earlier call.
void DayCell::relook() {
  const theme::Theme &theme = theme::of(this);
  const bool inPane = desktop::WidePane::inside(this);
  // The limit is a text scale of 4/3. At 1.25 the product is 15 and the cell stays detailed; at
  // 1.5 it is 18 and the cell turns compact even inside a pane.
  _detailed = inPane && 12 * theme::textScale() <= 16;
  if (maximumHeight() == QWIDGETSIZE_MAX) setMinimumHeight(inPane ? kWideCellHeight : kCellHeight);
  const QColor dayColor = _look.inMonth ? theme.colors.onSurface : theme.colors.outline;
  QFont number = theme.text.bodyMedium.font();
  if (_look.today) number.setWeight(QFont::DemiBold);
  _number->setFont(number);
  _number->setText(QString::number(_look.date.day()));
  const bool pill = _detailed && _look.today;
  _number->setObjectName(pill ? QStringLiteral("today-mark") : QStringLiteral("cell-day"));
  _number->setMinimumWidth(pill ? 26 : 0);
  _number->setMinimumHeight(pill ? 26 : 0);
  _number->setContentsMargins(pill ? 4 : 0, 0, pill ? 4 : 0, 0);
  // A style sheet costs a re-polish: set only when the pill comes or goes.
  if (pill != _pill) {
    _pill = pill;
    _number->setStyleSheet(pill ? QStringLiteral("QLabel { background: %1; color: %2; border-radius: 13px; }")
                                      .arg(kTodayPill.name(), kTodayInk.name())
                                : QString());
  }
  // With the pill, the style sheet sets the text color, so the ink is applied only without it.
  if (!pill) {
    // Past days are softened only in the detailed form. Days outside the month keep the outline
    // color.
    const QColor ink = _detailed && _look.past && _look.inMonth ? theme.lantern.inkSoft : dayColor;
    theme::setInk(_number, ink, {QPalette::WindowText}, theme::Ink::own);
  }
  if (_detailed) {
    if (_marks) keyWhile(_marks, "", false);
    // Each body is made when its form is first needed and then kept. The unused one is hidden, so
    // it takes no room in the column.
    if (!_items) {
      _items = new CellItems(this);
      _column->insertWidget(1, _items, 1);
    }
    _items->setVisible(true);
    _items->bind(_look.occurrences, _look.busy, !_look.inMonth, _everyDayIds, _listColors);
  } else {
    if (_items) _items->setVisible(false);
    if (!_marks) {
      _marks = new CellMarks(this);
      _column->insertWidget(1, _marks);
    }
    keyWhile(_marks, "cell-marks", true);
    int open = 0;
    for (const OccurrenceDto &o : _look.occurrences) open += o.done ? 0 : 1;
    // The check needs at least one occurrence: two done out of two show it, while an empty day has
    // no open tasks either but shows nothing.
    _marks->bind(_look.today, open, open == 0 && !_look.occurrences.isEmpty(), _look.busy, dayColor);
  }
  setAccessibleName(_look.date.toString(Qt::ISODate));
  update();
}

void DayCell::paintEvent(QPaintEvent *) {
  const theme::Theme &theme = theme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  p.setPen(Qt::NoPen);
  // Selection wins over the hover fill when a drag is over the selected day.
  if (_look.selected) {
    p.setBrush(withAlpha(theme.colors.primary, 0.18));
    p.drawRoundedRect(box, kCellRadius, kCellRadius);
  } else if (_hover) {
    p.setBrush(theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer : theme.colors.primary);
    p.drawRoundedRect(box, kCellRadius, kCellRadius);
  }
  if (_look.selected) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme.colors.primary, 1.5));
    // Inset by half the 1.5 px pen, so the outline stays within the filled box.
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), kCellRadius, kCellRadius);
  }
}

void DayCell::mousePressEvent(QMouseEvent *event) {
  _pressed = event->button() == Qt::LeftButton;
  event->accept();
}

void DayCell::mouseReleaseEvent(QMouseEvent *event) {
  // A tap needs a left press and a left release that both land on this cell; sliding off before
  // letting go cancels it.
  const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  _pressed = false;
  event->accept();
  // Called last, once the press state is cleared, since the callback may lead to the grid being
  // bound again.
  if (tap && _tap) _tap(_look.date);
}

void DayCell::dragEnterEvent(QDragEnterEvent *event) {
  const std::optional<desktop::TaskDrag> drag = desktop::TaskDrag::fromMime(event->mimeData());
  // Only a non-repeating task dragged within a wide pane is taken. Otherwise the cell neither
  // accepts the drag nor shows the hover fill.
  if (!desktop::WidePane::inside(this) || !drag || drag->repeating) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  _hover = true;
  update();
}

void DayCell::dragLeaveEvent(QDragLeaveEvent *) {
  _hover = false;
  update();
}

void DayCell::dropEvent(QDropEvent *event) {
  // A drop arrives in place of a leave event, so the hover fill has to be cleared here too, even
  // if the drop is then refused.
  _hover = false;
  update();
  const std::optional<desktop::TaskDrag> drag = desktop::TaskDrag::fromMime(event->mimeData());
  state::Container *container = state::Container::of(this);
  // Decodes and checks the drag again, because the container and the pane are looked up at the
  // moment of the drop.
  if (!drag || drag->repeating || !container || !desktop::WidePane::inside(this)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  desktop::wide::dropOnDay(this, *container, *drag, _look.date);
}

// ---- grid ----

Grid::Grid(std::function<void(const QDate &)> tap, QWidget *parent) : QWidget(parent), _tap(std::move(tap)) {
  setObjectName(QStringLiteral("calendar-grid"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _weekdays = new QWidget(this);
  _weekdays->setObjectName(QStringLiteral("calendar-weekdays"));
  auto *names = new QHBoxLayout(_weekdays);
  // The same side margins as the rows below, so the names line up with their columns.
  names->setContentsMargins(8, 0, 8, 0);
  names->setSpacing(0);
  for (int i = 0; i < 7; ++i) {
    auto *name = new QLabel(_weekdays);
    name->setObjectName(QStringLiteral("weekday-%1").arg(i));
    name->setAlignment(Qt::AlignCenter);
    name->setContentsMargins(0, 6, 0, 6);
    // The text's own width is ignored, so the equal stretch factors alone set the column widths
    // and a long name cannot widen its column.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(name, 1);
    _names.push_back(name);
  }
  column->addWidget(_weekdays);
  _rowsBox = new QWidget(this);
  _rowsBox->setObjectName(QStringLiteral("calendar-rows"));
  _rowsLayout = new QGridLayout(_rowsBox);
  _rowsLayout->setContentsMargins(8, 0, 8, 0);
  _rowsLayout->setSpacing(0);
  for (int c = 0; c < 7; ++c) _rowsLayout->setColumnStretch(c, 1);
  column->addWidget(_rowsBox, 1);
}

// Cells are stored row by row: row 2, column 3 is index 17. An index past the end gives null, but
// a column above 6 would land in a following row.
DayCell *Grid::cell(int row, int column) const {
  const std::size_t at = static_cast<std::size_t>(row * 7 + column);
  return at < _cells.size() ? _cells[at] : nullptr;
}

void Grid::makeCells(int weeks) {
  // The same number of weeks keeps the existing cells, so moving between months of equal length
  // only rebinds them.
  if (static_cast<int>(_cells.size()) == weeks * 7) return;
  for (DayCell *cell : _cells) {
    _rowsLayout->removeWidget(cell);
    // deleteLater waits for the event loop, so the old cell is hidden now to keep it from showing
    // among the new ones. The delay also lets a cell be replaced while its own mouse handler is
    // still running.
    cell->hide();
    cell->deleteLater();
  }
  _cells.clear();
  for (int r = 0; r < weeks; ++r) {
    for (int c = 0; c < 7; ++c) {
      auto *cell = new DayCell(_tap, _rowsBox);
      cell->setObjectName(QStringLiteral("day-cell-%1-%2").arg(r).arg(c));
      cell->setFixedRowHeight(_rowHeight);
      _rowsLayout->addWidget(cell, r, c);
      _cells.push_back(cell);
    }
  }
  // Row stretches outlive the cells. Going from six weeks to five must reset the last row to 0, or
  // it would still claim a share of the height.
  for (int r = 0; r < 6; ++r) _rowsLayout->setRowStretch(r, r < weeks ? 1 : 0);
}

void Grid::setRowHeight(std::optional<int> height) {
  // Remembered for makeCells, which gives the height to cells created later.
  _rowHeight = height;
  for (DayCell *cell : _cells) cell->setFixedRowHeight(height);
}

void Grid::bind(const GridData &data) {
  _data = data;
  // Must come before the loop, which relies on cell(r, c) being non-null for each week.
  makeCells(data.weeks);
  for (int r = 0; r < data.weeks; ++r) {
    for (int c = 0; c < 7; ++c) {
      const QDate d = data.first.addDays(r * 7 + c);
      const QString iso = dates::isoDate(d);
      DayCell::Look look;
      look.date = d;
      // Without a month, as opposed to a given one, no day is treated as outside and none is
      // muted.
      look.inMonth = !data.month || d.month() == *data.month;
      look.today = d == data.today;
      look.selected = d == data.selected;
      look.past = d < data.today;
      look.occurrences = data.occurrences.value(iso);
      look.busy = data.busy.contains(iso);
      cell(r, c)->bind(look, data.everyDayIds, data.listColors);
    }
  }
  // The names start from data.first, so a new first weekday changes them even at the same width.
  fitNames();
}

// Row 2 leaves cells 14 to 20 visible, and no value shows them all. This applies to the current
// cells only; those made by a later change in the number of weeks start without it.
void Grid::showOnly(std::optional<int> row) {
  for (std::size_t i = 0; i < _cells.size(); ++i) {
    _cells[i]->setVisible(!row || static_cast<int>(i / 7) == *row);
  }
}

QStringList Grid::weekdayNames() const {
  QStringList names;
  for (QLabel *name : _names) names << name->text();
  return names;
}

void Grid::fitNames() {
  // A resize can come before the first bind, when there is no first day to name yet.
  if (!_data.first.isValid()) return;
  const theme::Theme &theme = theme::of(this);
  const QFont font = theme.text.bodySmall.font();
  const QColor ink = theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
  // Takes off the name row's two 8 px margins, and stays at 0 or above while the widget has no
  // real width.
  const int width = std::max(0, _weekdays->width() - 16);
  const QStringList names =
      WeekdayNames::of(l10n::AppLocalizations::of(this).localeName(), _data.first, width, font, theme::textScale());
  for (int i = 0; i < 7; ++i) {
    QLabel *name = _names[static_cast<std::size_t>(i)];
    name->setFont(font);
    theme::setInk(name, ink, {QPalette::WindowText}, theme::Ink::own);
    name->setText(names.value(i));
  }
}

void Grid::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A new width can switch the names between the long and the narrow form.
  fitNames();
}

}  // namespace brimgorn::calendar
