/*
 * Shows the day plan: before 18:00 a check list with a meter, after that the tasks left over, to
 * tick or move to tomorrow. A follow callback copies the watched values into Parts and asks for
 * one queued render(), which rebuilds the rows; the list binds its widgets from Parts::shown by
 * index. Choices live in _flipped as differences from the default and are written through apply().
 * While a write runs, `busy` blocks a second one and disables the controls. In the desktop frame
 * the plan stands beside a day axis.
 */
#include "app/src/ui/plan/day_plan_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "app/l10n/texts/actions.h"
#include "app/l10n/texts/plan.h"
#include "app/l10n/texts/tasks.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/desktop/desktop_pieces.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/plan/day_blocks_page.h"
#include "app/src/ui/plan/occurrence_drag.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/detail/world_marks.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::plan {

using bridge::DueDto;
using bridge::TaskDto;
using day_plan::PlanChange;
using day_plan::PlanGroup;
using day_plan::PlanItem;
using l10n::PlanTexts;

namespace {

// Narrows the data version to its task part. dayPlanItemsProvider watches it without using the
// value, so that a change to tasks has the items read again.
const auto planTasksVersion =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.tasks(); });

const theme::Lantern &paletteOf(const QWidget *view) { return theme::LanternContext::lantern(view); }

// The style is given as a pointer to a member of the text theme, so one helper serves each text
// style. The widget's own font is the base.
QFont styled(const QWidget *view, theme::TextStyle theme::TextTheme::*style) {
  return (theme::lantern::lanternText(paletteOf(view)).*style).font(view->font());
}

void setInk(QLabel *label, const QColor &color) { theme::setInk(label, color); }

// A time line: an axis with two blocks beside it.
QIcon timelineIcon(const QColor &ink) {
  QPixmap pixmap(QSize(48, 48));
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The pixmap is 48 pixels for a 24 pixel button icon. Scaled by 2, the drawing below uses a 24
  // by 24 grid, and the icon has pixels to spare on a dense screen.
  p.scale(2, 2);
  p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6, 3), QPointF(6, 21));
  for (double y : {6.0, 12.0, 18.0}) p.drawLine(QPointF(4, y), QPointF(8, y));
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(10, 4.5, 10, 5), 1.5, 1.5);
  p.drawRoundedRect(QRectF(10, 12.5, 7, 7), 1.5, 1.5);
  return QIcon(pixmap);
}

// The stored tasks of the ids, read one after another.
state::Future<QList<TaskDto>> readTasks(std::shared_ptr<providers::GornbrimApi> api, QList<QString> ids,
                                        QList<TaskDto> read = {}) {
  // `read` collects the results and its size is the index of the next id, so the tasks come back
  // in the order of the ids, which apply() needs. An empty id list is ready at once without a
  // request.
  if (read.size() == ids.size()) return state::Future<QList<TaskDto>>::ready(std::move(read));
  const QString next = ids[read.size()];
  return api->getTask(next).then([api, ids, read](const TaskDto &task) mutable {
    read.append(task);
    return readTasks(api, ids, read);
  });
}

// One line of text cut with an ellipsis at the width it gets: a row's height never waits on its
// width, so a long plan lays out in one pass.
class Line : public QWidget {
 public:
  // With an ignored horizontal policy the layout may give the line any width, so a long title
  // cannot widen its row.
  Line() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }
  void setText(const QString &text) {
    // Rows are bound again on each render, and an unchanged title then costs neither a layout pass
    // nor a repaint.
    if (text == _text) return;
    _text = text;
    // The full text, so a title cut short on screen is still read out whole.
    setAccessibleName(text);
    updateGeometry();
    update();
  }
  const QString &text() const { return _text; }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_text), fontMetrics().height()}; }
  QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The cut is worked out at paint time from the width of that moment, so a resize needs no
    // further step.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(_text, Qt::ElideRight, width()));
  }

 private:
  QString _text;
};

// A row drawn as part of a card, as a LanternBlock draws its rows: the card's round corners on
// the first and the last row of a section, a faint divider above every other.
class CardRow : public QWidget {
 public:
  static constexpr int kSide = 12;  // the card's inset from the list's edges

  void setPlace(bool first, bool last) {
    // Binding happens far more often than a change of place, so equal values skip the repaint.
    if (first == _first && last == _last) return;
    _first = first;
    _last = last;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &ink = paletteOf(this);
    // Inset by kSide on both sides, so the card stands clear of the list's edges while the row
    // widget spans its width.
    const QRectF card = QRectF(rect()).adjusted(kSide + 0.5, 0, -kSide - 0.5, 0);
    const double radius = 16;  // a LanternBlock's
    // Round corners only where the card begins or ends: the shape reaches past the other edge.
    const QRectF shape = card.adjusted(0, _first ? 0.5 : -2 * radius, 0, _last ? -0.5 : 2 * radius);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    // Cuts off what reaches past the row. A middle row 56 high gets a shape from -32 to 88, whose
    // 16 pixel corners all lie outside 0 to 56, so neighbouring rows join without a gap.
    p.setClipRect(rect());
    p.fillPath(path, ink.card);
    // The divider sits at the top edge of a row, so the first row has none and n rows show n - 1
    // dividers.
    if (!_first) {
      QColor divider = ink.accent;
      divider.setAlphaF(0.25f);
      p.fillRect(QRectF(card.left(), 0, card.width(), 1), divider);
    }
  }

 private:
  bool _first = true;
  bool _last = true;
};

