// The left column of the wide home page: the search field and the collapse button, then the
// smart lists, the other pages, the lists (with their open counts, as drop targets for tasks),
// New list, Manage lists and More; below a thin line, Settings and the world card while the world
// is on. The home page sets its width (264, or 64 collapsed) and owns the collapsed flag.
//
// Keys: "side-search", "side-collapse", "side-today", "side-all", "side-starred",
// "side-upcoming", "side-calendar", "side-plan", "side-focus", "side-habits", "side-splits",
// "side-list-<id>", "side-new-list", "side-manage-lists", "side-more", "side-settings",
// "side-world" (its number "side-light"); section headers "side-header-plan",
// "side-header-lists" (dividers when collapsed). Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/src/state/consumer.h"
#include "app/src/state/provider.h"
#include "app/src/ui/desktop/place.h"

class QVBoxLayout;

namespace brimgorn::desktop {

namespace sidebar {

// The open top-level tasks due today or overdue, at the app clock's time; recounted when the day
// changes.
extern const state::AsyncProvider<int> _todayCountProvider;
// Whether Split bill shows: the splits-on flag.
extern const state::Provider<bool> splitsOnSidebarProvider;

}  // namespace sidebar

// One entry: icon, label, count (from 1), tinted when selected and, lighter, while a task is
// dragged over it. With a drop list it takes a task from another list.
class SideItem : public QAbstractButton {
  Q_OBJECT

 public:
  struct Entry {
    QString key;
    QString icon;                // a glyph; empty with a colour draws a filled circle
    std::optional<QColor> iconColor;
    QString label;
    int count = 0;
    bool selected = false;
    std::function<void()> onTap;
    std::optional<QString> dropList;
  };
  SideItem(Entry entry, bool collapsed, state::Container &container, QWidget *parent = nullptr);

  bool selected() const { return _entry.selected; }
  bool hovered() const { return _dropHover; }
  int count() const { return _entry.count; }
  // The tint behind the entry now: none, the drop tint or the selection tint.
  QColor tint() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  Entry _entry;
  bool _collapsed;
  bool _dropHover = false;
  state::Container &_container;
};

class DesktopSidebar : public QWidget {
  Q_OBJECT

 public:
  DesktopSidebar(state::Container &container, Place place, std::function<void(Place)> onPlace, bool collapsed,
                 std::function<void(bool)> onCollapse, QWidget *parent = nullptr);
  ~DesktopSidebar() override;

  void setPlace(Place place);
  void setCollapsed(bool collapsed);
  bool collapsed() const { return _collapsed; }

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void rebuild();

  state::Container &_container;
  Place _place;
  std::function<void(Place)> _onPlace;
  bool _collapsed;
  std::function<void(bool)> _onCollapse;
  QVBoxLayout *_layout;
  QPointer<QWidget> _body;
  std::unique_ptr<state::Consumer> _watch;
};

// The world's light under the sidebar. Key "side-world".
class _WorldCard : public QAbstractButton {
  Q_OBJECT

 public:
  _WorldCard(bool collapsed, bool selected, int light, std::function<void()> onTap, QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  bool _selected;
};

}  // namespace brimgorn::desktop
