// The calendar page's grid: a row of weekday names over week rows of seven day cells. Cells are
// made once per row count and re-bound as the range moves; each shows its day number and, with
// room (inside a wide pane at a small text scale), a few item lines, else small marks. Inside a
// wide pane a cell takes a dragged task that does not repeat and gives it its day.
// Event-loop thread only.
#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/src/bridge/core_bridge.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace brimgorn::calendar {

using OccurrencesByDay = QHash<QString, QList<bridge::OccurrenceDto>>;

// What a grid shows; the page makes it on every build.
struct GridData {
  QDate first;
  int weeks = 1;
  std::optional<int> month;
  QDate selected;
  QDate today;
  OccurrencesByDay occurrences;
  QSet<QString> busy;
  QSet<QString> everyDayIds;
  QHash<QString, QColor> listColors;
};

// The weekday names fitted to a width: "E", or "EEEEE" for all seven when one does not fit in
// width / 7 - 12. Cached by everything that can change them; emptied when it holds more than 32.
struct WeekdayNames {
  static QStringList of(const QString &locale, const QDate &first, int width, const QFont &font, double textScale);
  static int cacheSize();
  static int measured();  // how many names were measured so far
  static void clearForTesting();
};

class CellItems;
class CellMarks;

class DayCell : public QWidget {
  Q_OBJECT

 public:
  explicit DayCell(std::function<void(const QDate &)> tap, QWidget *parent = nullptr);

  struct Look {
    QDate date;
    bool inMonth = true;
    bool today = false;
    bool selected = false;
    bool past = false;
    QList<bridge::OccurrenceDto> occurrences;
    bool busy = false;
  };
  void bind(const Look &look, const QSet<QString> &everyDayIds, const QHash<QString, QColor> &listColors);
  const Look &look() const { return _look; }
  bool detailed() const { return _detailed; }
  bool hovered() const { return _hover; }
  // The cell's own height when its rows have a fixed one (the narrow header).
  void setFixedRowHeight(std::optional<int> height);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  void relook();

  std::function<void(const QDate &)> _tap;
  Look _look;
  QSet<QString> _everyDayIds;
  QHash<QString, QColor> _listColors;
  bool _detailed = false;
  bool _hover = false;
  bool _pressed = false;
  bool _pill = false;
  QLabel *_number;
  QVBoxLayout *_column;
  CellItems *_items = nullptr;
  CellMarks *_marks = nullptr;
};

class Grid : public QWidget {
  Q_OBJECT

 public:
  explicit Grid(std::function<void(const QDate &)> tap, QWidget *parent = nullptr);

  void bind(const GridData &data);
  const GridData &data() const { return _data; }
  // The weekday row and the week rows apart, for the narrow header.
  QWidget *weekdays() const { return _weekdays; }
  QWidget *rows() const { return _rowsBox; }
  DayCell *cell(int row, int column) const;
  int cellCount() const { return static_cast<int>(_cells.size()); }
  // Every cell row this fixed height (the narrow header), or their own.
  void setRowHeight(std::optional<int> height);
  QStringList weekdayNames() const;
  // Only that week row shows (the folded header), the others leave the view and what screen
  // readers read; none shows every row.
  void showOnly(std::optional<int> row);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void fitNames();
  void makeCells(int weeks);

  std::function<void(const QDate &)> _tap;
  GridData _data;
  std::optional<int> _rowHeight;
  QWidget *_weekdays;
  std::vector<QLabel *> _names;
  QWidget *_rowsBox;
  QGridLayout *_rowsLayout;
  std::vector<DayCell *> _cells;
};

}  // namespace brimgorn::calendar
