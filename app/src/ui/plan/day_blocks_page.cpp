/*
 * Shows one day as a vertical time axis, with tasks and device events as blocks in lanes and the
 * open untimed tasks as chips below. The page's follow callback copies the day's data into Parts
 * and calls render(), which matches the widgets to it and hands the blocks to the axis, where
 * times become pixels. A drop runs the other way: the axis reports a y, the page turns it into a
 * minute of the day, and place() writes the due time. That write invalidates the occurrences, so
 * the moved task returns through the same callback.
 */
#include "app/src/ui/plan/day_blocks_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/l10n/texts/plan.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/providers.h"
#include "app/src/services/device_calendar.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/plan/day_plan.h"
#include "app/src/ui/plan/day_plan_page.h"
#include "app/src/ui/plan/occurrence_drag.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::plan {

using bridge::OccurrenceDto;
using bridge::TaskDto;
using day_plan::TimeBlock;
using l10n::PlanTexts;

namespace {

constexpr int kAxisHeight = day_plan::kAxisHours * day_plan::kPixelsPerHour;
constexpr int kDragImageWidth = 180;
constexpr QRgb kEventColor = 0xFF3D56A3;

const theme::Lantern &inkOf(const QWidget *view) { return theme::LanternContext::lantern(view); }

// The axis position of an instant: whole minutes from 06:00 of the day, 64 pixels an hour.
double yOf(const QDateTime &instant, const QDate &day) {
  // 07:30 is 90 minutes after the origin, so 96 pixels down. An instant before 06:00 gives a
  // negative position, except that less than a minute before still gives 0.
  const QDateTime origin(day, QTime(6, 0));
  const qint64 minutes = origin.secsTo(instant) / 60;  // toward zero
  return double(minutes) / 60 * day_plan::kPixelsPerHour;
}

// Up to two lines of `text` at `width`, the second cut with an ellipsis.
QString twoLines(const QString &text, const QFont &font, int width) {
  const QFontMetrics metrics(font);
  QTextLayout layout(text, font);
  layout.beginLayout();
  // Only the first line is laid out, to find where the text breaks; the remainder is cut by the
  // font metrics instead.
  QTextLine first = layout.createLine();
  if (!first.isValid()) return text;
  first.setLineWidth(width);
  const int rest = first.textStart() + first.textLength();
  layout.endLayout();
  if (rest >= text.size()) return text;
  return text.left(rest).trimmed() + QLatin1Char('\n') +
         metrics.elidedText(text.mid(rest).trimmed(), Qt::ElideRight, width);
}

// One block on the axis: a task (tappable, draggable unless it repeats) or a device event.
class Block : public QWidget {
 public:
  Block(std::function<void(const QString &)> open) : _open(std::move(open)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(7, 3, 7, 3);
    column->setSpacing(0);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("block-title"));
    _overlaps = new QLabel;
    _overlaps->setObjectName(QStringLiteral("block-overlaps"));
    _range = new QLabel;
    _range->setObjectName(QStringLiteral("block-range"));
    for (QLabel *label : {_title, _overlaps, _range}) {
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      column->addWidget(label);
    }
    column->addStretch(1);
    _drag = new OccurrenceDragSource(this, OccurrenceDragSource::kLongPressMs, [this](QPoint at) {
      // The image has the block's own height but a fixed width, so the press keeps its y while x
      // is limited to the image: pressed at x = 250, the point returned is at 179.
      const QPixmap image = box(QSize(kDragImageWidth, height()));
      return std::pair(image, QPoint(std::clamp(at.x(), 0, kDragImageWidth - 1), std::clamp(at.y(), 0, height() - 1)));
    });
    // The inks again once this block has taken a new theme (the page's turn comes before it).
    state::followLook(this, [this] {
      // Before the first bind() there is neither an event nor an occurrence in _block, and bind()
      // needs one of them.
      if (_ink) bind(_block, _clash, inkOf(this));
    });
  }