// A check-box row of the morning plan, a row of the page's list bound to whichever item it shows
// now. Inside a wide pane a row of a task with an open occurrence today can be dragged onto the
// day's axis.
class PlanRow : public CardRow {
 public:
  // Builds the widgets once, without content. The list reuses a row for different items, so bind()
  // has to set whatever depends on the item.
  explicit PlanRow(std::function<void(const QString &)> onFlip) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _body = new QWidget;
    outer->addWidget(_body);
    auto *row = new QHBoxLayout(_body);
    row->setContentsMargins(kSide + 8, 6, kSide + 12, 6);
    row->setSpacing(8);
    _box = new QCheckBox;
    _box->setObjectName(QStringLiteral("plan-box"));
    // clicked() comes from the user and not from setChecked(), so bind() can set the box without
    // flipping the choice. The id is read from _item at the click, because the row may have been
    // bound to another task since it was built.
    QObject::connect(_box, &QCheckBox::clicked, this, [this, onFlip = std::move(onFlip)] {
      if (_item) onFlip(_item->taskId);
    });
    row->addWidget(_box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new Line;
    _subtitle = new QLabel;
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _minutes = new QLabel;
    _minutes->setObjectName(QStringLiteral("plan-minutes"));
    row->addWidget(_minutes, 0, Qt::AlignTop);
    // The drag source asks card() for the picture and its hot spot, so the picture shows the item
    // the row holds at that moment.
    _drag = new OccurrenceDragSource(this, 0, [this](QPoint at) { return card(at); });
    // The inks again once this row has taken a new theme (the page's turn comes before it).
    state::followLook(this, [this] {
      // Binds again from the kept item, choice and busy flag. A row that was never bound has
      // nothing to redo.
      if (_item) bind(*_item, _chosen, _busy, paletteOf(this));
    });
  }

  // The occurrence a drag carries; none: the row is not draggable.
  void setDrag(const QString &taskId, std::optional<bridge::OccurrenceDto> occurrence) {
    // The name tells a draggable row from a still one. It has to be made before the occurrence is
    // moved into the drag source below.
    setObjectName((occurrence ? QStringLiteral("plan-drag-") : QStringLiteral("plan-still-")) + taskId);
    setCursor(occurrence ? Qt::OpenHandCursor : Qt::ArrowCursor);
    _drag->setOccurrence(std::move(occurrence));
  }

  // Shows one item in a row that may have shown another before. Widgets that an item does not use
  // are hidden rather than left with old text.
  void bind(const PlanItem &item, bool chosen, bool busy, const theme::Lantern &ink) {
    _item = item;
    _chosen = chosen;
    _busy = busy;
    const PlanTexts &t = PlanTexts::of(this);
    _body->setObjectName(QStringLiteral("plan-") + item.taskId);
    // A repeating item stays in the plan whatever `chosen` says: its box is checked and cannot be
    // changed.
    _box->setChecked(item.repeats || chosen);
    _box->setEnabled(!item.repeats && !busy);
    _box->setAccessibleName(item.title);
    _title->setText(item.title);
    _minutes->setVisible(item.estimateMin.has_value());
    if (item.estimateMin)
      _minutes->setText(dates::describeMinutes(l10n::AppLocalizations::of(this), *item.estimateMin));
    setInk(_minutes, ink.inkSoft);
    _subtitle->setFont(styled(this, &theme::TextTheme::bodySmall));
    // True for a one-off task of today that was unticked, the one case where finishing the plan
    // pushes a task to tomorrow. An unticked overdue task stays where it is and keeps its group
    // text.
    const bool moves = item.group == PlanGroup::today && !item.repeats && !chosen;
    _subtitle->setObjectName(moves ? QStringLiteral("plan-moves-") + item.taskId : QStringLiteral("plan-group"));
    if (moves) {
      _subtitle->setText(t.movesToTomorrow);
      setInk(_subtitle, ink.glow);
    } else {
      switch (item.group) {
        case PlanGroup::overdue:
          _subtitle->setText(t.overdue);
          setInk(_subtitle, ink.danger);
          break;
        case PlanGroup::today:
          _subtitle->setText(t.dueToday);
          setInk(_subtitle, ink.inkSoft);
          break;
        case PlanGroup::upcoming:
          _subtitle->setText(t.upcoming);
          setInk(_subtitle, ink.inkSoft);
          break;
      }
    }
  }

 private:
  // A rounded card of the title in the card colour, the row's size, held where the row was.
  std::pair<QPixmap, QPoint> card(QPoint at) const {
    // The pixmap is made in device pixels and then given the ratio, so painting goes on in the
    // row's own units. At ratio 2 a row of 400 by 56 gets 800 by 112 pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const theme::Lantern &ink = paletteOf(this);
    painter.fillPath(shape, ink.card);
    painter.setPen(ink.line);
    painter.drawPath(shape);
    painter.setPen(ink.ink);
    painter.setFont(_title->font());
    const QRect text = rect().adjusted(16, 0, -16, 0);
    // Cut to the card's inner width, like the title in the row itself.
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(_title->font()).elidedText(_title->text(), Qt::ElideRight, text.width()));
    // The hot spot is kept inside the picture: a grab at x -3 becomes 0, and one at the width
    // becomes width - 1.
    return {pixmap, QPoint(std::clamp(at.x(), 0, width() - 1), std::clamp(at.y(), 0, height() - 1))};
  }

  // None until the first bind(), which is why the click and theme handlers test it.
  std::optional<PlanItem> _item;
  bool _chosen = false;
  bool _busy = false;
  QWidget *_body;
  QCheckBox *_box;
  Line *_title;
  QLabel *_subtitle;
  QLabel *_minutes;
  OccurrenceDragSource *_drag;
};

