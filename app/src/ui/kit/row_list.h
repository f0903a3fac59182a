// A long list of rows of several kinds and heights on Qt's model/view: the rows are a
// QAbstractListModel, so the current row, keyboard navigation and what screen readers read come
// from QListView. Only the rows in view, plus a margin above and below, have widgets; those are
// taken from a pool per kind and re-bound as the list scrolls, so a list of ten thousand rows
// holds as many widgets as fit in the window. A row keeps its widget while it stays in range,
// also across setRows() when its key is unchanged (a gesture under way survives a re-read).
// Exact heights of rows with a signature are kept per key, signature and width, so a re-read
// works out only the heights of rows whose signature is new. QListView lays out every row's
// height at once, so a new width works out every row again (the last two widths are kept, as a
// scroll bar that comes and goes switches between them) and keeps the row at the top in place.
//
// A kind with an estimate is measured lazily: its rows start at their estimate and get their
// exact height when they come within the margin of the viewport, and so do the rows of the last
// screenful, so that the end of the list is exact when it is reached. Where an estimate was
// wrong the rows are laid out again before the frame is drawn, with the first row in view that
// was exact already (else the row at the top) kept in place.
//
// Besides, by hand, what QListView does not give: reordering a row by its drag handle (the rows
// make room over 200 ms, the list scrolls near its edges with a velocity factor of 50), and pull
// to refresh (the list dragged, or scrolled with the wheel or touchpad, past its top), Page
// Down and Page Up, which scroll by the viewport's height, and Up and Down between the rows of
// the kinds that ask for them, with the keyboard focus.
//
// Keys: the refresh indicator "refresh-indicator". Event-loop thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/src/state/future.h"

class QTimer;

namespace brimgorn::kit {

// One row: its kind (a number of the owner's), a key that names it across re-reads, the value
// the owner binds its widget from, and the text screen readers hear. The signature stands for
// everything the bound widget's height depends on besides its kind and the width: a measured
// row whose key, kind and signature are those of a row measured before keeps that height. 0: no
// signature, the row is measured on every re-read.
struct Row {
  int kind = 0;
  QString key;
  QVariant data;
  QString text;
  quint64 signature = 0;
};

class RowModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int KeyRole = Qt::UserRole + 1;

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  const std::vector<Row> &rows() const { return _rows; }
  void setRows(std::vector<Row> rows);
  // Moves one row so that it ends at index `to`.
  void move(int from, int to);

 private:
  std::vector<Row> _rows;
};

class RowList : public QListView {
  Q_OBJECT

 public:
  struct Kind {
    std::function<QWidget *()> create;
    std::function<void(QWidget *widget, const Row &row)> bind;
    // The row's height at a width; without it, or where it gives -1, the bound widget's own
    // (heightForWidth or hint).
    std::function<int(const Row &row, int width)> height;
    // A cheap guess at the row's height, for rows not yet near the viewport; without it every
    // row of the kind is exact from the start.
    std::function<int(const Row &row, int width)> estimate = {};
    // Whether Up and Down, pressed in a row, move the keyboard focus onto rows of this kind (to
    // the first widget of the row that takes focus by both click and Tab), skipping the others.
    bool arrowStop = false;
  };
  // How far beyond the viewport rows still get widgets.
  static constexpr int kMargin = 240;
  static constexpr int kRowMoveMs = 200;
  static constexpr double kAutoScrollVelocity = 50;  // px/s per px of overlap with the edge zone
  static constexpr int kPullDistance = 80;

  explicit RowList(QWidget *parent = nullptr);
  ~RowList() override;

  void setKind(int kind, Kind how);
  // Replaces the rows; the scroll position stays where it was as far as the new rows allow.
  void setRows(std::vector<Row> rows);
  const std::vector<Row> &rows() const { return _model->rows(); }
  RowModel *rowModel() const { return _model; }

  // The widget showing row `index`, or null when the row is out of range.
  QWidget *widgetAt(int index) const;
  // How many row widgets exist now (in range and pooled).
  int widgetCount() const;
  // How many times a row's height has been measured by binding a hidden widget so far.
  int measureCount() const { return _measureCount; }
  // Whether row `index` has its exact height now (not an estimate).
  bool isExact(int index) const;
  // Lands on the row also where estimates above or at it were wrong.
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