  // Makes the block show `block` whatever it showed before, so that render() can reuse the widget.
  // A block without an event must have an occurrence, which is read for the object name and the
  // dragging rule.
  void bind(const TimeBlock &block, const std::optional<DeviceEvent> &clash, const theme::Lantern &ink) {
    _block = block;
    _clash = clash;
    // Only the address is kept and later paints read through it, so the theme object has to stay
    // alive until the next bind().
    _ink = &ink;
    const bool event = block.event.has_value();
    setObjectName(event ? QStringLiteral("block-event") : QStringLiteral("block-") + block.occurrence->taskId);
    setCursor(event ? Qt::ArrowCursor : Qt::PointingHandCursor);
    _drag->setOccurrence(!event && !block.occurrence->repeating ? block.occurrence : std::nullopt);
    const QFont small = theme::lantern::lanternText(ink).bodySmall.font(font());
    _title->setFont(small);
    theme::setInk(_title, event ? QColor(Qt::white) : ink.ink);
    _overlaps->setVisible(clash.has_value());
    if (clash) {
      _overlaps->setFont(theme::lantern::lanternText(ink).labelSmall.font(font()));
      theme::setInk(_overlaps, ink.glow);
    }
    // Whole minutes, and strictly more than 45: an event of 45 minutes shows no range, one of 46
    // does.
    const bool long45 = event && block.span.start.secsTo(block.span.end) / 60 > 45;
    _range->setVisible(long45);
    if (long45) {
      const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
      const bool use24 = pickers::uses24HourClock(QLocale::system());
      _range->setText(pickers::timeText(l, block.span.start.time(), use24) + QStringLiteral(" – ") +
                      pickers::timeText(l, block.span.end.time(), use24));
      _range->setFont(small);
      theme::setInk(_range, QColor(Qt::white));
    }
    // Comes last because the texts are cut to width with the fonts set above.
    retranslate();
    update();
  }

  // Cuts the texts to the current width, starting from the full titles in _block and _clash, so a
  // block that grows wider gets back what was cut. The 14 is the column's left and right margin, 7
  // each; a narrower block counts as width 0.
  void retranslate() {
    if (_clash) {
      const QFontMetrics metrics(_overlaps->font());
      _overlaps->setText(metrics.elidedText(PlanTexts::of(this).overlaps.arg(_clash->title), Qt::ElideRight,
                                            std::max(0, width() - 14)));
    }
    _title->setText(twoLines(_block.title, _title->font(), std::max(0, width() - 14)));
  }

  const TimeBlock &block() const { return _block; }
  bool draggable() const { return _drag->enabled(); }
  OccurrenceDragSource *dragSource() const { return _drag; }

  // The box as drawn, at another size (the dragged image).
  QPixmap box(QSize size) const {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio, so drawing stays in logical
    // units: at ratio 2, a 180 × 64 box takes 360 × 128 pixels.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintBox(p, QRect(QPoint(), size));
    // The labels are children and no part of paintBox(), so the title is drawn here by hand,
    // wrapped anew for the image's width with 8 pixels free on each side.
    p.setPen(_title->palette().color(QPalette::WindowText));
    p.setFont(_title->font());
    p.drawText(QRect(QPoint(8, 4), size - QSize(16, 8)), Qt::AlignLeft | Qt::AlignTop,
               twoLines(_block.title, _title->font(), size.width() - 16));
    return pixmap;
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    paintBox(p, rect());
  }
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    retranslate();
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && _block.occurrence && rect().contains(event->position().toPoint())) {
      _open(_block.occurrence->taskId);
    }
  }

 private:
  void paintBox(QPainter &p, QRect area) const {
    if (!_ink) return;
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The clash outline is 2 pixels wide and centred on this path, so the inset of 1 keeps all of
    // it inside the widget.
    shape.addRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 8, 8);
    QColor fill = _block.event ? QColor::fromRgba(kEventColor) : _ink->accent;
    if (!_block.event) fill.setAlphaF(0.35f);
    p.fillPath(shape, fill);
    if (_clash) {
      p.setPen(QPen(_ink->glow, 2));
      p.drawPath(shape);
    }
  }

  std::function<void(const QString &)> _open;
  TimeBlock _block;
  std::optional<DeviceEvent> _clash;
  const theme::Lantern *_ink = nullptr;
  QLabel *_title;
  QLabel *_overlaps;
  QLabel *_range;
  OccurrenceDragSource *_drag;
};