// A tile of the evening view: a tick, the title and the estimate.
class LeftTile : public CardRow {
 public:
  explicit LeftTile(std::function<void(const PlanItem &, QWidget *)> onTick) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSide + 4, 2, kSide + 12, 2);
    row->setSpacing(4);
    _tick = new theme::TaskTick(
        false,
        [this, onTick = std::move(onTick)] {
          // Hands over the tile as well, since tick() needs the widget whose light it shows.
          if (_item) onTick(*_item, this);
        },
        0, std::nullopt, QString());
    row->addWidget(_tick);
    _title = new Line;
    row->addWidget(_title, 1);
    _minutes = new QLabel;
    row->addWidget(_minutes);
    state::followLook(this, [this] {
      if (_item) bind(*_item, _busy, paletteOf(this));
    });
  }

  // Sets the names and texts that depend on the item, as the tile is reused for other items. While
  // a write runs the tick is disabled.
  void bind(const PlanItem &item, bool busy, const theme::Lantern &ink) {
    _item = item;
    _busy = busy;
    setObjectName(QStringLiteral("plan-left-") + item.taskId);
    _tick->setObjectName(QStringLiteral("plan-tick-") + item.taskId);
    _tick->setAccessibleName(l10n::TasksTexts::of(this).markDone);
    _tick->setEnabled(!busy);
    _title->setText(item.title);
    _minutes->setVisible(item.estimateMin.has_value());
    if (item.estimateMin)
      _minutes->setText(dates::describeMinutes(l10n::AppLocalizations::of(this), *item.estimateMin));
    setInk(_minutes, ink.inkSoft);
  }

 private:
  std::optional<PlanItem> _item;
  bool _busy = false;
  theme::TaskTick *_tick;
  Line *_title;
  QLabel *_minutes;
};

// The meter's bar: the track in the card colour, filled from the left.
class MeterBar : public QWidget {
 public:
  MeterBar() {
    setObjectName(QStringLiteral("plan-meter-fill"));
    setFixedHeight(8);
  }
  // Expects a fraction from 0 to 1, as PlanMeter::fill() gives; `over` changes the colour and not
  // the length.
  void set(double fraction, bool over) {
    _fraction = fraction;
    _over = over;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &ink = paletteOf(this);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(track, ink.card);
    // The filled part is a plain rectangle, so the clip gives it the track's round ends. Half of a
    // 300 pixel bar fills 150.
    p.setClipPath(track);
    p.fillRect(QRectF(0, 0, width() * _fraction, height()), _over ? ink.glow : ink.accent);
  }

 private:
  double _fraction = 0;
  bool _over = false;
};

// The kinds of the page's list rows.
enum RowKind { kMeter, kLabel, kPlanRow, kLeftTile, kGap };
// Plan rows and tiles have a fixed height, so the list can place a long plan without building a
// widget for each row.
constexpr int kPlanRowHeight = 56;
constexpr int kLeftTileHeight = 52;

// A plain gap between parts of the list.
class Gap : public QWidget {};

}  // namespace

// ---- providers ----

const state::AsyncProvider<QString> planTimezoneProvider([](state::Ref ref) {
  // The watched value is a reader, and its read() gives the zone later. Items wait for it, because
  // their dues carry the zone.
  return ref.watch(bootstrap::deviceZoneProvider)->read();
});

const state::AsyncFamily<QString, QList<PlanItem>> dayPlanItemsProvider([](state::Ref ref, const QString &day) {
  // Watched for its changes alone: a new task version has the day's items read again.
  ref.watch(planTasksVersion);
  std::shared_ptr<providers::GornbrimApi> api = ref.watch(providers::apiProvider);
  // The reads run one after another: zone, overdue, the day's occurrences, upcoming. Each callback
  // copies the earlier results, because it runs after the function around it has returned.
  return ref.watchFuture(planTimezoneProvider).then([api, day](const QString &zone) {
    return api->getOverdue(day).then([api, day, zone](const QList<TaskDto> &overdue) {
      return api->getOccurrences(day, day).then([api, day, zone, overdue](const QList<bridge::OccurrenceDto> &today) {
        return api->getUpcoming(day).then([zone, overdue, today](const QList<bridge::UpcomingSectionDto> &upcoming) {
          return day_plan::planItems(overdue, zone, today, upcoming);
        });
      });
    });
  });
});

// Goes through a real date, so months and years roll over: 2024-05-31 gives 2024-06-01.
QString nextDay(const QString &isoDay) { return dates::isoDate(dates::parseIsoDate(isoDay).addDays(1)); }

// ---- meter ----

