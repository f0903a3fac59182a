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

#include <QWidget>

#include <functional>
#include <memory>

#include "app/src/state/provider.h"
#include "app/src/ui/desktop/place.h"

namespace brimgorn::desktop {

namespace sidebar {

// The open top-level tasks due today or overdue, at the app clock's time; recounted when the day
// changes.
extern const state::AsyncProvider<int> todayCountProvider;
// Whether Split bill shows: the splits-on flag.
extern const state::Provider<bool> splitsOnSidebarProvider;

}  // namespace sidebar

// Its entries are made once and follow the providers, the place, the collapsed flag, the
// language and the theme in place, so focus and scroll stay where they are.
class DesktopSidebar : public QWidget {
  Q_OBJECT

 public:
  DesktopSidebar(state::Container &container, Place place, std::function<void(Place)> onPlace, bool collapsed,
                 std::function<void(bool)> onCollapse, QWidget *parent = nullptr);
  ~DesktopSidebar() override;

  void setPlace(Place place);
  void setCollapsed(bool collapsed);
  bool collapsed() const { return _collapsed; }

 private:
  struct Parts;

  void refresh();
  void retranslate();
  void followLists();
  void followSearch();
  void followWorld();

  state::Container &_container;
  Place _place;
  std::function<void(Place)> _onPlace;
  bool _collapsed;
  std::function<void(bool)> _onCollapse;
  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn::desktop