// The line at the present moment, painted in its own colour (the theme does not repaint it).
class NowLine : public QWidget {
 public:
  explicit NowLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blocks-now"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setColor(const QColor &color) {
    _color = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _color); }

 private:
  QColor _color;
};

// The box of the axis: the hour rows painted, the blocks and the now line laid on it; it takes
// the drops.
class Axis : public QWidget {
 public:
  explicit Axis(std::function<void(const OccurrenceDrag &, double)> dropped) : _dropped(std::move(dropped)) {
    setObjectName(QStringLiteral("blocks-axis"));
    setFixedHeight(kAxisHeight);
    setAcceptDrops(true);
    _now = new NowLine(this);
    _now->hide();
  }

  struct Placed {
    // render() may delete a block before it hands over a new list; the pointer then turns null and
    // layOut() skips it.
    QPointer<Block> block;
    int lane;
  };
  void setBlocks(std::vector<Placed> placed, int lanes, const QDate &day) {
    _placed = std::move(placed);
    // laneWidth() divides by this, so it must not be 0.
    _lanes = std::max(lanes, 1);
    _day = day;
    layOut();
  }
  void setNow(std::optional<double> y, const QColor &color) {
    _nowY = y;
    _now->setColor(color);
    layOut();
  }
  double laneWidth() const { return double(width() - DayBlocksPage::kGutter - DayBlocksPage::kMargin) / _lanes; }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    layOut();
  }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    const theme::Lantern &ink = inkOf(this);
    const QFont small = theme::lantern::lanternText(ink).bodySmall.font(font());
    p.setFont(small);
    for (int i = 0; i < day_plan::kAxisHours; ++i) {
      const int top = i * day_plan::kPixelsPerHour;
      QColor line = ink.line;
      line.setAlphaF(0.5f);
      p.setPen(line);
      p.drawLine(8, top, width() - 8, top);
      p.setPen(ink.inkSoft);
      p.drawText(QRect(8, top + 2, DayBlocksPage::kGutter - 8, 20), Qt::AlignLeft | Qt::AlignTop,
                 dates::hhmm(i + 6, 0));
    }
  }
  // Qt delivers a drop only where the drag was accepted, so data that holds no occurrence is
  // turned away here already.
  void dragEnterEvent(QDragEnterEvent *event) override {
    if (OccurrenceDrag::fromMime(event->mimeData())) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent *event) override {
    if (OccurrenceDrag::fromMime(event->mimeData())) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent *event) override {
    const std::optional<OccurrenceDrag> drag = OccurrenceDrag::fromMime(event->mimeData());
    if (!drag) return;
    event->acceptProposedAction();
    // Taking off the hot spot makes the top of the dragged image set the time, not the pointer:
    // released at 200 while held 8 pixels below its top, the image starts at 192, the 09:00 line.
    _dropped(*drag, event->position().y() - drag->hotSpot.y());
  }

 private:
  void layOut() {
    const double lane = laneWidth();
    for (const Placed &placed : _placed) {
      if (!placed.block) continue;
      const day_plan::TimeBlock &b = placed.block->block();
      const double top = yOf(b.span.start, _day);
      const double height = std::max(yOf(b.span.end, _day) - top, double(DayBlocksPage::kMinimumBlock));
      placed.block->setGeometry(int(std::lround(DayBlocksPage::kGutter + placed.lane * lane)), int(std::lround(top)),
                                int(std::lround(lane)), int(std::lround(height)));
      // A child added to a parent that is already visible stays hidden until it is shown.
      placed.block->show();
    }
    _now->setVisible(_nowY.has_value());
    if (_nowY) {
      _now->setGeometry(DayBlocksPage::kGutter, int(std::lround(*_nowY)), width() - 8 - DayBlocksPage::kGutter, 2);
      // Blocks created after the line would otherwise lie above it.
      _now->raise();
    }
  }

  std::function<void(const OccurrenceDrag &, double)> _dropped;
  std::vector<Placed> _placed;
  int _lanes = 1;
  QDate _day;
  std::optional<double> _nowY;
  NowLine *_now;
};

// The bottom panel's background in the card colour.
class Panel : public QWidget {
 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), inkOf(this).card); }
};

}  // namespace

