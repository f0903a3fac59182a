// The home page: the shell the root shows once the store is open. It keeps the nine top-level
// pages in one stack (numbered as Place) and shows one; a wide window puts the desktop sidebar
// beside it, a narrow one a bottom bar under it. Around the shell, from the outside in: the
// notification pre-prompt, the tips host, the quick-add host, the local-data choice host and
// the menus and shortcuts. It keeps a Back and Forward history of pages, gives the menus their
// commands, and checks launches (a group notification, the home-screen widget) at start and on
// every return to the foreground.
//
// Pages 2, 4 and 5 to 8 are built when first shown and then kept (the world page only while the
// world is on); a slot not built yet holds an empty widget, so slot numbers never shift.
//
// Keys: "home" (the page), "home-shell", "home-stack", "home-slot-<n>" (an empty slot),
// "home-sidebar-divider", "home-banners", "home-bar" with "bar-tasks", "bar-calendar",
// "bar-world" and "bar-more", the icons "world-icon" and "more-icon" (each "icon-dot" while
// badged). The sidebar is the desktop sidebar. Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/src/state/container.h"
#include "app/src/state/observable.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/place.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace brimgorn {

struct AppServices;

namespace desktop {
class DesktopSidebar;
}
class PermissionPrePrompt;
class TipHost;

// The back-press bridge shared with the world page: whether it shows, and its own handling of
// Back (none in this build: the world page is a stand-in).
struct WorldBack {
  bool shown = false;
  std::function<bool()> handler;
  bool handle() const { return handler && handler(); }
};

class HomePage : public QWidget {
  Q_OBJECT

 public:
  explicit HomePage(state::Container &container, QWidget *parent = nullptr);
  ~HomePage() override;

  // The state, for the shell's own views and tests.
  int page() const { return _page; }
  int previousPage() const { return _previousPage; }
  const std::set<int> &visitedPages() const { return _visitedPages; }
  const std::vector<int> &backHistory() const { return _backHistory; }
  const std::vector<int> &forwardHistory() const { return _forwardHistory; }
  bool worldBuilt() const { return _worldBuilt; }
  bool moreBuilt() const { return _moreBuilt; }
  bool sidebarCollapsed() const { return _sidebarCollapsed; }
  const WorldBack &worldBack() const { return _worldBack; }
  // The widget in a slot of the stack (an empty one while the page is not built); null while
  // the onboarding page shows.
  QWidget *slot(int page) const;
  bool slotBuilt(int page) const;
  // The onboarding page, while it shows instead of the shell.
  QWidget *onboarding() const { return _onboarding; }
  // The bar positions' page numbers: 0, 1, 2 while the world is on, 4.
  const std::vector<int> &barPages() const { return _barPages; }
  // The sidebar's opacity (0.45 while a focus phase runs on page 6).
  double sidebarOpacity() const;
  desktop::AppKeyboard *keyboard() const { return _keyboard; }
  PermissionPrePrompt *prePrompt() const { return _prePrompt; }

 protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  // The tests' way to the page's own moves (defined with the tests).
  friend class HomePageProbe;
  struct Bar;

  void select(int page, bool history = true);
  void go(int page);
  void goBack();
  void goForward();
  void openSettings(bool wide);
  void openRequests();
  desktop::AppCommands commands(bool worldOn, bool wide);
  void fromNotification();
  void fromWidget();
  void decide();
  void buildShell();
  void dropShell();
  void refresh();
  void placeSlots(bool wide, bool worldOn);
  void setSlot(int page, QWidget *view, bool built);
  void layOut(bool wide);
  void followBar(bool worldOn);
  void afterFrame(int *pending, std::function<void()> action);
  void onGroupsFlag(bool on);

  state::Container &_container;
  std::shared_ptr<AppServices> _services;
  int _page = 0;
  int _previousPage = 0;
  std::set<int> _visitedPages;
  std::vector<int> _backHistory;
  std::vector<int> _forwardHistory;
  bool _worldBuilt = false;
  bool _moreBuilt = false;
  bool _sidebarCollapsed = false;
  WorldBack _worldBack;
  std::vector<int> _barPages;
  std::array<bool, 9> _built{};

  QVBoxLayout *_layout;
  QPointer<QWidget> _onboarding;
  QPointer<QWidget> _shell;
  PermissionPrePrompt *_prePrompt = nullptr;
  TipHost *_tips = nullptr;
  desktop::AppKeyboard *_keyboard = nullptr;
  desktop::DesktopSidebar *_sidebar = nullptr;
  QGraphicsOpacityEffect *_sidebarFade = nullptr;
  QWidget *_divider = nullptr;
  QVBoxLayout *_column = nullptr;
  QWidget *_banners = nullptr;
  QStackedWidget *_stack = nullptr;
  QWidget *_bar = nullptr;
  std::unique_ptr<Bar> _barItems;
  bool _wide = false;
  bool _refreshing = false;
  int _fallBackPending = 0;
  int _framePending = 0;
  std::pair<int, bool> _logged{-1, false};

  state::Subscription _openWorld;
  state::Subscription _focusRequest;
  state::Subscription _groupsWatch;
  state::Listening _groupTapsWatch;  // a group notice clicked while the app runs
};

}  // namespace brimgorn
