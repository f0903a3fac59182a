#include "app/src/ui/kit/row_list.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {

namespace {

constexpr int kEdgeZone = 48;
constexpr int kTickMs = 16;
constexpr int kIndicatorSize = 40;
// One wheel notch counts as this much pull.
constexpr double kPullPerNotch = 40;

}  // namespace

// ---- model ----

int RowModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant RowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row &row = _rows[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.text;
  if (role == KeyRole) return row.key;
  return {};
}

void RowModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

void RowModel::move(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount()) return;
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  Row row = std::move(_rows[static_cast<std::size_t>(from)]);
  _rows.erase(_rows.begin() + from);
  _rows.insert(_rows.begin() + to, std::move(row));
  endMoveRows();
}

// ---- the parts QListView draws: nothing but the row's place ----

class RowList::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(RowList *list) : QStyledItemDelegate(list), _list(list) {}
  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
    const int width = _list->viewport()->width();
    return {width, _list->heightOf(index.row(), width)};
  }
  // The row's widget draws it; keyboard focus on the list shows as a frame around the current row.
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const override {
    if (!(option.state & QStyle::State_HasFocus)) return;
    QPen pen(option.palette.color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
  }

 private:
  RowList *_list;
};

// The turning mark of pull to refresh: an arc that grows with the pull and turns while the
// refresh runs.
class RowList::Indicator : public QWidget {
 public:
  Indicator(QWidget *parent, double stroke) : QWidget(parent), _stroke(stroke) {
    setObjectName(QStringLiteral("refresh-indicator"));
    setFixedSize(kIndicatorSize, kIndicatorSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn.setInterval(kTickMs);
    QObject::connect(&_turn, &QTimer::timeout, this, [this] {
      _angle = std::fmod(_angle + 8, 360);
      update();
    });
  }
  void setProgress(double progress) {
    _progress = std::clamp(progress, 0.0, 1.0);
    update();
  }
  void setSpinning(bool on) {
    if (on && motion::enabled(this)) {
      _turn.start();
    } else {
      _turn.stop();
    }
    _progress = on ? 0.8 : _progress;
    update();
  }
  double stroke() const { return _stroke; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    QPen pen(palette().color(QPalette::Highlight), _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF arc = QRectF(rect()).adjusted(11, 11, -11, -11);
    p.drawArc(arc, static_cast<int>((90 - _angle) * 16), static_cast<int>(-_progress * 360 * 16));
  }

 private:
  double _stroke;
  double _progress = 0;
  double _angle = 0;
  QTimer _turn;
};

// ---- the list ----

RowList::RowList(QWidget *parent) : QListView(parent), _model(new RowModel(this)) {
  setModel(_model);
  setItemDelegate(new Delegate(this));
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  setSpacing(0);
  verticalScrollBar()->setSingleStep(24);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  _autoScroll = new QTimer(this);
  _autoScroll->setInterval(kTickMs);
  connect(_autoScroll, &QTimer::timeout, this, &RowList::autoScroll);
  _pullReset = new QTimer(this);
  _pullReset->setSingleShot(true);
  _pullReset->setInterval(400);
  connect(_pullReset, &QTimer::timeout, this, [this] {
    if (_refreshing) return;
    _pulled = 0;
    showIndicator();
  });
}

RowList::~RowList() = default;

void RowList::setKind(int kind, Kind how) { _kinds[kind] = std::move(how); }

void RowList::setRows(std::vector<Row> rows) {
  ++_generation;
  _anchor.reset();  // the scroll position stays instead
  const int scrolled = verticalScrollBar()->value();
  _heights.assign(rows.size(), Height{});
  // A drag under way loses its row when the rows change under it.
  if (_drag.index >= 0) {
    _autoScroll->stop();
    land();
    _drag = {};
  }
  _model->setRows(std::move(rows));
  forgetGone();
  // A hidden list is laid out once shown, at the width it has then, which every height reads.
  if (!isVisible()) {
    _scrolledWhileHidden = scrolled;
    return;
  }
  _scrolledWhileHidden.reset();
  layOut(scrolled);
}

void RowList::layOut(int scrolled) {
  // Rows that will overflow the list are laid out at the width they keep once the scroll bar
  // shows; else every row of a long list is measured twice, at both widths.
  const bool overflowing =
      verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible() && overflows();
  if (overflowing) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QListView::doItemsLayout();
  if (overflowing) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll bar's coming resized the viewport, which anchors the top row for a later layout
  // that this one has done already.
  _anchor.reset();
  verticalScrollBar()->setValue(scrolled);
  // Rows near the view that changed measure anew; the scroll value stays, as promised, so an
  // edited row that grows pushes the rows below it down.
  measureNearView(false);
  place();
}

bool RowList::overflows() {
  const int width = viewport()->width(), room = viewport()->height();
  int total = 0;
  for (int i = 0; i < static_cast<int>(rows().size()) && total <= room; ++i) total += heightOf(i, width);
  return total > room;
}

QWidget *RowList::widgetAt(int index) const {
  if (index < 0 || index >= static_cast<int>(rows().size())) return nullptr;
  auto found = _live.find(rows()[static_cast<std::size_t>(index)].key);
  return found == _live.end() ? nullptr : found->second.widget;
}

int RowList::widgetCount() const {
  std::size_t count = _live.size();
  for (const auto &[kind, pool] : _pool) count += pool.size();
  return static_cast<int>(count);
}

bool RowList::isExact(int index) const {
  return index >= 0 && index < static_cast<int>(_heights.size()) && _heights[static_cast<std::size_t>(index)].exact;
}

int RowList::heightOf(int index, int width) {
  if (width != _measuredWidth) useWidth(width);
  if (index < 0 || index >= static_cast<int>(_heights.size())) return 0;
  Height &cached = _heights[static_cast<std::size_t>(index)];
  if (cached.px >= 0) return cached.px;
  const Row &row = rows()[static_cast<std::size_t>(index)];
  auto kind = _kinds.find(row.kind);
  if (kind == _kinds.end()) return (cached = {0, true}).px;
  if (kind->second.estimate) {
    // Known from before, or a guess until the row comes near the viewport.
    const auto &byKey = _measures.front().byKey;
    auto known = row.signature != 0 ? byKey.find(row.key) : byKey.end();
    if (known != byKey.end() && known->second.isOf(row)) {
      return (cached = {known->second.height, true}).px;
    }
    return (cached = {kind->second.estimate(row, width), false}).px;
  }
  return (cached = {exactHeight(row, kind->second, width), true}).px;
}

int RowList::exactHeight(const Row &row, const Kind &kind, int width) {
  const auto workOut = [&] {
    const int known = kind.height ? kind.height(row, width) : -1;
    return known >= 0 ? known : measure(row, kind, width);
  };
  if (row.signature == 0) return workOut();
  auto [known, fresh] = _measures.front().byKey.try_emplace(row.key, Measured{row.kind, row.signature, -1});
  Measured &m = known->second;
  if (fresh || !m.isOf(row)) m = {row.kind, row.signature, workOut()};
  return m.height;
}

bool RowList::makeExact(int index) {
  Height &h = _heights[static_cast<std::size_t>(index)];
  if (h.exact) return false;
  const Row &row = rows()[static_cast<std::size_t>(index)];
  auto kind = _kinds.find(row.kind);
  const int exact = kind == _kinds.end() ? 0 : exactHeight(row, kind->second, _measuredWidth);
  const bool wrong = exact != h.px;
  h = {exact, true};
  return wrong;
}

std::pair<int, int> RowList::nearView() const {
  const int count = static_cast<int>(rows().size());
  if (count == 0) return {0, 0};
  const QModelIndex top = indexAt(QPoint(1, 0));
  int first = top.isValid() ? top.row() : 0;
  if (!top.isValid() && visualRect(_model->index(0)).top() < 0) first = count;  // scrolled past all
  while (first > 0 && visualRect(_model->index(first - 1)).bottom() >= -kMargin) --first;
  const int bottom = viewport()->height() + kMargin;
  int end = first;
  while (end < count && visualRect(_model->index(end)).top() <= bottom) ++end;
  return {first, end};
}

void RowList::measureNearView(bool holdView) {
  const int count = static_cast<int>(rows().size());
  // Until the list is laid out at the viewport's width, its rows' places are not yet known.
  if (count == 0 || viewport()->width() != _measuredWidth) return;
  const int room = viewport()->height() + kMargin;
  for (;;) {
    // The first row in view that is exact already stays in place, else the row at the top.
    auto [first, end] = nearView();
    int anchor = -1;
    for (int i = first; i < end && anchor < 0; ++i) {
      const QRect r = visualRect(_model->index(i));
      if (r.bottom() >= 0 && r.top() < viewport()->height() && isExact(i)) anchor = i;
    }
    if (anchor < 0) anchor = indexAt(QPoint(1, 0)).row();
    const int anchorTop = anchor >= 0 ? visualRect(_model->index(anchor)).top() : 0;
    bool wrong = false;
    for (int i = first; i < end; ++i) wrong |= makeExact(i);
    int tail = 0;
    for (int i = count - 1; i >= 0 && tail <= room; --i) {
      wrong |= makeExact(i);
      tail += _heights[static_cast<std::size_t>(i)].px;
    }
    if (!wrong) return;
    // Each round makes rows exact that were not, so this ends.
    QListView::doItemsLayout();
    if (holdView && anchor >= 0) {
      QScrollBar *bar = verticalScrollBar();
      bar->setValue(bar->value() + visualRect(_model->index(anchor)).top() - anchorTop);
    }
  }
}

int RowList::measure(const Row &row, const Kind &kind, int width) {
  QWidget *&measurer = _measurers[row.kind];
  if (!measurer) {
    measurer = kind.create();
    measurer->setParent(this);
    measurer->hide();
  }
  kind.bind(measurer, row);
  ++_measureCount;
  // A layout's height ignores the row's own minimum height, which the row is shown at all the same.
  const int height = measurer->hasHeightForWidth() ? measurer->heightForWidth(width) : measurer->sizeHint().height();
  return std::max(height, measurer->minimumHeight());
}

void RowList::useWidth(int width) {
  constexpr std::size_t kKeptWidths = 2;
  _measuredWidth = width;
  std::fill(_heights.begin(), _heights.end(), Height{});
  auto found =
      std::find_if(_measures.begin(), _measures.end(), [width](const Measures &m) { return m.width == width; });
  if (found == _measures.end()) {
    if (_measures.size() >= kKeptWidths) _measures.pop_back();
    _measures.insert(_measures.begin(), Measures{width, {}});
  } else {
    std::rotate(_measures.begin(), found, found + 1);
  }
}

void RowList::forgetGone() {
  const std::size_t listed = rows().size();
  std::unordered_set<QString> keys;
  for (Measures &m : _measures) {
    if (m.byKey.size() <= 2 * listed + 64) continue;
    if (keys.empty()) {
      for (const Row &row : rows()) keys.insert(row.key);
    }
    std::erase_if(m.byKey, [&keys](const auto &entry) { return !keys.contains(entry.first); });
  }
}

QWidget *RowList::take(int kind) {
  std::vector<QWidget *> &pool = _pool[kind];
  if (!pool.empty()) {
    QWidget *widget = pool.back();
    pool.pop_back();
    return widget;
  }
  QWidget *widget = _kinds.at(kind).create();
  widget->setParent(viewport());
  return widget;
}

void RowList::release(const QString &key) {
  auto found = _live.find(key);
  if (found == _live.end()) return;
  // Hidden with the focus, a row would hand it on to the next widget in the chain (another row,
  // a header) as if the user had pressed Tab; the list keeps it instead.
  QWidget *widget = found->second.widget;
  if (QWidget *focused = QApplication::focusWidget(); focused && (focused == widget || widget->isAncestorOf(focused))) {
    setFocus(Qt::OtherFocusReason);
  }
  widget->hide();
  _pool[found->second.kind].push_back(found->second.widget);
  _live.erase(found);
}

void RowList::placeSoon() {
  if (_placeQueued) return;
  _placeQueued = true;
  QTimer::singleShot(0, this, [this] {
    _placeQueued = false;
    place();
  });
}

void RowList::place() {
  // Measuring may lay the rows out again and scroll, which places them: once is enough.
  if (_placing) return;
  _placing = true;
  measureNearView(true);
  _placing = false;
  const std::vector<Row> &all = rows();
  const int width = viewport()->width();
  const auto [first, end] = nearView();
  std::vector<int> wanted;
  for (int i = first; i < end; ++i) wanted.push_back(i);
  if (_drag.index >= 0 && (_drag.index < first || _drag.index >= end)) wanted.push_back(_drag.index);
  // Free the widgets of rows that left the range first, so that newcomers can reuse them.
  std::unordered_map<QString, int> keep;
  for (int i : wanted) keep.emplace(all[static_cast<std::size_t>(i)].key, i);
  std::vector<QString> leaving;
  for (const auto &[key, live] : _live) {
    auto k = keep.find(key);
    if (k == keep.end() || all[static_cast<std::size_t>(k->second)].kind != live.kind) leaving.push_back(key);
  }
  for (const QString &key : leaving) release(key);

  const bool animate = _drag.from >= 0 && motion::enabled(this);
  for (int i : wanted) {
    const Row &row = all[static_cast<std::size_t>(i)];
    auto found = _live.find(row.key);
    const bool fresh = found == _live.end();
    if (fresh) found = _live.emplace(row.key, Live{take(row.kind), row.kind, 0}).first;
    Live &live = found->second;
    if (live.bound != _generation) {
      _kinds.at(row.kind).bind(live.widget, row);
      live.bound = _generation;
    }
    QRect target = visualRect(_model->index(i));
    target.setLeft(0);
    target.setWidth(width);
    if (i == _drag.index) {
      target.moveTop(_drag.pointerY - _drag.grabY);
      live.widget->raise();
      live.widget->setGeometry(target);
    } else if (animate && !fresh && live.widget->isVisible() && live.widget->geometry() != target) {
      auto *slide = new QPropertyAnimation(live.widget, "geometry", live.widget);
      slide->setDuration(motion::duration(this, kRowMoveMs));
      slide->setEndValue(target);
      slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
      live.widget->setGeometry(target);
    }
    live.widget->show();
  }
  if (_indicator) _indicator->raise();
}

void RowList::doItemsLayout() {
  // The first layout once shown of rows set while hidden.
  if (_scrolledWhileHidden && isVisible()) {
    _anchor.reset();
    layOut(*std::exchange(_scrolledWhileHidden, std::nullopt));
    return;
  }
  QListView::doItemsLayout();
  if (_anchor) {
    const Anchor anchor = *std::exchange(_anchor, std::nullopt);
    const std::vector<Row> &all = rows();
    auto row = std::find_if(all.begin(), all.end(), [&anchor](const Row &r) { return r.key == anchor.key; });
    if (row != all.end()) {
      const QRect now = visualRect(_model->index(static_cast<int>(row - all.begin())));
      verticalScrollBar()->setValue(verticalScrollBar()->value() + now.top() - anchor.top);
    }
  }
  place();
}

void RowList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  place();
}

void RowList::resizeEvent(QResizeEvent *event) {
  QListView::resizeEvent(event);
  // QListView lays a top-to-bottom list out again only when its height changes, but rows wrap
  // anew at another width (also when the scroll bar comes or goes). The row at the top stays
  // where it is while the rows above it take their new heights.
  if (event->size().width() != event->oldSize().width()) {
    // At the top nothing needs holding; asking for the top row would lay out a whole list that
    // is laid out again for the new width.
    const QModelIndex top = verticalScrollBar()->value() > 0 ? indexAt(QPoint(1, 0)) : QModelIndex();
    if (!_anchor && top.isValid()) {
      _anchor = Anchor{rows()[static_cast<std::size_t>(top.row())].key, visualRect(top).top()};
    }
    scheduleDelayedItemsLayout();
  }
  placeSoon();
}

void RowList::changeEvent(QEvent *event) {
  QListView::changeEvent(event);
  switch (event->type()) {
    // What the hidden widgets measure with may have changed: every row is measured again.
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::LocaleChange:
      _measures.clear();
      _measuredWidth = -1;
      scheduleDelayedItemsLayout();
      break;
    default:
      break;
  }
}

// ---- reordering ----

void RowList::setReorder(std::function<bool(int)> movable, std::function<void(int, int)> dropped) {
  _movable = std::move(movable);
  _dropped = std::move(dropped);
}

void RowList::beginReorder(int index, const QPoint &globalPos) {
  if (_drag.index >= 0 || !_movable || !_movable(index)) return;
  const QPoint at = viewport()->mapFromGlobal(globalPos);
  _drag.index = _drag.from = index;
  _drag.grabY = at.y() - visualRect(_model->index(index)).top();
  _drag.pointerY = at.y();
  _autoScroll->start();
  place();
  // The row in hand floats over the others.
  if (QWidget *row = widgetAt(index)) {
    _drag.widget = row;
    row->setAutoFillBackground(true);
    row->setBackgroundRole(QPalette::Base);
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    row->setGraphicsEffect(shadow);
  }
}

void RowList::reorderTo(const QPoint &globalPos) {
  if (_drag.index < 0) return;
  _drag.pointerY = viewport()->mapFromGlobal(globalPos).y();
  const QRect own = visualRect(_model->index(_drag.index));
  const int centre = _drag.pointerY - _drag.grabY + own.height() / 2;
  const QModelIndex under = indexAt(QPoint(1, centre));
  int target = _drag.index;
  if (under.isValid()) {
    target = under.row();
  } else if (centre < 0) {
    target = 0;
  } else {
    target = static_cast<int>(rows().size()) - 1;
  }
  // Step towards the target over rows that may take the dragged one.
  const int step = target > _drag.index ? 1 : -1;
  int landing = _drag.index;
  for (int i = _drag.index + step; target != _drag.index && i != target + step; i += step) {
    if (!_movable(i)) break;
    landing = i;
  }
  if (landing != _drag.index) {
    const Height height = _heights[static_cast<std::size_t>(_drag.index)];
    _heights.erase(_heights.begin() + _drag.index);
    _heights.insert(_heights.begin() + landing, height);
    _model->move(_drag.index, landing);
    _drag.index = landing;
    QListView::doItemsLayout();
  }
  place();
}

void RowList::endReorder() {
  if (_drag.index < 0) return;
  _autoScroll->stop();
  const int from = _drag.from, to = _drag.index;
  land();
  _drag.index = -1;
  place();
  _drag = {};
  if (from != to && _dropped) _dropped(from, to);
}

void RowList::land() {
  if (!_drag.widget) return;
  _drag.widget->setGraphicsEffect(nullptr);
  _drag.widget->setAutoFillBackground(false);
}

void RowList::autoScroll() {
  if (_drag.index < 0) return;
  const int h = viewport()->height();
  double overlap = 0;
  if (_drag.pointerY < kEdgeZone) overlap = -(kEdgeZone - _drag.pointerY);
  if (_drag.pointerY > h - kEdgeZone) overlap = _drag.pointerY - (h - kEdgeZone);
  if (overlap == 0) return;
  overlap = std::clamp(overlap, -double(kEdgeZone), double(kEdgeZone));
  const int by = static_cast<int>(std::lround(overlap * kAutoScrollVelocity * kTickMs / 1000.0));
  QScrollBar *bar = verticalScrollBar();
  const int before = bar->value();
  bar->setValue(before + (by == 0 ? (overlap > 0 ? 1 : -1) : by));
  if (bar->value() != before) reorderTo(viewport()->mapToGlobal(QPoint(1, _drag.pointerY)));
}

// ---- pull to refresh ----

void RowList::setRefresh(std::function<state::Future<void>()> refresh, int edgeOffset, double strokeWidth) {
  _refresh = std::move(refresh);
  _edgeOffset = edgeOffset;
  delete _indicator;
  _indicator = nullptr;
  if (_refresh) {
    _indicator = new Indicator(viewport(), strokeWidth);
    _indicator->hide();
  }
}

QWidget *RowList::refreshIndicator() const { return _indicator; }

// QListView moves the current row by a page, through item geometry this list lays out itself:
// the current row stays and nothing scrolls. A page of scrolling is what a long list needs.
bool RowList::moveFocus(int step) {
  QWidget *focused = QApplication::focusWidget();
  if (!focused) return false;
  const std::vector<Row> &all = rows();
  int from = -1;
  for (const auto &[key, live] : _live) {
    if (live.widget != focused && !live.widget->isAncestorOf(focused)) continue;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].key == key) from = static_cast<int>(i);
    }
  }
  if (from < 0) return false;
  const auto stops = [this](const Row &row) {
    const auto kind = _kinds.find(row.kind);
    return kind != _kinds.end() && kind->second.arrowStop;
  };
  int to = from + step;
  while (to >= 0 && to < static_cast<int>(all.size()) && !stops(all[static_cast<std::size_t>(to)])) to += step;
  // At either end the focus stays where it is.
  if (to < 0 || to >= static_cast<int>(all.size())) return true;
  scrollTo(_model->index(to));
  QWidget *row = widgetAt(to);
  if (!row) return true;
  const auto takes = [](QWidget *w) {
    return (w->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus && w->isEnabled() && w->isVisibleTo(w->window());
  };
  QWidget *target = takes(row) ? row : nullptr;
  if (!target) {
    const QList<QWidget *> inside = row->findChildren<QWidget *>();
    const auto found = std::find_if(inside.begin(), inside.end(), takes);
    if (found != inside.end()) target = *found;
  }
  // As Tab moves it: a row that follows the keyboard focus (a detail column) follows this too.
  if (target) target->setFocus(Qt::TabFocusReason);
  return true;
}