PlanMeter::PlanMeter(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("plan-meter"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  auto *row = new QHBoxLayout;
  _headline = new QLabel;
  _headline->setObjectName(QStringLiteral("plan-meter-headline"));
  _freeText = new QLabel;
  _freeText->setObjectName(QStringLiteral("plan-meter-free"));
  row->addWidget(_headline, 1);
  row->addWidget(_freeText);
  column->addLayout(row);
  _bar = new MeterBar;
  column->addWidget(_bar);
  _verdict = new QLabel;
  _verdict->setObjectName(QStringLiteral("plan-verdict"));
  _verdict->setWordWrap(true);
  column->addWidget(_verdict);
  state::followLook(this, [this] { render(); });
}

// Stores the values and draws at once. `free` is none when the free time is unknown, which differs
// from 0, a day with no time left.
void PlanMeter::setValues(int planned, std::optional<int> free, int chosen) {
  _planned = planned;
  _free = free;
  _chosen = chosen;
  render();
}

// How full the bar is: 90 planned of 180 free gives 0.5, and 240 of 180 is clamped to 1.0. None
// means there is nothing to compare and hides both bar and verdict.
std::optional<double> PlanMeter::fill() const {
  // Tested before the zero check below, so a plan without minutes shows no bar even on a day
  // without free time.
  if (!_free || _planned == 0) return std::nullopt;
  // Keeps the division below from dividing by zero; with minutes planned and none free the bar is
  // full.
  if (*_free == 0) return 1.0;
  return std::clamp(double(_planned) / *_free, 0.0, 1.0);
}

QString PlanMeter::label() const {
  QStringList parts{_headline->text()};
  // isVisibleTo() asks whether the text would show if the meter did, so the label is right even
  // before the meter is on screen.
  if (_freeText->isVisibleTo(this)) parts << _freeText->text();
  if (_verdict->isVisibleTo(this)) parts << _verdict->text();
  return parts.join(QStringLiteral(", "));
}

void PlanMeter::render() {
  const PlanTexts &t = PlanTexts::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Lantern &ink = paletteOf(this);
  _headline->setFont(styled(this, &theme::TextTheme::titleMedium));
  // Without estimates there are no minutes to name, so the headline counts the chosen tasks
  // instead.
  _headline->setText(_planned != 0 ? t.chosenMinutes.arg(dates::describeMinutes(l, _planned))
                                   : t.tasksForToday(_chosen));
  _freeText->setVisible(_free.has_value());
  _freeText->setFont(styled(this, &theme::TextTheme::bodySmall));
  if (_free) _freeText->setText(t.freeMinutes.arg(dates::describeMinutes(l, *_free)));
  const std::optional<double> fraction = fill();
  _bar->setVisible(fraction.has_value());
  _verdict->setVisible(fraction.has_value());
  if (fraction) {
    static_cast<MeterBar *>(_bar)->set(*fraction, over());
    _verdict->setText(over() ? t.overVerdict : t.fitsVerdict);
    _verdict->setFont(styled(this, &theme::TextTheme::bodySmall));
    setInk(_verdict, over() ? ink.glow : ink.ink);
  }
  // Comes last, since label() reads the texts and the visibility set above.
  setAccessibleName(label());
}

// ---- page ----

struct DayPlanPage::Parts {
  // The bar of a page that is not in the desktop frame, and the desktop header's slot.
  QWidget *bar = nullptr;
  QToolButton *back = nullptr;
  QLabel *dateLine = nullptr;
  QLabel *headline = nullptr;
  QToolButton *schedule = nullptr;
  QVBoxLayout *headerSlot = nullptr;
  // A QPointer turns null when the header is deleted, and render() tests it to decide whether to
  // build one.
  QPointer<desktop::DesktopHeader> header;

  QStackedWidget *body = nullptr;
  ui::LoadingState *loading = nullptr;
  ui::ErrorState *error = nullptr;
  QWidget *content = nullptr;
  kit::RowList *list = nullptr;  // only the rows in view have widgets: a plan can be long
  ui::EmptyState *empty = nullptr;
  QWidget *buttons = nullptr;
  QPushButton *later = nullptr;
  theme::WarmButton *done = nullptr;
  QPushButton *moveAll = nullptr;

  // What the list's rows show: the items of the view with their choice and place in a section,
  // and the meter's values.
  struct Shown {
    PlanItem item;
    bool chosen = false;
    bool first = false, last = false;
    QString section;  // "plan-chosen", "plan-offered", or "plan-left"
    std::optional<bridge::OccurrenceDto> drag;
  };
  // List rows carry an index into this vector, so it has to match the rows last given to the list;
  // render() fills both together.
  std::vector<Shown> shown;
  int planned = 0;
  int chosenCount = 0;

  // What the last build read.
  QString day;
  // None before the first successful read and after a failed one; a plan without tasks is an empty
  // list instead.
  std::optional<QList<PlanItem>> items;
  bool failed = false;
  bool evening = false;
  bool desktop = false;
  std::optional<int> free;
  QHash<QString, bridge::OccurrenceDto> openToday;  // today's open occurrences by task id, for dragging
  bool busy = false;                                // a plan or a tick is being written
  // Set while a queued render is waiting, so further requests join it.
  bool renderPending = false;
  QVBoxLayout *column = nullptr;
  QPointer<desktop::DesktopColumn> beside;  // the plan beside the day's axis, in the desktop frame
  QPointer<desktop::DesktopPlace> place;    // followed for its frame flag
};

// Builds the widgets of both views and both frames once. Most texts, the visibility and the
// current body page are left to render().
DayPlanPage::DayPlanPage(QWidget *parent) : QWidget(parent), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("day-plan"));
  Parts &p = *_parts;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  p.column = column;

  p.bar = new QWidget;
  p.bar->setObjectName(QStringLiteral("plan-bar"));
  auto *bar = new QHBoxLayout(p.bar);
  bar->setContentsMargins(8, 8, 8, 8);
  p.back = kit::backButton(this, QStringLiteral("plan-back"));
  bar->addWidget(p.back);
  auto *titles = new QVBoxLayout;
  titles->setSpacing(0);
  p.dateLine = new QLabel;
  p.dateLine->setObjectName(QStringLiteral("plan-date"));
  p.headline = new QLabel;
  p.headline->setObjectName(QStringLiteral("plan-headline"));
  titles->addWidget(p.dateLine);
  titles->addWidget(p.headline);
  bar->addLayout(titles, 1);
  p.schedule = new QToolButton;
  p.schedule->setObjectName(QStringLiteral("plan-blocks"));
  p.schedule->setIconSize(QSize(24, 24));
  p.schedule->setAutoRaise(true);
  connect(p.schedule, &QToolButton::clicked, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) (void)navigator->push(new DayBlocksPage);
  });
  bar->addWidget(p.schedule);
  column->addWidget(p.bar);
  p.headerSlot = new QVBoxLayout;
  column->addLayout(p.headerSlot);

  p.body = new QStackedWidget;
  p.loading = new ui::LoadingState;
  p.loading->setObjectName(QStringLiteral("plan-loading"));
  // Retry drops the stored items, so the read that failed is made again.
  p.error = new ui::ErrorState([this] {
    if (state::Container *c = state::Container::of(this)) c->invalidate(dayPlanItemsProvider);
  });
  p.error->setObjectName(QStringLiteral("plan-error"));
  p.body->addWidget(p.loading);
  p.body->addWidget(p.error);

  p.content = new QWidget;
  auto *page = new QVBoxLayout(p.content);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  p.list = new kit::RowList;
  p.list->setObjectName(QStringLiteral("plan-rows"));
  p.list->setFrameShape(QFrame::NoFrame);
  theme::lantern::onScene(p.list);  // the page's colour behind the cards
  // A kind has three functions: one makes a widget, one binds it to a row, and one gives the row's
  // height, with -1 where no fixed height is set.
  p.list->setKind(kMeter, {[] { return new PlanMeter; },
                           [this](QWidget *w, const kit::Row &) {
                             const Parts &s = *_parts;
                             // Taken from Parts when the row is bound, so render() has to store
                             // the new values before it hands over the rows.
                             static_cast<PlanMeter *>(w)->setValues(s.planned, s.free, s.chosenCount);
                           },
                           [](const kit::Row &, int) { return -1; }});
  p.list->setKind(kLabel, {[] { return new theme::BlockLabel(QString()); },
                           [](QWidget *w, const kit::Row &row) {
                             w->setObjectName(row.key);
                             static_cast<QLabel *>(w)->setText(row.data.toString());
                           },
                           [](const kit::Row &, int) { return -1; }});
  p.list->setKind(kPlanRow, {[this] { return new PlanRow([this](const QString &id) { flip(id); }); },
                             [this](QWidget *w, const kit::Row &row) {
                               // The row's data is the index into `shown`, which stays valid until
                               // the next render() replaces rows and vector together.
                               const Parts::Shown &s = _parts->shown[std::size_t(row.data.toInt())];
                               auto *planRow = static_cast<PlanRow *>(w);
                               // Also called without an occurrence, which takes the drag away from
                               // a row that was draggable for its previous item.
                               planRow->setDrag(s.item.taskId, s.drag);
                               planRow->setProperty("section", s.section);
                               planRow->setPlace(s.first, s.last);
                               planRow->bind(s.item, s.chosen, _parts->busy, paletteOf(this));
                             },
                             [](const kit::Row &, int) { return kPlanRowHeight; }});
  p.list->setKind(kLeftTile,
                  {[this] { return new LeftTile([this](const PlanItem &item, QWidget *tile) { tick(item, tile); }); },
                   [this](QWidget *w, const kit::Row &row) {
                     const Parts::Shown &s = _parts->shown[std::size_t(row.data.toInt())];
                     auto *tile = static_cast<LeftTile *>(w);
                     tile->setProperty("section", s.section);
                     tile->setPlace(s.first, s.last);
                     tile->bind(s.item, _parts->busy, paletteOf(this));
                   },
                   [](const kit::Row &, int) { return kLeftTileHeight; }});
  // A gap's data is its height, unlike a plan row's, where it is an index.
  p.list->setKind(kGap, {[] { return new Gap; }, [](QWidget *, const kit::Row &) {},
                         [](const kit::Row &row, int) { return row.data.toInt(); }});
  page->addWidget(p.list, 1);
  p.empty = new ui::EmptyState(ui::Mood::rest, QString(), QString(), nullptr, true);
  p.empty->setObjectName(QStringLiteral("plan-empty"));

  p.buttons = new QWidget;
  p.buttons->setObjectName(QStringLiteral("plan-buttons"));
  auto *buttons = new QHBoxLayout(p.buttons);
  buttons->setContentsMargins(16, 8, 16, 12);
  buttons->setSpacing(12);
  p.later = new QPushButton;
  p.later->setObjectName(QStringLiteral("plan-later"));
  p.later->setProperty("variant", QStringLiteral("outlined"));
  connect(p.later, &QPushButton::clicked, this, [this] {
    // Closes the page only when it stands on top of a navigator; as a pane of the desktop frame
    // there is nothing to close.
    if (pushed()) kit::Navigator::of(this)->pop();
  });
  p.done = new theme::WarmButton(QString(), [this] {
    const Parts &s = *_parts;
    // Nothing is written before the items are read or while another write runs.
    if (!s.items || s.busy) return;
    QSet<QString> chosen;
    for (const PlanItem &item : *s.items) {
      // The two tests are unequal when exactly one holds: a task of today that was not flipped, or
      // another task that was. These are the chosen ones, as in render().
      if ((item.group == PlanGroup::today) != _flipped.contains(item.taskId)) chosen.insert(item.taskId);
    }
    const QList<PlanChange> changes = day_plan::planChanges(*s.items, chosen, s.day, nextDay(s.day));
    int count = 0;
    // Counts what the day will hold: the repeating items, which cannot be unticked, and the chosen
    // ones. An item that is both counts once.
    for (const PlanItem &item : *s.items) count += item.repeats || chosen.contains(item.taskId) ? 1 : 0;
    // A change to an item of today can only be a move to tomorrow, so the group is enough to tell
    // the moved ones from those brought in.
    const int moved = int(std::count_if(changes.begin(), changes.end(),
                                        [](const PlanChange &c) { return c.item.group == PlanGroup::today; }));
    const PlanTexts &t = PlanTexts::of(this);
    // With three tasks set and two moved the notice joins both counts; with none moved the second
    // part is left out.
    QString notice = t.tasksForToday(count);
    if (moved > 0) notice += t.joiner + t.movedToTomorrow(moved);
    apply(changes, notice);
  });
  p.done->setObjectName(QStringLiteral("plan-done"));
  p.moveAll = new QPushButton;
  p.moveAll->setObjectName(QStringLiteral("plan-move-all"));
  connect(p.moveAll, &QPushButton::clicked, this, [this] {
    const Parts &s = *_parts;
    if (!s.items || s.busy) return;
    QList<PlanChange> changes;
    for (const PlanItem &item : *s.items) {
      // Repeating items stay on their day, and items of other groups are not shown in the evening
      // view, so neither is moved.
      if (item.group != PlanGroup::today || item.repeats) continue;
      // Just the date changes. An item without a due gives one without time and zone.
      changes.append(PlanChange{DueDto{nextDay(s.day), item.due ? item.due->time : std::nullopt,
                                       item.due ? item.due->timezone : std::nullopt},
                                item});
    }
    apply(changes, PlanTexts::of(this).movedToTomorrow(changes.size()));
  });
  buttons->addWidget(p.later);
  buttons->addWidget(p.done, 1);
  buttons->addWidget(p.moveAll, 1);
  page->addWidget(p.buttons);
  p.body->addWidget(p.content);
  p.body->addWidget(p.empty);
  column->addWidget(p.body, 1);

  state::follow(
      this,
      [this](state::Ref ref) {
        Parts &s = *_parts;
        // The day is watched, so the plan passes to the new day's items when the current day
        // changes.
        s.day = ref.watch(currentDayProvider);
        const state::AsyncValue<QList<PlanItem>> read = ref.watch(dayPlanItemsProvider(s.day));
        const QDateTime now = dates::localNow(ref.watch(dates::clockProvider));
        // The evening view begins at 18:00: at 17:59 the hour is 17 and the morning view still
        // stands.
        s.evening = now.time().hour() > 17;
        s.failed = read.hasError();
        // A read that has neither value nor error leaves the items as they are, so the rows stay
        // on screen while the list is read again.
        if (read.hasValue() && !read.hasError()) s.items = read.value();
        if (read.hasError()) s.items.reset();
        // Cleared on each run, because the branches below fill them under conditions; in the
        // evening, or without calendar access, the free time stays unknown.
        s.free.reset();
        s.openToday.clear();
        // Dragging and the meter belong to the morning view, so in the evening neither the
        // occurrences nor the calendar is watched.
        if (!s.evening) {
          const auto today = ref.watch(providers::occurrencesProvider(providers::OccurrencesKey{s.day, s.day}));
          if (today.hasValue() && !today.hasError()) {
            for (const bridge::OccurrenceDto &o : today.value()) {
              // Keyed by task id, so of several open occurrences of one task the last is kept.
              if (!o.done) s.openToday.insert(o.taskId, o);
            }
          }
          const state::AsyncValue<CalendarAccess> access = ref.watch(device_calendar::calendarAccessProvider);
          // Events are watched only after access is granted; otherwise `free` stays none and the
          // meter shows no bar.
          if (access.hasValue() && !access.hasError() && access.value() == CalendarAccess::granted) {
            const auto events =
                ref.watch(device_calendar::deviceEventsProvider(device_calendar::DayRange{s.day, s.day}));
            const QDate date = dates::parseIsoDate(s.day);
            const QList<DeviceEvent> none;
            // While the events have no value an empty list is used, so free time can be shown
            // already, and it is worked out again when they arrive.
            const QList<Span> busy =
                device_calendar::busySpans(date, events.hasValue() && !events.hasError() ? events.value() : none, {});
            // The cast drops a started minute: 90 seconds count as 1. `now` is passed in, so the
            // result depends on the time of this run.
            s.free = int(std::chrono::duration_cast<std::chrono::minutes>(
                             device_calendar::totalOf(device_calendar::freeSpans(date, busy, now)))
                             .count());
          }
        }
        // The desktop frame's flag is no provider: follow the place the page stands in.
        for (QWidget *up = parentWidget(); up && !s.place; up = up->parentWidget()) {
          // The nearest place wins, as setting it ends the loop. Later runs find it set and do not
          // connect a second time; if the place is destroyed the pointer turns null and the next
          // run searches again.
          if (auto *place = qobject_cast<desktop::DesktopPlace *>(up)) {
            s.place = place;
            connect(place, &desktop::DesktopPlace::changed, this, [this] { render(); });
          }
        }
        renderSoon();
      },
      [this] { retranslate(); });
}

