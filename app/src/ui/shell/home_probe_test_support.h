// The home page's probe: its own moves (select, go, back, forward, the commands it gives the
// menu bar) for the tests, which otherwise drive it through its keys.
#pragma once

#include "app/src/ui/shell/home_page.h"

namespace brimgorn {

// The home page's own moves, for its tests: a friend of the page.
class HomePageProbe {
 public:
  HomePage *home;
  void select(int page, bool history = true) { home->select(page, history); }
  void go(int page) { home->go(page); }
  void goBack() { home->goBack(); }
  void goForward() { home->goForward(); }
  desktop::AppCommands commands(bool worldOn, bool wide) { return home->commands(worldOn, wide); }
};

}  // namespace brimgorn