void RowList::keyPressEvent(QKeyEvent *event) {
  if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
      moveFocus(event->key() == Qt::Key_Down ? 1 : -1)) {
    event->accept();
    return;
  }
  if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
    verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageDown ? QAbstractSlider::SliderPageStepAdd
                                                                        : QAbstractSlider::SliderPageStepSub);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void RowList::scrollTo(const QModelIndex &index, ScrollHint hint) {
  // Scrolling there measures the rows that come near, which may move the row a little from
  // where its estimate put it: the second time lands it.
  QListView::scrollTo(index, hint);
  QListView::scrollTo(index, hint);
}

void RowList::wheelEvent(QWheelEvent *event) {
  const int dy = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                               : static_cast<int>(event->angleDelta().y() * kPullPerNotch / 120);
  if (_refresh && dy > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
    pull(dy);
    event->accept();
    return;
  }
  QListView::wheelEvent(event);
}

bool RowList::viewportEvent(QEvent *event) {
  if (_refresh) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        _pressedOnBackground = verticalScrollBar()->value() == verticalScrollBar()->minimum();
        _pressAt = mouse->position().toPoint();
        break;
      }
      case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_pressedOnBackground && (mouse->buttons() & Qt::LeftButton) && !_refreshing) {
          _pulled = std::max(0, mouse->position().toPoint().y() - _pressAt.y());
          showIndicator();
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        if (_pressedOnBackground) {
          _pressedOnBackground = false;
          if (_pulled >= kPullDistance) {
            startRefresh();
          } else if (!_refreshing) {
            _pulled = 0;
            showIndicator();
          }
        }
        break;
      default:
        break;
    }
  }
  return QListView::viewportEvent(event);
}

