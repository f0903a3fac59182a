// The page that manages the lists: every list with its colour and number of open tasks, in the
// stored order. Tapping a row renames its list, its colour dot opens the colour sheet, its bin
// deletes it (with Undo, no confirmation) and its handle drags it to another place; "New list"
// creates one at the end. Every change is one core call through actions::run; the page keeps no
// state of its own and shows what listsProvider reads again once the change has landed.
//
// Deleting the list the tasks page has selected first selects all lists, so the tasks page never
// shows a list that is gone; Undo brings the list back, not the selection.
//
// Keys: the page "lists-page", "lists-back", "lists-title", the rows "lists-rows", each row
// "list-<id>" holding "list-color", "list-name", "list-count", "list-delete" and a drag handle;
// the button "lists-new"; the colour sheet "pick-color" with one circle per choice,
// "color-<index>". Event-loop thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/src/state/future.h"
#include "bridge_client/dto.h"

class QLabel;
class QToolButton;

namespace brimgorn::kit {
class NoticeHost;
class RowList;
}  // namespace brimgorn::kit
namespace brimgorn::theme {
class LabelledFab;
}

namespace brimgorn::lists {

// The colours a list can be given, in the order the sheet shows them.
const QList<QString> &colorChoices();

// Builds its bar, rows and button once; the rows follow listsProvider, the texts and icons the
// language and theme, in place.
class ListsPage : public QWidget {
  Q_OBJECT

 public:
  explicit ListsPage(QWidget *parent = nullptr);
  ~ListsPage() override;

  // The state, for tests: the rows as shown, and the lists they show.
  kit::RowList *rows() const { return _rows; }
  const QList<bridge::ListDto> &lists() const { return _lists; }

 protected:
  // Both place the button, over a notice at the bottom of the window rather than under it.
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Asks for a name and creates the list at the end; a blank answer creates nothing.
  state::Future<void> newList();
  // Asks for a new name; a blank answer changes nothing.
  state::Future<void> rename(const bridge::ListDto &list);
  // The colour sheet for the list; a chosen colour is written while the page is still shown.
  state::Future<void> pickColor(QWidget *context, const bridge::ListDto &list);
  // Deletes the list with Undo, first selecting all lists when the tasks page shows it.
  state::Future<void> remove(const bridge::ListDto &list);
  // A row dragged from `from` to `to` (indices among the lists, `to` counted without it).
  void dropped(int from, int to);
  void render();
  void retranslate();
  void placeFab();
  void followNotices();

  QList<bridge::ListDto> _lists;
  QPointer<kit::NoticeHost> _notices;

  QToolButton *_back;
  QLabel *_title;
  kit::RowList *_rows;
  QLabel *_fabLabel;
  theme::LabelledFab *_fab;
};

// The page's maker in desktop::PageMakers.
QWidget *listsPage();

}  // namespace brimgorn::lists
