// The page that finds tasks by words in their titles and notes: a field in the bar at the top
// (focused when the page opens), and under it the state of the search for the current query,
// or the results as task rows in the core's order with their list's colour and name. The core
// does the matching (accents optional); the page only debounces the typing: the query follows
// the field 200 ms after the last change, at once on Return and on clearing. Return also opens
// the first result once that query's results are in; Escape closes the page. The results read
// again when the tasks counter moves (searchProvider).
//
// Keys: the page "search-page", "search-back", "search-field", "search-clear",
// "search-progress", and the bodies "search-start" ("Find a task"), "search-none" ("Nothing
// found"), "search-error", "search-results". Event-loop thread only.
#pragma once

#include <QHash>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

#include "app/src/ui/tasks/row/task_tile.h"
#include "bridge_client/dto.h"

class QLineEdit;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace brimgorn::kit {
class RowList;
class StatePanel;
}  // namespace brimgorn::kit
namespace brimgorn::state {
class Follower;
}

namespace brimgorn::search {

// Builds its bar, bodies and rows once; the query's results follow searchProvider, the texts and
// icons the language and theme, in place.
class SearchPage : public QWidget {
  Q_OBJECT

 public:
  // `debounce` is the wait after the last change before the query follows the field (200 ms;
  // tests pass another, zero or less keeps the 200 ms).
  explicit SearchPage(QWidget *parent = nullptr, std::chrono::milliseconds debounce = {});
  ~SearchPage() override;

  // The state, for tests.
  QLineEdit *field() const { return _field; }
  // The text searched for; empty at first.
  const QString &query() const { return _query; }
  std::chrono::milliseconds debounce() const { return _wait; }
  // Whether a query change is pending.
  bool debouncing() const { return _debounce.isActive(); }
  kit::RowList *results() const { return _rows; }

 protected:
  // The field takes the focus once the page first shows.
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // Follows the search family's member of the current query (a new follower for each query).
  void followQuery();
  void setQuery(const QString &query);
  void submit();
  void clearQuery();
  // One of the bodies in place of the results; none shows the rows.
  void showBody(QWidget *body);
  // Shows _results as rows.
  void showResults();
  void retranslate();

  QString _query;
  bool _opened = false;
  std::chrono::milliseconds _wait;
  QTimer _debounce;
  // The query whose first result Return asked to open, until its results are in.
  std::optional<QString> _openFirstOf;
  QList<bridge::TaskDto> _results;
  QHash<QString, QColor> _colors;
  QHash<QString, QString> _names;
  tasks::TileFrame _frame;  // what the rows' heights depend on besides their tasks
  state::Follower *_follower = nullptr;

  QToolButton *_back;
  QLineEdit *_field;
  QToolButton *_clearButton;
  QProgressBar *_progress;
  QStackedLayout *_stack;
  kit::RowList *_rows;
  kit::StatePanel *_start;
  kit::StatePanel *_none;
  kit::StatePanel *_error;
};

// The page's maker in desktop::PageMakers.
QWidget *searchPage();

}  // namespace brimgorn::search