// Defined here, where Parts is a complete type, as the unique_ptr needs when it deletes it.
DayPlanPage::~DayPlanPage() = default;

// True when this page is on top of a navigator that has a page to go back to. The back button,
// Later and closing after a write depend on it.
bool DayPlanPage::pushed() const {
  kit::Navigator *navigator = kit::Navigator::of(this);
  return navigator && navigator->canPop() && navigator->currentPage() == this;
}

void DayPlanPage::retranslate() { renderSoon(); }

// The reads of a build settle one after another: the rows are bound once for all of them.
void DayPlanPage::renderSoon() {
  // One waiting render is enough for several requests, as it reads the values of the time it runs.
  if (_parts->renderPending) return;
  _parts->renderPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before render(), so a request made during the drawing queues another one instead
        // of being lost.
        _parts->renderPending = false;
        render();
      },
      Qt::QueuedConnection);
}

void DayPlanPage::flip(const QString &taskId) {
  // remove() is false when the id was not there, and then it is inserted, so two flips bring back
  // the default. The id may be a reference into the row's own item, so it is used before render()
  // binds the rows again.
  if (!_flipped.remove(taskId)) _flipped.insert(taskId);
  render();
}

// Works in order: frame, side by side layout, then body. A failed or unfinished read leaves early,
// after the frame is right but before the rows are touched.
void DayPlanPage::render() {
  Parts &p = *_parts;
  const PlanTexts &t = PlanTexts::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);

  // The frame: the desktop header inside the desktop layout, else the bar.
  const QString headline = p.evening ? t.evening : t.morning;
  // The day is empty until the follow callback has run, and an empty string cannot be parsed as a
  // date.
  const QString dateLine =
      p.day.isEmpty() ? QString()
                      : dates::capitalized(dates::formatDay(l, dates::parseIsoDate(p.day), dates::Skeleton::MMMMEEEEd));
  p.desktop = desktop::DesktopPlace::inside(this);
  p.bar->setVisible(!p.desktop);
  // Looked up on each render, because the page can be put on a navigator after it was built.
  p.back->setVisible(pushed());
  p.back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, paletteOf(this).ink, 22));
  p.back->setToolTip(t.back);
  p.back->setAccessibleName(t.back);
  p.dateLine->setText(dateLine);
  p.dateLine->setFont(styled(this, &theme::TextTheme::bodySmall));
  p.headline->setText(headline);
  p.headline->setFont(styled(this, &theme::TextTheme::titleLarge));
  p.schedule->setIcon(timelineIcon(paletteOf(this).ink));
  p.schedule->setToolTip(t.scheduleDay);
  p.schedule->setAccessibleName(t.scheduleDay);
  // The header takes its texts when it is built, so they are also kept as properties on its sky. A
  // difference in either, such as a new day or the change to evening, means a new header.
  const bool headerStale = p.header && (p.header->sky()->property("title").toString() != headline ||
                                        p.header->sky()->property("subtitle").toString() != dateLine);
  if (p.desktop && (!p.header || headerStale)) {
    // Also reached with no header yet; deleting a null pointer does nothing.
    delete p.header;
    // Without a container there is no background to read, and the camp scene is used.
    const Scene scene =
        state::Container::of(this) ? state::Container::of(this)->read(backgroundsProvider).global : Scene::camp;
    p.header = new desktop::DesktopHeader(scene, headline, dateLine);
    p.header->sky()->setProperty("title", headline);
    p.header->sky()->setProperty("subtitle", dateLine);
    p.headerSlot->addWidget(p.header);
  } else if (!p.desktop && p.header) {
    delete p.header;
  }

  // In the desktop frame the plan stands beside the day's axis.
  if (p.desktop && !p.beside) {
    // The body leaves the page's own layout first, since the column beside the axis takes it over.
    p.column->removeWidget(p.body);
    p.beside = new desktop::DesktopColumn(p.body, new DayBlocksPage);
    p.column->addWidget(p.beside, 1);
  } else if (!p.desktop && p.beside) {
    // Takes the body back before the column is deleted; as its child the body would be deleted
    // with it, along with the list and the buttons.
    p.body->setParent(this);
    delete p.beside;
    p.column->addWidget(p.body, 1);
  }

  // The body: loading until the first read, the error with a retry, else the view.
  if (p.failed) {
    // Shown before the items are looked at, since a failure also clears them and would otherwise
    // read as loading.
    p.body->setCurrentWidget(p.error);
    return;
  }
  if (!p.items) {
    p.body->setCurrentWidget(p.loading);
    return;
  }
  p.body->setCurrentWidget(p.content);
  const QList<PlanItem> &items = *p.items;
  p.later->setText(t.later);
  p.later->setVisible(!p.evening);

  // The rows of the view: each section's items in plan order, as parts of one card.
  p.shown.clear();
  std::vector<kit::Row> rows;
  // Adds one part of the view: a label if there is one, its items as a single card, and a gap.
  // `part` is taken by value because its entries are moved into `shown`.
  auto section = [&](const QString &key, const QString &label, std::vector<Parts::Shown> part, RowKind kind) {
    // An empty part leaves no trace, neither a label nor a gap.
    if (part.empty()) return;
    if (!label.isEmpty()) rows.push_back(kit::Row{kLabel, key, label, label, 0});
    for (std::size_t i = 0; i < part.size(); ++i) {
      part[i].first = i == 0;
      part[i].last = i + 1 == part.size();
      part[i].section = key;
      // Taken before the push below, so it is the index this entry is about to get.
      const int at = int(p.shown.size());
      // The row copies the id and title, so it has to be built before the entry is moved away on
      // the next line.
      rows.push_back(kit::Row{kind, QStringLiteral("row:") + part[i].item.taskId, at, part[i].item.title, 0});
      p.shown.push_back(std::move(part[i]));
    }
    rows.push_back(kit::Row{kGap, key + QStringLiteral("-gap"), 12, QString(), 0});
  };
  bool any = false;
  if (!p.evening) {
    const bool wide = desktop::WidePane::inside(this);
    std::vector<Parts::Shown> chosenPart, offeredPart;
    QList<PlanItem> chosenItems;
    for (const PlanItem &item : items) {
      // Same rule as in the done button: with today's item A flipped and overdue item B flipped, A
      // is off the plan and B is on it.
      const bool isChosen = (item.group == PlanGroup::today) != _flipped.contains(item.taskId);
      if (isChosen) chosenItems.append(item);
      // A drag needs an axis beside the plan, a task that does not repeat, and an open occurrence
      // today to carry. An overdue task without one has a still row.
      const bool draggable = wide && !item.repeats && p.openToday.contains(item.taskId);
      Parts::Shown shown{item,  isChosen,  false,
                         false, QString(), draggable ? std::optional(p.openToday.value(item.taskId)) : std::nullopt};
      (item.repeats || isChosen ? chosenPart : offeredPart).push_back(std::move(shown));
    }
    // Counted before section() moves the part away; the meter and the button text use it.
    p.chosenCount = int(chosenPart.size());
    p.planned = day_plan::plannedMinutes(chosenItems);
    any = !items.isEmpty();
    if (any) {
      // The meter's signature changes with its values, so its height is worked out again.
      const quint64 signature = quint64(p.planned) * 1000003u + quint64(p.free.value_or(-1) + 2) * 7919u +
                                quint64(p.chosenCount) + (l10n::languageOf(l) == l10n::Language::vi ? 1u : 0u);
      // Unknown free time enters the signature as -1 + 2 = 1 and none left as 2, so the two
      // differ. The language is part of it because the texts change their length.
      rows.push_back(kit::Row{kMeter, QStringLiteral("plan-meter"), 0, QString(), signature});
    }
    section(QStringLiteral("plan-chosen"), t.chosen, std::move(chosenPart), kPlanRow);
    section(QStringLiteral("plan-offered"), t.suggestions, std::move(offeredPart), kPlanRow);
    p.done->setText(t.setTasks(p.chosenCount));
    p.done->setEnabled(!p.busy);
    p.moveAll->setVisible(false);
    p.done->setVisible(any);
    p.later->setVisible(any);
    p.empty->setTitle(t.freeDay);
    p.empty->setMessage(t.freeDayMessage);
  } else {
    std::vector<Parts::Shown> left;
    // What is left of today: planItems() has already dropped the done occurrences, and repeating
    // ones are not offered for moving.
    for (const PlanItem &item : items) {
      if (item.group == PlanGroup::today && !item.repeats)
        left.push_back(Parts::Shown{item, false, false, false, QString(), std::nullopt});
    }
    // Counted here because the vector is moved into section() below.
    const int count = int(left.size());
    any = count > 0;
    // The evening section has no label, so a small gap keeps its card off the top edge.
    rows.push_back(kit::Row{kGap, QStringLiteral("top-gap"), 8, QString(), 0});
    section(QStringLiteral("plan-left"), QString(), std::move(left), kLeftTile);
    p.done->setVisible(false);
    p.moveAll->setVisible(any);
    p.moveAll->setText(t.moveTasks(count));
    p.moveAll->setEnabled(!p.busy);
    p.empty->setTitle(t.nothingLeft);
    p.empty->setMessage(t.restWell);
  }
  // Comes after `shown`, the counts and the free time are set, since binding the rows reads them.
  p.list->setRows(std::move(rows));
  p.buttons->setVisible(any);
  p.body->setCurrentWidget(any ? p.content : static_cast<QWidget *>(p.empty));
}