// The page's widgets, owned by their Qt parents, and the data of the last follow callback.
// render(), dropped() and place() take the day and its contents from here, so they work on the
// same snapshot.
struct DayBlocksPage::Parts {
  QToolButton *back = nullptr;
  QLabel *title = nullptr;
  QScrollArea *scroll = nullptr;
  Axis *axis = nullptr;
  QLabel *hint = nullptr;
  QScrollArea *chipStrip = nullptr;
  QHBoxLayout *chipRow = nullptr;
  QHash<QString, QPointer<Block>> blocks;  // by task id, or "event-" + index
  QHash<QString, QPointer<kit::Chip>> chips;

  QString day;
  QDate date;
  QList<OccurrenceDto> occurrences;
  QList<TimeBlock> timeBlocks;
  std::optional<double> nowY;
  // The last zone read without error; a later failure leaves it in place. Empty until one has
  // arrived.
  std::optional<QString> zone;
  bool scrolled = false;
};

DayBlocksPage::DayBlocksPage(QWidget *parent) : QWidget(parent), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("blocks-page"));
  Parts &p = *_parts;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("blocks"));
  p.back = bar.back;
  p.title = bar.title;

  p.scroll = new QScrollArea;
  p.scroll->setObjectName(QStringLiteral("blocks-scroll"));
  p.scroll->setFrameShape(QFrame::NoFrame);
  p.scroll->setWidgetResizable(true);
  p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  p.axis = new Axis([this](const OccurrenceDrag &drag, double y) { dropped(drag, y); });
  p.scroll->setWidget(p.axis);
  column->addWidget(p.scroll, 1);

  auto *panel = new Panel;
  panel->setObjectName(QStringLiteral("blocks-panel"));
  auto *inside = new QVBoxLayout(panel);
  inside->setContentsMargins(16, 10, 16, 10);
  inside->setSpacing(6);
  p.hint = new QLabel;
  p.hint->setObjectName(QStringLiteral("blocks-hint"));
  p.hint->setWordWrap(true);
  inside->addWidget(p.hint);
  p.chipStrip = new QScrollArea;
  p.chipStrip->setObjectName(QStringLiteral("blocks-chips"));
  p.chipStrip->setFrameShape(QFrame::NoFrame);
  p.chipStrip->setFixedHeight(48);
  p.chipStrip->setWidgetResizable(true);
  p.chipStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *chips = new QWidget;
  chips->setObjectName(QStringLiteral("blocks-chip-row"));
  p.chipRow = new QHBoxLayout(chips);
  p.chipRow->setContentsMargins(0, 0, 0, 0);
  p.chipRow->setSpacing(8);
  p.chipRow->addStretch(1);
  p.chipStrip->setWidget(chips);
  // The strip lies on the panel's colour.
  p.chipStrip->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget, #blocks-chip-row { background: transparent; }"));
  inside->addWidget(p.chipStrip);
  column->addWidget(panel);

  state::follow(
      this,
      [this](state::Ref ref) {
        Parts &s = *_parts;
        s.day = ref.watch(currentDayProvider);
        s.date = dates::parseIsoDate(s.day);
        const auto occurrences = ref.watch(providers::occurrencesProvider(providers::OccurrencesKey{s.day, s.day}));
        const auto events = ref.watch(device_calendar::deviceEventsProvider(device_calendar::DayRange{s.day, s.day}));
        // A read with no value yet, or with an error, counts as an empty list, even when the error
        // comes with an older value.
        s.occurrences =
            occurrences.hasValue() && !occurrences.hasError() ? occurrences.value() : QList<OccurrenceDto>{};
        const QList<DeviceEvent> dayEvents =
            events.hasValue() && !events.hasError() ? events.value() : QList<DeviceEvent>{};
        s.timeBlocks = day_plan::blocksOf(s.date, s.occurrences, dayEvents);
        const state::AsyncValue<QString> zone = ref.watch(planTimezoneProvider);
        if (zone.hasValue() && !zone.hasError()) s.zone = zone.value();
        const QDateTime now = dates::localNow(ref.watch(dates::clockProvider));
        s.nowY.reset();
        // Only today has a now line, and only from 06:00, where the axis begins: 09:30 gives y =
        // 224.
        if (now.date() == s.date && now.time().hour() >= 6) s.nowY = yOf(now, s.date);
        render();
      },
      [this] { retranslate(); });
}