  // Reordering: which rows may be dragged and where they may land, and what to do on a drop
  // (from and to count rows of the whole list; to is where the row ends).
  void setReorder(std::function<bool(int index)> movable, std::function<void(int from, int to)> dropped);
  // Starts dragging row `index`; the pointer is at `globalPos`. The drag handle calls these.
  void beginReorder(int index, const QPoint &globalPos);
  void reorderTo(const QPoint &globalPos);
  void endReorder();
  bool isReordering() const { return _drag.index >= 0; }

  // Pull to refresh: `refresh` runs when the pull passes kPullDistance; the indicator shows
  // `edgeOffset` below the top until its future settles. Without a function there is no pull.
  void setRefresh(std::function<state::Future<void>()> refresh, int edgeOffset, double strokeWidth = 2.5);
  bool isRefreshing() const { return _refreshing; }
  // The indicator (null without a refresh).
  QWidget *refreshIndicator() const;

 protected:
  void doItemsLayout() override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  bool viewportEvent(QEvent *event) override;

 private:
  class Delegate;
  class Indicator;
  friend class Delegate;

  int heightOf(int index, int width);
  // The exact height of a row: remembered by its signature, else worked out.
  int exactHeight(const Row &row, const Kind &kind, int width);
  // Gives row `index` its exact height; true when its estimate was wrong.
  bool makeExact(int index);
  // Makes the rows near the viewport and the last screenful exact (see the header). With
  // `holdView` a corrected layout keeps a row in view in place (scrolling, jumps), else the
  // scroll value (new rows).
  void measureNearView(bool holdView);
  // The rows from `first` to before `end` lie within the margin of the viewport.
  std::pair<int, int> nearView() const;
  // Whether the rows are taller than the viewport at its width now (measuring a screenful).
  bool overflows();
  // Lays the rows out at the scroll value `scrolled`, at the width they keep (see setRows).
  void layOut(int scrolled);
  int measure(const Row &row, const Kind &kind, int width);
  // The heights measured at `width`, which becomes the current width.
  void useWidth(int width);
  // Drops the measured heights of keys that are no longer listed, once they outnumber the rows.
  void forgetGone();
  // Up (-1) or Down (+1) from the row that holds the focus; false when no row holds it.
  bool moveFocus(int step);
  QWidget *take(int kind);
  void release(const QString &key);
  void place();
  void placeSoon();
  void autoScroll();
  // The dragged row goes back to lying flat.
  void land();
  void pull(double by);
  void startRefresh();
  void showIndicator();

  RowModel *_model;
  std::map<int, Kind> _kinds;
  std::map<int, QWidget *> _measurers;
  struct Height {
    int px = -1;  // at _measuredWidth, -1 unknown
    bool exact = false;
  };
  std::vector<Height> _heights;  // per row
  int _measuredWidth = -1;
  struct Measured {
    int kind;
    quint64 signature;
    int height;
    // Whether this height is still `row`'s (its key's, measured before).
    bool isOf(const Row &row) const { return kind == row.kind && signature == row.signature; }
  };
  struct Measures {
    int width;
    std::unordered_map<QString, Measured> byKey;
  };
  std::vector<Measures> _measures;  // the current width first
  int _measureCount = 0;
  // The row at the top when the width changed, and its top then, until the list is laid out.
  struct Anchor {
    QString key;
    int top;
  };
  std::optional<Anchor> _anchor;
  // The scroll value when rows were set while the list was hidden, until it is laid out.
  std::optional<int> _scrolledWhileHidden;
  struct Live {
    QWidget *widget;
    int kind;
    quint64 bound;  // the generation it was bound at
  };
  std::unordered_map<QString, Live> _live;
  std::map<int, std::vector<QWidget *>> _pool;
  quint64 _generation = 0;
  bool _placeQueued = false;
  bool _placing = false;

  struct Drag {
    int index = -1;
    int from = -1;
    int grabY = 0;  // pointer y minus the row's top when it was taken
    int pointerY = 0;
    QPointer<QWidget> widget;
  } _drag;
  std::function<bool(int)> _movable;
  std::function<void(int, int)> _dropped;
  QTimer *_autoScroll;

  std::function<state::Future<void>()> _refresh;
  int _edgeOffset = 0;
  Indicator *_indicator = nullptr;
  double _pulled = 0;
  bool _refreshing = false;
  QTimer *_pullReset;
  bool _pressedOnBackground = false;
  QPoint _pressAt;
};

// The handle at the end of a reorderable row: a press starts reordering the row it sits in.
class DragHandle : public QWidget {
  Q_OBJECT

 public:
  explicit DragHandle(QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QPointer<RowList> _list;
};

}  // namespace brimgorn::kit
