/*
 * Builds, paints and handles input for one task row. Every input (task, list colour and name,
 * trailing widget, hover, day, selection) is stored in a field first, and bind() then derives the
 * look through tileLook() and pushes it into the child widgets. Day, lantern state and selection
 * come from the followInPane() callback or, until that has run, from setFrame(). heightFor()
 * predicts a row's height without laying it out, so it repeats the arithmetic of the real layout
 * and has to change together with it. Input depends on the slot: with one, focus opens tasks and
 * the context menu offers the star; without one, a long press does.
 */
#include "app/src/ui/tasks/row/task_tile.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <stdexcept>

#include "app/l10n/texts/tasks.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/focus/focus_values.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/tasks/row/internal/tile_parts.h"
#include "app/src/ui/tasks/row/pane_follow.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/sheet_row.h"

namespace brimgorn::tasks {
namespace {

using bridge::TaskDto;
using l10n::AppLocalizations;
using l10n::TasksTexts;

constexpr QRgb kSelectedTile = 0xFF3D56A3;
constexpr double kSelectedOpacity = 0.22;
constexpr int kLanternRadius = 14;
constexpr QRgb kChipInk = 0xFF0B0D1A;
// Dynamic property that quiet() sets and quietAccessible() looks for.
constexpr const char *kQuiet = "brimgornQuiet";
// The row's layout, which tileHeight() follows as well.
constexpr QMargins kRowMargins(4, 4, 16, 4);
constexpr int kRowSpacing = 8;
constexpr int kMiddleMargin = 6;  // above and below the title
constexpr int kMiddleSpacing = 2;
// The floor for the row itself. The lantern margins come on top, so a lantern row is at least 56 +
// 4 + 4 = 64 high.
constexpr int kRowMinHeight = 56;
constexpr int kStarSize = 16;
constexpr int kChipHeight = 36;
// The title's natural width is its text's, up to 320; it is never below 40.
constexpr int kTitleHintMax = 320;
constexpr int kTitleMinWidth = 40;
// The lantern box sits 8 px in at the sides and 4 above and below.
constexpr QMargins kLanternMargins(8, 4, 8, 4);

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A label whose colours the tile sets itself, kept when a theme is applied over it.
QLabel *ownLabel(const char *key, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(key));
  label->setProperty(theme::lantern::kOwnPalette, true);
  return label;
}

// What the end of the row shows repeats the title's label: screen readers skip it.
class QuietAccessible : public QAccessibleWidget {
 public:
  explicit QuietAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
  QString text(QAccessible::Text) const override { return QString(); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
};

// Goes by the property and not the class name, so one factory serves both the glyph views and the
// labels. Returning nullptr leaves the object to the other factories.
QAccessibleInterface *quietAccessible(const QString &, QObject *object) {
  if (object && object->isWidgetType() && object->property(kQuiet).toBool()) {
    return new QuietAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

// The row as screen readers see it: a list item named by its label, selected as it shows.
class TileAccessible : public QAccessibleWidget {
 public:
  explicit TileAccessible(QWidget *tile) : QAccessibleWidget(tile, QAccessible::ListItem) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto *tile = static_cast<const TaskTile *>(widget());
    s.selectable = tile->detailSlot().has_value();
    s.selected = tile->isSelected();
    return s;
  }
};

QAccessibleInterface *tileAccessible(const QString &className, QObject *object) {
  // Qt asks the factories with each class name up the object's inheritance chain, so a subclass of
  // TaskTile matches too. This check is what makes the static_cast in TileAccessible::state()
  // valid.
  if (className == QLatin1String(TaskTile::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new TileAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

void quiet(QWidget *widget) {
  // The static's initialiser installs the factory on the first call only; the comma expression
  // just gives it a value. Mark a widget before anything asks for its accessible interface,
  // because Qt keeps the interface it made first.
  static const bool installed = (QAccessible::installFactory(quietAccessible), true);
  Q_UNUSED(installed);
  widget->setProperty(kQuiet, true);
}

// A glyph of a fixed size in a colour.
class GlyphView : public QWidget {
 public:
  GlyphView(Glyph glyph, int size, QWidget *parent = nullptr) : QWidget(parent), _glyph(glyph) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setInk(const QColor &ink) {
    // bind() runs on each hover change and passes the ink again, so an equal colour must not cause
    // a repaint.
    if (ink == _ink) return;
    _ink = ink;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    paintGlyph(p, _glyph, QRectF(rect()), _ink);
  }

 private:
  Glyph _glyph;
  QColor _ink;
};

// The one row of the star sheet and the star menu: unstarring shows the empty star, starring the
// full one.
theme::SheetRow *starRow(bool starred, const QString &label, int height, QWidget *parent = nullptr) {
  // The glyph's colour is taken from the palette handed over at paint time, while `starred` is
  // fixed when the row is built: a sheet or menu already open keeps its glyph if the task changes.
  auto *row = new theme::SheetRow(
      [starred](QPainter &p, const theme::Lantern &palette) {
        paintGlyph(p, starred ? Glyph::starOutline : Glyph::star, QRectF(0, 0, 24, 24),
                   starred ? palette.inkSoft : palette.star);
      },
      label, height, parent);
  row->setObjectName(QStringLiteral("star-toggle"));
  return row;
}

QString starLabel(const AppLocalizations &l, bool starred) {
  const TasksTexts &t = TasksTexts::of(l);
  return starred ? t.unstar : t.star;
}

// Text that does not parse gives an invalid QDate instead of an exception. Callers must test
// isValid() and choose their own fallback.
QDate dayOf(const QString &iso) {
  try {
    return dates::parseIsoDate(iso);
  } catch (const dates::FormatError &) {
    return {};
  }
}

}  // namespace

// ---- what a binding shows ----

namespace {

// The date at the end of the row, and the lantern box: the part of a look that sizes the row.
void lookOfEnd(TileLook &look, const AppLocalizations &l, const TaskDto &task, const QDate &today,
               const QString &todayIso, bool worldOn) {
  // A done task gets no date, is not overdue and shows no lantern box, whatever its fields hold.
  const bool open = !task.done;
  const std::optional<QString> nextDate = open ? task.nextDate : std::nullopt;
  if (nextDate) {
    const std::optional<QString> time = task.due ? task.due->time : std::nullopt;
    // Both are ISO strings, whose alphabetical order is their order in time: "2024-03-09" sorts
    // before "2024-03-10".
    look.overdue = *nextDate < todayIso;
    // A task for today shows its time alone, such as 14:30. Without a time the text is empty but
    // present, and bind() and heightFor() both treat that as no date to show.
    look.dateText = *nextDate == todayIso ? time.value_or(QString()) : dates::describeDate(l, *nextDate, today, time);
  }
  look.lanternToday = worldOn && open && task.lantern && *task.lantern == todayIso;
}

}  // namespace

TileLook tileLook(const AppLocalizations &l, const TaskDto &task, const QDate &today, bool worldOn,
                  const std::optional<QString> &listName) {
  TileLook look;
  const bool open = !task.done;
  const std::optional<QString> nextDate = open ? task.nextDate : std::nullopt;
  const std::optional<QString> time = task.due ? task.due->time : std::nullopt;
  const QString todayIso = dates::isoDate(today);
  lookOfEnd(look, l, task, today, todayIso, worldOn);

  // The label is the row's whole spoken text, since the widgets at the end are hidden from screen
  // readers. An open task with one of three subtasks done and a star reads as title, "1/3", then
  // the star's word, joined by commas.
  QStringList parts{task.title};
  if (open && task.priority >= 1) parts << actions::priorityLabel(l, task.priority);
  // Here a date of today is spelled out as well, unlike in look.dateText, where it is left out.
  if (nextDate) parts << dates::describeDate(l, *nextDate, today, time);
  if (open) {
    if (const auto deadline = dates::deadlineLabel(l, task.deadline, today)) parts << deadline->text;
  }
  if (open && task.estimateMin && *task.estimateMin > 0) parts << dates::describeMinutes(l, *task.estimateMin);
  if (task.rrule) parts << dates::describeRrule(l, *task.rrule);
  if (task.subtaskCount > 0) parts << QStringLiteral("%1/%2").arg(task.subtasksDone).arg(task.subtaskCount);
  const TasksTexts &t = TasksTexts::of(l);
  if (task.starred) parts << t.starredPart;
  if (look.lanternToday) parts << t.lanternPart;
  if (worldOn && task.milestone) parts << t.milestonePart;
  if (listName) parts << *listName;
  look.label = parts.join(QStringLiteral(", "));
  return look;
}

// ---- parts of the row ----

namespace {

// The title laid out in `width`: at most two lines, the second elided when the text goes on.
struct TitleLines {
  QStringList lines;
  int lineHeight = 0;
};

// Painting, heightForWidth() and heightFor() all wrap through this function, so the height
// reserved and the lines drawn agree. Wrapping differently in one of them would clip or misplace
// the text.
TitleLines titleLines(const QString &text, const QFont &font, int width) {
  TitleLines out;
  const QFontMetrics metrics(font);
  out.lineHeight = metrics.lineSpacing();
  // A layout can ask before it has a real width; zero or less is treated as 1.
  if (width <= 0) width = 1;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int start = 0;
  for (int n = 0; n < 2; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    start = line.textStart();
    if (n == 1) {
      // This third line is created only to learn whether text remains after the second; it is not
      // drawn. If there is more, the whole tail from the second line on is elided to the width, so
      // the ellipsis falls where the space ends and not at a word break.
      const bool more = layout.createLine().isValid();
      const QString rest = text.mid(start);
      out.lines << (more ? metrics.elidedText(rest.simplified(), Qt::ElideRight, width) : rest.trimmed());
      break;
    }
    out.lines << text.mid(start, line.textLength()).trimmed();
  }
  layout.endLayout();
  // Callers multiply the line count by the line height, so there is at least one line and an empty
  // title keeps its height.
  if (out.lines.isEmpty()) out.lines << QString();
  return out;
}

}  // namespace

namespace tile {

CheckCircle::CheckCircle(TaskTile *tile, QWidget *parent)
    : theme::TaskTick(false, {}, 0, std::nullopt, QString(), parent) {
  setObjectName(QStringLiteral("task-tick"));
  // The task is read from the tile at the moment of the tap, so a tile that setTask() has given
  // another task toggles the one it now shows.
  setOnTap([tile] { states::toggleTaskWithUndo(tile, tile->task()); });
}

// Priorities 1 to 3 override the list's colour; with another priority the tick takes the list's
// colour or, without one, the accent. The accessible name says what a tap will do, not the present
// state.
void CheckCircle::bind(const TaskDto &task, const std::optional<QColor> &listColor) {
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  QColor color = listColor.value_or(l.accent);
  if (task.priority == 1) color = l.priorityLow;
  if (task.priority == 2) color = l.priorityMedium;
  if (task.priority == 3) color = l.priorityHigh;
  setPriority(task.priority);
  setColor(color);
  setDone(task.done);
  const TasksTexts &t = TasksTexts::of(this);
  setAccessibleName(task.done ? t.markNotDone : t.markDone);
}

Title::Title(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("task-title"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Title::bind(const QString &text, bool done) {
  if (text == _text && done == _done) return;
  _text = text;
  _done = done;
  // The size hint and the wrapped height both depend on the text, so the layout must ask again.
  updateGeometry();
  update();
}

int Title::heightForWidth(int width) const {
  const TitleLines lines = titleLines(_text, font(), width);
  return int(lines.lines.size()) * lines.lineHeight;
}

QSize Title::sizeHint() const {
  const QFontMetrics metrics(font());
  // One unwrapped line, capped at 320: text 500 wide asks for 320. heightFor() relies on this cap
  // to decide whether the title gets all the width that is left.
  return {std::min(metrics.horizontalAdvance(_text), kTitleHintMax), metrics.lineSpacing()};
}

QSize Title::minimumSizeHint() const { return {kTitleMinWidth, fontMetrics().lineSpacing()}; }

void Title::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const theme::Lantern &l = theme::of(this).lantern;
  const theme::ColorScheme &colors = theme::of(this).colors;
  QFont font = this->font();
  font.setStrikeOut(_done);
  p.setFont(font);
  p.setPen(_done ? colors.onSurfaceVariant : l.ink);
  // Wraps with the widget's own font, without the strike-out, as heightForWidth() does, so that
  // done and open titles break at the same places.
  const TitleLines lines = titleLines(_text, this->font(), width());
  // Centres the block of lines: two lines of 20 in a height of 60 start at 10. If the lines are
  // taller than the widget they start at 0 and not above it.
  const int top = std::max(0, (height() - int(lines.lines.size()) * lines.lineHeight) / 2);
  for (int i = 0; i < lines.lines.size(); ++i) {
    p.drawText(QRect(0, top + i * lines.lineHeight, width(), lines.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               lines.lines[i]);
  }
}

void Title::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

Detail::Detail(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("task-detail"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *flow = new kit::FlowLayout(this, 10, 2);
  flow->setContentsMargins(0, 0, 0, 0);
  auto *item = new QWidget(this);
  auto *row = new QHBoxLayout(item);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  _icon = new GlyphView(Glyph::folder, 14, item);
  _name = ownLabel("task-list-name", item);
  row->addWidget(_icon);
  row->addWidget(_name);
  flow->addWidget(item);
}

void Detail::bind(const QString &listName, const std::optional<QColor> &color) {
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  const QColor ink = color.value_or(l.inkSoft);
  _name->setText(listName);
  _name->setFont(theme::of(this).text.bodySmall.font(_name->font()));
  theme::setInk(_name, ink);
  // The cast holds because the constructor puts a GlyphView into _icon; anything else there would
  // break it.
  static_cast<GlyphView *>(_icon)->setInk(ink);
}

FocusChip::FocusChip(QWidget *parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("lantern-focus"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // bind() supplies the id; until it has, a click does nothing.
    if (!_taskId.isEmpty()) focus_page::focusOnTask(this, _taskId);
  });
}

}  // namespace tile

namespace {

// Measured in the weight paintEvent() draws with, plus 16 on each side: text 50 wide gives a chip
// of 82 × 36. heightFor() uses the same function to reckon with a chip that is not laid out.
QSize focusChipSize(const QFont &font, const QString &text) {
  QFont bold = font;
  bold.setWeight(QFont::DemiBold);
  return {QFontMetrics(bold).horizontalAdvance(text) + 32, kChipHeight};
}

// A plain one-line label's size hint: its text's bounding box as QLabel takes it.
QSize labelSize(const QFont &font, const QString &text) {
  return QFontMetrics(font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, text).size();
}

}  // namespace

namespace tile {

QSize FocusChip::sizeHint() const { return focusChipSize(font(), text()); }

void FocusChip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = l.glow;
  if (isDown()) fill = fill.darker(110);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  if (hasFocus()) {
    p.setPen(QPen(l.ink, 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset and radius shrink by the same 1, which keeps the ring parallel to the fill: in a chip
    // 36 high the fill's radius is 17.5 and the ring's 16.5.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1, box.height() / 2 - 1);
  }
  QFont bold = font();
  bold.setWeight(QFont::DemiBold);
  p.setFont(bold);
  p.setPen(QColor::fromRgba(kChipInk));
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace tile

namespace {

// Tracks the pointer over the tile and tells it when it enters and leaves.
class Hover : public QObject {
 public:
  // Being a child of the tile, the filter is deleted with it.
  explicit Hover(TaskTile *tile) : QObject(tile), _tile(tile) {
    tile->setAttribute(Qt::WA_Hover);
    tile->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Without a slot the pointer is ignored, leaving included; that is why the tile clears
    // _hovered itself when it loses its slot.
    if (watched == _tile && _tile->detailSlot()) {
      if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter) {
        // One entry can bring both HoverEnter and Enter. The test on isHovered() keeps the second
        // from binding the row again.
        if (!_tile->isHovered()) _tile->listTileFor(true);
      } else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave ||
                 event->type() == QEvent::Hide) {
        // Qt sends no leave to a tile hidden with its holder (a long list's recycled row): the
        // pointer's last receiver is the tile, not the widget hidden.
        if (_tile->isHovered()) _tile->listTileFor(false);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TaskTile *_tile;
};

}  // namespace

// ---- the tile ----

TaskTile::TaskTile(const TaskDto &task, std::optional<QColor> listColor, std::optional<QString> listName,
                   QWidget *trailing, bool dragSource, QWidget *parent)
    : QWidget(parent),
      _task(task),
      _listColor(std::move(listColor)),
      _listName(std::move(listName)),
      _dragSource(dragSource),
      _today(dates::today(state::Container::of(parent))) {
  static const bool accessible = (QAccessible::installFactory(tileAccessible), true);
  Q_UNUSED(accessible);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  new Hover(this);

  _row = new QWidget(this);
  _row->setObjectName(QStringLiteral("task-row"));
  auto *line = new QHBoxLayout(_row);
  line->setContentsMargins(kRowMargins);
  line->setSpacing(kRowSpacing);
  _tick = new tile::CheckCircle(this, _row);
  line->addWidget(_tick, 0, Qt::AlignVCenter);

  auto *middle = new QVBoxLayout;
  middle->setContentsMargins(0, kMiddleMargin, 0, kMiddleMargin);
  middle->setSpacing(kMiddleSpacing);
  _title = new tile::Title(_row);
  _detail = new tile::Detail(_row);
  middle->addWidget(_title);
  middle->addWidget(_detail);
  line->addLayout(middle, 1);

  _star = new GlyphView(Glyph::star, kStarSize, _row);
  _star->setObjectName(QStringLiteral("task-star"));
  _date = ownLabel("task-date", _row);
  _hint = ownLabel("row-focus-hint", _row);
  _chip = new tile::FocusChip(_row);
  _trailingSlot = new QWidget(_row);
  _trailingSlot->setObjectName(QStringLiteral("task-trailing"));
  auto *trailingLine = new QHBoxLayout(_trailingSlot);
  trailingLine->setContentsMargins(0, 0, 0, 0);
  line->addWidget(_star, 0, Qt::AlignVCenter);
  line->addWidget(_date, 0, Qt::AlignVCenter);
  line->addWidget(_hint, 0, Qt::AlignVCenter);
  line->addWidget(_chip, 0, Qt::AlignVCenter);
  line->addWidget(_trailingSlot, 0, Qt::AlignVCenter);
  // The end of the row speaks through the title's label only.
  for (QWidget *end : {_star, static_cast<QWidget *>(_date), static_cast<QWidget *>(_hint)}) {
    quiet(end);
    end->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (_dragSource) {
    _drag = new desktop::DraggableTask({task.id, task.listId, task.rrule.has_value()}, task.title, _row, this);
    outer->addWidget(_drag);
  } else {
    outer->addWidget(_row);
  }
  _row->setMinimumHeight(kRowMinHeight);

  _longPress.setSingleShot(true);
  connect(&_longPress, &QTimer::timeout, this, &TaskTile::longPressed);
  // A non-null widget makes setTrailing() call bind(), so each child and the outer layout must
  // exist by now. bind() does not use _follower, which is only set afterwards.
  setTrailing(trailing);
  _follower = followInPane(
      this,
      [this](state::Ref ref, std::optional<desktop::DetailSlot> slot) {
        // From here on setFrame() is ignored, so a frame passed in from outside cannot overwrite
        // the watched values.
        _following = true;
        _slot = slot;
        // Hover drops the leave event once there is no slot, so a hover left set here would stay.
        if (!slot) _hovered = false;
        _worldOn = ref.watch(vevaraOnProvider);
        const QDate day = dayOf(ref.watch(currentDayProvider));
        // If the day does not parse, the row keeps the day it had.
        if (day.isValid()) _today = day;
        _selectedId = slot ? ref.watch(desktop::wide::selectedTaskProvider(*slot)) : std::nullopt;
        bind();
      },
      [this] { bind(); });
}

TaskTile::~TaskTile() = default;

int TaskTile::longPressMs() { return QGuiApplication::styleHints()->mousePressAndHoldInterval(); }

void TaskTile::setTask(const TaskDto &task) {
  // Compared before _task is overwritten. A tile may be handed another task while the pointer is
  // on it: the press and its timer must then end, or the release would open, or the long press
  // star, a task the user did not press. An update of the same task leaves a press alone.
  const bool sameTask = task.id == _task.id;
  _task = task;
  if (_drag) _drag->setDrag({task.id, task.listId, task.rrule.has_value()}, task.title);
  if (!sameTask) {
    _hovered = false;
    _pressed = false;
    _longPress.stop();
  }
  bind();
}

void TaskTile::setFrame(const TileFrame &frame) {
  if (_following || (frame.today == _today && frame.worldOn == _worldOn)) return;
  _today = frame.today;
  _worldOn = frame.worldOn;
  bind();
}

void TaskTile::setListColor(std::optional<QColor> color) {
  _listColor = std::move(color);
  bind();
}

void TaskTile::setListName(std::optional<QString> name) {
  _listName = std::move(name);
  bind();
}

void TaskTile::setTrailing(QWidget *trailing) {
  // The tile owns the trailing widget and deletes the one it replaces, so the same pointer passed
  // again must stop here. Null empties the slot and lets the chip or the hint show again.
  if (_trailing == trailing) return;
  delete _trailing;
  _trailing = trailing;
  if (trailing) _trailingSlot->layout()->addWidget(trailing);
  bind();
}

void TaskTile::listTileFor(bool hovered) {
  _hovered = hovered;
  bind();
}

// Shows the whole state afresh and may be called at any time after construction of the children.
// Set fields first, then call this; setting a child directly would last only until the next bind.
void TaskTile::bind() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const TasksTexts &t = TasksTexts::of(l);
  _selected = _slot && _selectedId && *_selectedId == _task.id;
  _look = tileLook(l, _task, _today, _worldOn, _listName);
  setObjectName(QStringLiteral("task-") + _task.id);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const theme::TextTheme &text = theme::of(this).text;

  _tick->bind(_task, _listColor);
  _title->bind(_task.title, _task.done);
  _title->setAccessibleName(_look.label);
  setAccessibleName(_look.label);
  _detail->setVisible(_listName.has_value());
  if (_listName) _detail->bind(*_listName, _listColor);

  _star->setVisible(_task.starred);
  static_cast<GlyphView *>(_star)->setInk(lantern.star);
  const bool showDate = _look.dateText && !_look.dateText->isEmpty();
  _date->setVisible(showDate);
  if (showDate) {
    _date->setText(*_look.dateText);
    _date->setFont(text.bodySmall.font(_date->font()));
    theme::setInk(_date, _look.overdue ? lantern.danger : lantern.inkSoft);
  }
  const bool trailing = !_trailing.isNull();
  // The hint gives way to the chip, which offers the same action on a lantern row, and to a
  // trailing element.
  const bool hint = _hovered && _slot && !_task.done && !_look.lanternToday && !trailing;
  _hint->setVisible(hint);
  if (hint) {
    const QString keys = desktop::keyboard::command(Qt::Key_L).toString(QKeySequence::NativeText);
    _hint->setText(keys + QLatin1Char(' ') + t.focusAction);
    _hint->setFont(text.bodySmall.font(_hint->font()));
    theme::setInk(_hint, lantern.inkSoft);
  }
  _chip->bind(_task.id);
  _chip->setText(t.focusAction);
  _chip->setVisible(_look.lanternToday && !trailing);
  _trailingSlot->setVisible(trailing);

  // Makes room for the box paintEvent() draws around the row. This adds 8 to the height, which
  // rowHeight() counts too.
  layout()->setContentsMargins(_look.lanternToday ? kLanternMargins : QMargins());
  update();
}

// For a day that does not parse this falls back to dates::today(), while a tile following its pane
// keeps the day it had.
QDate tileDay(const QString &currentDay) {
  const QDate day = dayOf(currentDay);
  return day.isValid() ? day : dates::today();
}

namespace {

// Must stay the same condition as lanternToday in lookOfEnd(); if they part, predicted heights are
// off by the lantern margins.
bool lanternOn(const TaskDto &task, const TileFrame &frame) {
  return frame.worldOn && !task.done && task.lantern && *task.lantern == dates::isoDate(frame.today);
}

// A row whose tallest element is `tallest` high.
int rowHeight(int tallest, bool lantern) {
  // A tallest element of 36 gives 44, raised to 56, or 64 in a lantern box; one of 60 gives 68, or
  // 76.
  const QMargins outer = lantern ? kLanternMargins : QMargins();
  return std::max(kRowMinHeight, tallest + kRowMargins.top() + kRowMargins.bottom()) + outer.top() + outer.bottom();
}

}  // namespace

// Leaves the date out, since its height depends on its text; heightFor() adds it where it matters.
int TaskTile::tallestEnd(const TaskDto &task, bool lantern) const {
  const bool trailing = !_trailing.isNull();
  int tallest = _tick->sizeHint().height();
  if (task.starred) tallest = std::max(tallest, kStarSize);
  if (lantern && !trailing) tallest = std::max(tallest, kChipHeight);
  if (trailing) tallest = std::max(tallest, _trailingSlot->sizeHint().height());
  return tallest;
}

// Counts one title line and neither the date nor the line with the list's name.
int TaskTile::oneLineHeight(const TaskDto &task, const TileFrame &frame) const {
  const bool lantern = lanternOn(task, frame);
  return rowHeight(std::max(tallestEnd(task, lantern), 2 * kMiddleMargin + _title->fontMetrics().lineSpacing()),
                   lantern);
}

// The row's box layout: the tick, the title (which takes what is left), and at the end the star,
// the date, the Focus chip and the trailing element at their size hints, spaced; as tall as the
// tallest, at least the row's minimum.
std::optional<int> TaskTile::heightFor(const TaskDto &task, const TileFrame &frame, int width) const {
  // Returns nullopt where the arithmetic cannot tell what the layout would do; the caller then
  // needs a real layout. The list name's line is not counted, so the result is for a row without
  // one. Nothing is bound: the task passed in need not be the one shown, but the trailing element
  // and the fonts are this tile's.
  const QString todayIso = dates::isoDate(frame.today);
  const bool lantern = lanternOn(task, frame);
  const QMargins outer = lantern ? kLanternMargins : QMargins();
  const bool trailing = !_trailing.isNull();
  const auto rowOf = [lantern](int tallest) { return rowHeight(tallest, lantern); };
  int tallest = tallestEnd(task, lantern);
  const QFont titleFont = _title->font();
  const int lineHeight = QFontMetrics(titleFont).lineSpacing();
  const auto middle = [&](int lines) { return 2 * kMiddleMargin + lines * lineHeight; };
  const QFont dateFont = theme::of(this).text.bodySmall.font(_date->font());
  // Where neither a second title line nor a date (even one twice its font's height) makes the
  // row taller, neither the title's width nor the date's text matters.
  const int oneLine = rowOf(std::max(tallest, middle(1)));
  // With a tick no taller than 48, title lines of 16 and a date font 14 high, two lines need 44 +
  // 8 = 52, still under 56, so the answer is 56 at any width. With lines of 20, two need 60
  // against 56 for one, and the title must be wrapped.
  if (oneLine == rowOf(std::max({tallest, middle(2), 2 * QFontMetrics(dateFont).height()}))) return oneLine;

  const AppLocalizations &l = AppLocalizations::of(this);
  TileLook look;
  lookOfEnd(look, l, task, frame.today, todayIso, frame.worldOn);
  int ends = _tick->sizeHint().width();
  const auto add = [&](QSize size) {
    // Each element at the end brings one gap with it; the gap between tick and title is taken off
    // below.
    ends += size.width() + kRowSpacing;
    tallest = std::max(tallest, size.height());
  };
  if (task.starred) add(QSize(kStarSize, kStarSize));
  if (look.dateText && !look.dateText->isEmpty()) {
    // Many rows share a date: its label's size is worked out once per font.
    if (_dateSizesFont != dateFont) {
      // The sizes belong to one font, so a new font empties the cache.
      _dateSizes.clear();
      _dateSizesFont = dateFont;
    }
    auto known = _dateSizes.find(*look.dateText);
    if (known == _dateSizes.end()) known = _dateSizes.insert(*look.dateText, labelSize(dateFont, *look.dateText));
    add(*known);
  }
  if (lantern && !trailing) add(focusChipSize(_chip->font(), TasksTexts::of(l).focusAction));
  if (trailing) add(_trailingSlot->sizeHint());
  // For example, width 400 with a tick 40 wide and a star: ends is 40 + 16 + 8 = 64, and the title
  // gets 400 - 20 - 64 - 8 = 308.
  const int title =
      width - outer.left() - outer.right() - kRowMargins.left() - kRowMargins.right() - ends - kRowSpacing;
  // The layout does not take the title below its minimum and squeezes the labels instead, which
  // this sum does not model.
  if (title < kTitleMinWidth) return std::nullopt;
  const TitleLines lines = titleLines(task.title, titleFont, title);
  // Below its natural width the title shares the squeeze with the labels: only the layout knows.
  // A title on one line fits, so its natural width does (unless trailing spaces, which a line
  // leaves out, add to it).
  const bool trailingSpace = !task.title.isEmpty() && task.title.back().isSpace();
  // The title's hint is capped at 320, so with 330 left even a text 500 wide gets all of it and
  // can be wrapped here. With 250 left and a text 300 wide the hint does not fit, and the layout
  // decides.
  if ((lines.lines.size() > 1 || trailingSpace) && title < kTitleHintMax &&
      QFontMetrics(titleFont).horizontalAdvance(task.title) > title) {
    return std::nullopt;
  }
  return rowOf(std::max(tallest, 2 * kMiddleMargin + int(lines.lines.size()) * lines.lineHeight));
}

void TaskTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  // The lantern margins plus half a pixel, so that the 1 px outline falls on whole pixels. A plain
  // row is tinted over its full rectangle.
  const QRectF box = _look.lanternToday ? QRectF(rect()).adjusted(8.5, 4.5, -8.5, -4.5) : QRectF(rect());
  const double radius = _look.lanternToday ? kLanternRadius : 0;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  if (_look.lanternToday) {
    p.fillPath(shape, withAlpha(l.glow, 0.10));
    p.setPen(QPen(withAlpha(l.glow, 0.45), 1));
    p.drawPath(shape);
  }
  if (_selected) p.fillPath(shape, withAlpha(QColor::fromRgba(kSelectedTile), kSelectedOpacity));
  if (_hovered && !_selected) p.fillPath(shape, withAlpha(l.ink, 0.05));
  if (hasFocus() && _keyboardFocus) {
    p.setPen(QPen(withAlpha(l.accent, 0.7), 1.5));
    p.setBrush(Qt::NoBrush);
    // On a plain row the radius is 0 and the ring takes 4; in a lantern box it takes 14 - 1 = 13.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max(radius - 1, 4.0), std::max(radius - 1, 4.0));
  }
}

void TaskTile::open(bool editTitle) {
  // Without a container there is nowhere to open the task, and the call does nothing.
  if (state::Container *container = _follower->container()) {
    desktop::wide::openTask(this, *container, _task.id, editTitle);
  }
}

void TaskTile::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  _pressed = true;
  _longPressFired = false;
  _pressAt = event->globalPosition().toPoint();
  // With a slot the star is offered by contextMenuEvent(), so a long press is timed only without
  // one.
  if (!_slot) {
    _longPress.start(longPressMs());
  }
  event->accept();
}

void TaskTile::mouseMoveEvent(QMouseEvent *event) {
  if (_pressed &&
      (event->globalPosition().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
    // Moving ends the long press but not the press: a release still inside the row opens the task.
    _longPress.stop();
  }
  QWidget::mouseMoveEvent(event);
}

void TaskTile::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !_pressed) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  _pressed = false;
  _longPress.stop();
  // A swipe cancels the press with a release far outside the row.
  if (!_longPressFired && rect().contains(event->position().toPoint())) open(false);
  _longPressFired = false;
  event->accept();
}

void TaskTile::longPressed() {
  // A drag that began meanwhile took the release with it.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) _pressed = false;
  // The slot may have appeared while the timer ran; the context menu then offers the star.
  if (!_pressed || _slot) return;
  _longPressFired = true;
  askStar([this] { return starSheet(this, _task); });
}

void TaskTile::contextMenuEvent(QContextMenuEvent *event) {
  if (!_slot) {
    event->ignore();
    return;
  }
  const QPoint at = event->globalPos();
  askStar([this, at] { return starMenu(this, at, _task); });
  event->accept();
}

void TaskTile::askStar(const std::function<state::Future<bool>()> &star) {
  // The answer can come long after the question, hence the guarded pointer and the copy of the id.
  // The star is toggled from the task as it stands at the answer, not as it was when asked.
  QPointer<TaskTile> self(this);
  const QString id = _task.id;
  star().then([self, id](bool yes) {
    // An answer that comes after the row left the screen, or now shows another task, is dropped.
    if (yes && self && self->isVisible() && self->_task.id == id) toggleStar(self, self->_task);
  });
}

void TaskTile::keyPressEvent(QKeyEvent *event) {
  const QKeySequence keys(event->keyCombination());
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    states::toggleTaskWithUndo(this, _task);
  } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    open(true);
  } else if (keys == desktop::keyboard::command(Qt::Key_Backspace)) {
    // The callback gets copies of the container pointer and the slot and does not touch the tile,
    // which may be gone or show another task by then. It clears the selection so that the detail
    // column does not keep the deleted task.
    state::Container *container = _follower->container();
    const std::optional<desktop::DetailSlot> slot = _slot;
    states::deleteTaskWithUndo(this, _task.id, [container, slot] {
      if (container && slot) container->notifier(desktop::wide::selectedTaskProvider(*slot))->set(std::nullopt);
    });
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TaskTile::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}

void TaskTile::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  // The ring marks the row for the keyboard; a click or a swipe shows none.
  const Qt::FocusReason reason = event->reason();
  // OtherFocusReason counts as the keyboard because a plain setFocus() from code uses it.
  _keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
  update();
  // Moving the keyboard focus through the rows follows in the detail column. A click opens on
  // release, and one on the tick must not open at all.
  if (_slot && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
      reason != Qt::MouseFocusReason) {
    open(false);
  }
}

// ---- star actions ----

state::Future<bool> starSheet(QWidget *view, const TaskDto &task) {
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("star-sheet"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 12);
  auto *row = starRow(task.starred, starLabel(AppLocalizations::of(view), task.starred), 56, body);
  column->addWidget(row);
  kit::BottomSheet *sheet = kit::BottomSheet::open(view, body);
  QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(true); });
  // The row is what finishes the sheet with a value here, so having an answer at all means yes;
  // its content is not read.
  return kit::answerOf(sheet).then([](const std::optional<QVariant> &answer) { return answer.has_value(); });
}

// The promise may be resolved more than once, by the choice, by the hiding and by the destruction,
// and the function relies on the first one counting.
state::Future<bool> starMenu(QWidget *view, const QPoint &globalPos, const TaskDto &task) {
  state::Promise<bool> chosen;
  auto *menu = new QMenu(view);
  menu->setObjectName(QStringLiteral("star-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto *entry = new QWidgetAction(menu);
  auto *row = starRow(task.starred, starLabel(AppLocalizations::of(view), task.starred), 48);
  row->setMinimumWidth(200);
  entry->setDefaultWidget(row);
  menu->addAction(entry);
  // A click on a widget inside a QWidgetAction neither triggers the action nor closes the menu, so
  // both are done by hand. Triggering comes first so that true is settled before the menu hides.
  QObject::connect(row, &QAbstractButton::clicked, menu, [menu, entry] {
    entry->trigger();
    menu->close();
  });
  QObject::connect(entry, &QAction::triggered, menu, [chosen] { chosen.resolve(true); });
  QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen] {
    // A choice triggers before the menu hides; alone, hiding is a dismissal.
    QMetaObject::invokeMethod(
        qApp, [chosen] { chosen.resolve(false); }, Qt::QueuedConnection);
  });
  // Covers a menu destroyed without hiding first, for instance along with its view, so that the
  // future still gets an answer.
  QObject::connect(menu, &QObject::destroyed, [chosen] { chosen.resolve(false); });
  menu->popup(globalPos);
  return chosen.future();
}

state::Future<void> toggleStar(QWidget *view, const TaskDto &task) {
  state::Container *container = state::Container::of(view);
  if (!container) {
    return state::Future<void>::failed(
        std::make_exception_ptr(std::logic_error("the view is under no state container")));
  }
  const providers::TaskEditor editor = container->read(providers::taskEditorProvider);
  bridge::TaskEditDto edit;
  // Only the star is set in the edit, to the opposite of the task passed in, so a stale copy would
  // write the wrong value.
  edit.starred = !task.starred;
  const QString id = task.id;
  // The lambda holds copies, so it does not depend on the caller's task staying alive. The edited
  // task is dropped to leave a future that tells only of completion or failure.
  return actions::run(view, [editor, id, edit] { return editor(id, edit); }).then([](const std::optional<TaskDto> &) {
  });
}

}  // namespace brimgorn::tasks