DayBlocksPage::~DayBlocksPage() = default;

void DayBlocksPage::retranslate() { render(); }

double DayBlocksPage::laneWidth() const { return _parts->axis->laneWidth(); }

// Brings the widgets in line with Parts and can be repeated: they are kept by key and bound again,
// new ones are made, and those no longer needed are deleted. Both follow callbacks end here.
void DayBlocksPage::render() {
  Parts &p = *_parts;
  const PlanTexts &t = PlanTexts::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Lantern &ink = inkOf(this);
  kit::Navigator *navigator = kit::Navigator::of(this);
  p.back->setVisible(navigator && navigator->canPop() && navigator->currentPage() == this);
  p.back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, ink.ink, 22));
  p.back->setToolTip(t.back);
  p.back->setAccessibleName(t.back);
  p.title->setFont(theme::lantern::lanternText(ink).titleLarge.font(font()));
  if (p.date.isValid()) p.title->setText(dates::capitalized(dates::formatDay(l, p.date, dates::Skeleton::MMMMEEEEd)));

  // Blocks, reused by what they show.
  const QList<int> lanes = day_plan::lanesOf(p.timeBlocks);
  // The number of lanes is the highest index plus one, so {0, 1, 0} makes 2. An empty day has no
  // largest element to read and is taken as 1.
  const int laneCount = lanes.isEmpty() ? 1 : *std::max_element(lanes.begin(), lanes.end()) + 1;
  std::vector<Axis::Placed> placed;
  QSet<QString> used;
  int eventIndex = 0;
  for (qsizetype i = 0; i < p.timeBlocks.size(); ++i) {
    const TimeBlock &block = p.timeBlocks[i];
    // Events are keyed by their order among the day's events, so after a change a widget may
    // receive another event; bind() replaces what it showed.
    const QString key = block.event ? QStringLiteral("event-%1").arg(eventIndex++) : block.occurrence->taskId;
    QPointer<Block> &view = p.blocks[key];
    if (!view) {
      view = new Block([this](const QString &taskId) {
        if (state::Container *c = state::Container::of(this)) desktop::wide::openTask(this, *c, taskId);
      });
      view->setParent(p.axis);
    }
    std::optional<DeviceEvent> clash;
    if (block.occurrence) {
      for (const TimeBlock &other : p.timeBlocks) {
        // Spans are half-open: a task ending at 10:00 does not clash with an event starting then.
        // With several overlaps, the first in block order is the one named.
        if (other.event && other.span.start < block.span.end && block.span.start < other.span.end) {
          clash = other.event;
          break;
        }
      }
    }
    // Has to precede setBlocks(), which reads the span from the block itself to place it.
    view->bind(block, clash, ink);
    used.insert(key);
    placed.push_back({view, lanes[i]});
  }
  for (auto it = p.blocks.begin(); it != p.blocks.end();) {
    if (!used.contains(it.key())) {
      delete it.value();
      it = p.blocks.erase(it);
    } else {
      ++it;
    }
  }
  p.axis->setBlocks(std::move(placed), laneCount, p.date);
  p.axis->setNow(p.nowY, ink.danger);
  p.axis->update();

  // Chips of the open untimed one-off tasks, in list order.
  QSet<QString> chipsUsed;
  int at = 0;
  for (const OccurrenceDto &o : p.occurrences) {
    if (o.dueAt || o.done || o.repeating) continue;
    QPointer<kit::Chip> &chip = p.chips[o.taskId];
    if (!chip) {
      chip = new kit::Chip(kit::Chip::Kind::Action, QString());
      chip->setObjectName(QStringLiteral("block-chip-") + o.taskId);
      kit::Chip *raw = chip;
      // The source must be a child of the chip: findChild() below looks for it there on each pass,
      // and it goes when the chip is deleted.
      new OccurrenceDragSource(raw, OccurrenceDragSource::kLongPressMs,
                               [raw](QPoint pressedAt) { return std::pair(raw->grab(), pressedAt); });
    }
    chip->findChild<OccurrenceDragSource *>()->setOccurrence(o);
    chip->setText(o.estimateMin ? o.title + t.joiner + dates::describeMinutes(l, *o.estimateMin) : o.title);
    // A chip already in the row is taken out and put in again at its place, so the order follows
    // the list even after tasks came or went. The stretch stays last.
    p.chipRow->insertWidget(at++, chip);
    chipsUsed.insert(o.taskId);
  }
  for (auto it = p.chips.begin(); it != p.chips.end();) {
    if (!chipsUsed.contains(it.key())) {
      delete it.value();
      it = p.chips.erase(it);
    } else {
      ++it;
    }
  }
  p.hint->setText(chipsUsed.isEmpty() ? t.allScheduled : t.dragHint);
  p.hint->setFont(theme::lantern::lanternText(ink).bodySmall.font(font()));
  p.chipStrip->setVisible(!chipsUsed.isEmpty());

  // The first scroll, once the axis is laid out in its area.
  if (!p.scrolled && p.date.isValid()) {
    // Set once per page, so later updates do not pull the user away from where they scrolled.
    p.scrolled = true;
    // One hour of the axis stays visible above the now line: at y = 224 the view starts at 160,
    // and within the first hour at 0.
    const int to = p.nowY ? std::max(int(std::lround(*p.nowY)) - 64, 0) : 0;
    QPointer<QScrollArea> scroll = p.scroll;
    // The scroll bar limits values to its range, which is not settled until the layout has run,
    // hence the wait for the event loop.
    QTimer::singleShot(0, this, [scroll, to] {
      if (scroll) scroll->verticalScrollBar()->setValue(to);
    });
  }
}

