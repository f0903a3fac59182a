// The one row that shows a task in every task list: the completion tick, the title (two lines
// at most) with an optional list name under it, and at the end the star, the next date, the
// Ctrl+L hint or the lantern's Focus chip, and an optional trailing element (a drag handle).
// It carries the row's keyboard commands (Space, Return, Ctrl+Backspace), the star sheet (long
// press outside a detail slot) and star menu (right click inside one), and, in a wide pane,
// hover, selection and drag.
//
// Made for long, recycled lists: the tile builds its children once and setTask() and the other
// setters re-bind them in place; it reads only its TaskDto and shared providers (the world
// flag, the current day, the slot's selected task), never the core. Re-binding to another task
// clears the hover state and a press under way. Writes go through actions::run and the states:: operations.
//
// Keys: the tile "task-<id>", "task-tick", "task-title", "task-detail" (the list name),
// "task-star", "task-date", "row-focus-hint", "lantern-focus", "task-trailing"; the star sheet's
// row "star-toggle", the star menu "star-menu". Event-loop thread only.
#pragma once

#include <QColor>
#include <QDate>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"
#include "app/src/ui/desktop/wide.h"
#include "bridge_client/dto.h"

class QLabel;

namespace brimgorn::desktop {
class DraggableTask;
}

namespace brimgorn::tasks {

// What one binding of a tile shows, computed from the task and the shared values alone.
struct TileLook {
  std::optional<QString> dateText;  // none, or possibly empty (today without a time)
  bool overdue = false;
  bool lanternToday = false;
  QString label;  // the accessible label of the title
};
TileLook tileLook(const l10n::AppLocalizations &l, const bridge::TaskDto &task, const QDate &today, bool worldOn,
                  const std::optional<QString> &listName);

// What a tile's height depends on besides its task, its own fonts and parts, and the width: the
// day and world flag the tile follows.
struct TileFrame {
  QDate today;
  bool worldOn = false;
  bool operator==(const TileFrame &) const = default;
};
// The day a tile follows: currentDayProvider's, else the clock's.
QDate tileDay(const QString &currentDay);

class PaneFollower;
namespace tile {
class CheckCircle;
class Title;
class Detail;
class FocusChip;
}  // namespace tile

class TaskTile : public QWidget {
  Q_OBJECT

 public:
  // The tile owns `trailing`. dragSource: the row can be dragged (inside a wide pane only).
  explicit TaskTile(const bridge::TaskDto &task, std::optional<QColor> listColor = std::nullopt,
                    std::optional<QString> listName = std::nullopt, QWidget *trailing = nullptr,
                    bool dragSource = false, QWidget *parent = nullptr);
  ~TaskTile() override;

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);
  // The day and world a tile shows on while it follows no container (a hidden one that a list
  // measures rows by); one that follows takes them from there and ignores this.
  void setFrame(const TileFrame &frame);
  void setListColor(std::optional<QColor> color);
  void setListName(std::optional<QString> name);
  // Replaces the trailing element (deleting the one before); null removes it.
  void setTrailing(QWidget *trailing);

  // Re-shows the bound task for a hover state.
  void listTileFor(bool hovered);
  // The height this tile would take at `width` bound to `task` (without a list name, not
  // hovered), on `frame`'s day and world: computed from the fonts, metrics and constants it lays
  // itself out with, without binding it, so that a long list need not bind a widget per row.
  // None where only binding can tell (the title would get less than its natural width).
  std::optional<int> heightFor(const bridge::TaskDto &task, const TileFrame &frame, int width) const;
  // The height heightFor() gives where the title takes one line and the date is no taller: most
  // rows' height, and a cheap guess at any row's, at any width.
  int oneLineHeight(const bridge::TaskDto &task, const TileFrame &frame) const;

  bool isHovered() const { return _hovered; }
  bool isSelected() const { return _selected; }
  bool lanternToday() const { return _look.lanternToday; }
  const TileLook &look() const { return _look; }
  std::optional<desktop::DetailSlot> detailSlot() const { return _slot; }

  // How long a press must be held to count as a long press.
  static int longPressMs();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  void bind();
  // The height of the tallest element beside the title: the tick, the star, the Focus chip or
  // the trailing element.
  int tallestEnd(const bridge::TaskDto &task, bool lantern) const;
  void open(bool editTitle);
  void longPressed();
  // Runs `star` (the sheet or the menu) and toggles the star when the answer is yes and the row
  // still shows the same task.
  void askStar(const std::function<state::Future<bool>()> &star);

  bridge::TaskDto _task;
  std::optional<QColor> _listColor;
  std::optional<QString> _listName;
  bool _dragSource;
  TileLook _look;
  bool _hovered = false;
  bool _selected = false;
  bool _worldOn = false;
  QDate _today;
  // What the tile follows (from the build): the slot of its pane and the task selected there.
  bool _following = false;
  std::optional<desktop::DetailSlot> _slot;
  std::optional<QString> _selectedId;
  PaneFollower *_follower;

  QWidget *_row;
  desktop::DraggableTask *_drag = nullptr;
  tile::CheckCircle *_tick;
  tile::Title *_title;
  tile::Detail *_detail;
  QWidget *_star;
  QLabel *_date;
  QLabel *_hint;
  tile::FocusChip *_chip;
  QWidget *_trailingSlot;
  QPointer<QWidget> _trailing;

  // heightFor()'s sizes of date labels, in the font they were worked out for.
  mutable QHash<QString, QSize> _dateSizes;
  mutable QFont _dateSizesFont;

  QTimer _longPress;
  QPoint _pressAt;
  bool _pressed = false;
  bool _longPressFired = false;
  bool _keyboardFocus = false;
};

// A sheet with one row, "Star" or "Unstar" (key "star-toggle"): true when it was tapped, false
// when the sheet was dismissed.
state::Future<bool> starSheet(QWidget *view, const bridge::TaskDto &task);
// A menu at `globalPos` with the one entry (48 px high): true when it was chosen.
state::Future<bool> starMenu(QWidget *view, const QPoint &globalPos, const bridge::TaskDto &task);
// Sets the task's starred flag to the opposite, through the task editor (only that field).
state::Future<void> toggleStar(QWidget *view, const bridge::TaskDto &task);

}  // namespace brimgorn::tasks