// Writes the changes in steps: read the stored tasks, keep their own time and zone, write the dues
// with an undo. Whichever way it ends, onSettled() clears the busy flag.
void DayPlanPage::apply(const QList<PlanChange> &changes, const QString &notice) {
  state::Container *container = state::Container::of(this);
  if (!container || _parts->busy) return;
  // Set before the first request and drawn at once, so a second press finds the buttons disabled.
  _parts->busy = true;
  render();
  // The page may be closed while the reads run; the callbacks test this pointer instead of using
  // `this`.
  QPointer<DayPlanPage> self(this);
  auto finish = [self] {
    if (!self) return;
    self->_parts->busy = false;
    self->render();
  };
  // The items are dropped even when the page has gone, so the next reader gets the new dues. The
  // page closes itself only if it is still on top.
  auto closeAfter = [self, container] {
    container->invalidate(dayPlanItemsProvider);
    if (self && self->pushed()) kit::Navigator::of(self)->pop();
  };
  // The stored dues first: only the date moves, and Undo puts back exactly what was stored.
  QList<QString> ids;
  // Same order as `changes`: the loop below pairs the two lists by index.
  for (const PlanChange &change : changes) ids.append(change.item.taskId);
  std::shared_ptr<providers::GornbrimApi> api = container->read(providers::apiProvider);
  actions::run(this, [api, ids] { return readTasks(api, ids); })
      .then([self, changes, notice, closeAfter, finish](const std::optional<QList<TaskDto>> &stored) {
        // No value means the read did not succeed. Nothing has been written by then, so stopping
        // here leaves the dues as they were.
        if (!stored || !self) return state::Future<bool>::ready(false);
        std::vector<states::DueChange> dues;
        for (qsizetype i = 0; i < changes.size(); ++i) {
          const std::optional<DueDto> &old = (*stored)[i].due;
          DueDto due = changes[i].due;
          // The stored time and zone win over the item's, whose zone may be the device's. If the
          // plan knew 09:00 and 10:00 is stored, the task moves to the new date at 10:00.
          if (old) {
            due.time = old->time;
            due.timezone = old->timezone;
          }
          dues.push_back(states::DueChange{changes[i].item.taskId, due, old});
        }
        // The old due of each task goes along for the undo, and closeAfter is handed over rather
        // than called here.
        return states::writeDuesWithUndo(self, std::move(dues), notice, closeAfter);
      })
      .onSettled([finish](const state::Future<bool> &) { finish(); });
}