void DayBlocksPage::dropped(const OccurrenceDrag &drag, double y) {
  const Parts &p = *_parts;
  if (!p.date.isValid()) return;
  const int minutes = day_plan::minutesAt(y);
  // Minutes count from midnight: 570 becomes 09:30. They must stay below 1440, because QTime has
  // no hour 24.
  const QDateTime instant(p.date, QTime(minutes / 60, minutes % 60));
  for (const TimeBlock &block : p.timeBlocks) {
    // Only the start is tested, with the event's end excluded: an event from 10:00 to 11:00
    // refuses 10:59 and accepts 11:00. A task that starts earlier and runs into the event is let
    // through and then drawn as a clash.
    if (block.event && block.span.start <= instant && instant < block.span.end) return;
  }
  (void)place(drag.occurrence, minutes);
}

state::Future<void> DayBlocksPage::place(const OccurrenceDto &occurrence, int minutes) {
  state::Container *container = state::Container::of(this);
  if (!container) return state::Future<void>::ready();
  // Copied before anything asynchronous begins, so the task lands on the day it was dropped on
  // even if the page has moved to another by the time of the write.
  const QString day = _parts->day;
  const providers::DueReminderWriter write = container->read(providers::dueReminderWriterProvider);
  std::shared_ptr<providers::GornbrimApi> api = container->read(providers::apiProvider);
  // The plan's zone as last read, else read now (the same device zone).
  state::Future<QString> zone = _parts->zone ? state::Future<QString>::ready(*_parts->zone)
                                             : container->read(bootstrap::deviceZoneProvider)->read();
  auto placeIt = [write, api, occurrence, day, minutes, zone]() -> state::Future<void> {
    return zone.then([=](const QString &z) {
      const bridge::DueDto due = day_plan::dueAt(day, minutes, z);
      // A task that already has a time is only moved: no reminder is added, so its details need
      // not be fetched first.
      if (occurrence.dueAt) return write(occurrence.taskId, due, false);
      // An untimed task gets a reminder at its new time only when it has none of its own.
      return api->getTask(occurrence.taskId).then([=](const TaskDto &task) {
        return write(occurrence.taskId, due, task.reminders.isEmpty());
      });
    });
  };
  return actions::run(this, placeIt).then([container](const std::optional<bool> &ok) {
    // This covers the occurrences of other days too, not just the shown one. The page watches
    // them, so it renders again with the new time; an empty result leaves them as they are.
    if (ok) container->invalidate(providers::occurrencesProvider);
  });
}

}  // namespace brimgorn::plan