void RowList::pull(double by) {
  if (_refreshing) return;
  _pulled += by;
  if (_pulled >= kPullDistance) {
    startRefresh();
    return;
  }
  showIndicator();
  _pullReset->start();
}

void RowList::startRefresh() {
  if (_refreshing || !_refresh) return;
  _refreshing = true;
  _pulled = 0;
  showIndicator();
  QPointer<RowList> self(this);
  _refresh().onSettled([self](const state::Future<void> &) {
    if (!self) return;
    self->_refreshing = false;
    self->showIndicator();
  });
}

void RowList::showIndicator() {
  if (!_indicator) return;
  const bool visible = _refreshing || _pulled > 0;
  _indicator->setSpinning(_refreshing);
  if (!_refreshing) _indicator->setProgress(_pulled / kPullDistance);
  const double reach = _refreshing ? 1.0 : std::min(1.0, _pulled / kPullDistance);
  const int y = _edgeOffset + static_cast<int>(std::lround(reach * (kIndicatorSize / 2 + 8))) - kIndicatorSize / 2;
  _indicator->move((viewport()->width() - kIndicatorSize) / 2, y);
  _indicator->setVisible(visible);
  _indicator->raise();
}

// ---- drag handle ----

DragHandle::DragHandle(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("drag-handle"));
  setCursor(Qt::OpenHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DragHandle::sizeHint() const { return {24 + 16, 24 + 16}; }

void DragHandle::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(QPalette::PlaceholderText));
  // Two columns of three dots, centred in the 24-pixel icon inside 8 pixels of padding.
  const QPointF origin(8 + (width() - 40) / 2.0, 8 + (height() - 40) / 2.0);
  for (int column = 0; column < 2; ++column) {
    for (int line = 0; line < 3; ++line) {
      p.drawEllipse(origin + QPointF(9 + column * 6, 6 + line * 6), 1.6, 1.6);
    }
  }
}

void DragHandle::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
    if (auto *list = qobject_cast<RowList *>(up)) {
      _list = list;
      break;
    }
  }
  if (!_list) return;
  const QPoint inViewport = mapTo(_list->viewport(), rect().center());
  const QModelIndex index = _list->indexAt(inViewport);
  if (!index.isValid()) return;
  event->accept();
  _list->beginReorder(index.row(), event->globalPosition().toPoint());
}

void DragHandle::mouseMoveEvent(QMouseEvent *event) {
  if (_list) _list->reorderTo(event->globalPosition().toPoint());
}

void DragHandle::mouseReleaseEvent(QMouseEvent *) {
  if (_list) _list->endReorder();
  _list = nullptr;
}

}  // namespace brimgorn::kit