// Marks one task done from the evening view. The tile is busy meanwhile, and the light, the fresh
// read and the undo notice wait for a successful write.
void DayPlanPage::tick(const PlanItem &item, QWidget *tile) {
  state::Container *container = state::Container::of(this);
  if (!container || _parts->busy) return;
  // A copy of the completer, kept by the undo action, so an undo does not need this page.
  const providers::TaskCompleter complete = container->read(providers::taskCompleterProvider);
  // The notice appears after the write, when the host may have gone, so it is held weakly and
  // tested again.
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(this);
  const l10n::AppLocalizations *l = &l10n::AppLocalizations::of(this);
  // Asked for while the tile still shows this task, since a later render can bind the tile to
  // another one.
  std::function<void()> light = celebrate::watchTickLight(tile);
  // `item` refers to the tile's own item, which the render() below can replace, so the id is
  // copied first.
  const QString id = item.taskId;
  _parts->busy = true;
  render();
  QPointer<DayPlanPage> self(this);
  actions::run(this, [complete, id] {
    return complete(id, true);
  }).then([self, container, host, l, light, complete, id](const std::optional<bool> &ok) {
    // A page that was closed meanwhile has no state to reset, but the steps after this block still
    // matter to others.
    if (self) {
      self->_parts->busy = false;
      self->render();
    }
    // A failed write gives no value: the tile is enabled again, and there is no light and nothing
    // to undo.
    if (!ok) return;
    if (light) light();
    // Done before the test for the page, so the items are read again even if it has closed.
    container->invalidate(dayPlanItemsProvider);
    if (!self || !host) return;
    // Undo sets the same task back to open and drops the items again, since the list read after
    // the tick no longer holds it.
    states::showUndo(host, *l, l10n::ActionsTexts::of(*l).markedDone, [complete, id, container] {
      return complete(id, false).then([container] { container->invalidate(dayPlanItemsProvider); });
    });
  });
}

}  // namespace brimgorn::plan
