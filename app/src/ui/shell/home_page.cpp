/*
 * Shows either the first-run page or the app shell: a sidebar, banners, a stack of nine pages and
 * a bottom bar. decide() chooses between the two when the onboarding flag or the lists change. A
 * page choice goes through select() and go(), which record it, to refresh(), which fills the
 * stack, lays it out for a wide or narrow window and updates the bar and the keyboard commands.
 * Provider changes, a new look, showing and crossing the wide limit also lead to refresh(). Page
 * changes that refresh() itself finds necessary wait for the event loop through afterFrame().
 */
#include "app/src/ui/shell/home_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/places.h"
#include "app/l10n/texts/shell.h"
#include "app/src/core/app_lifecycle.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/local_data_choice.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/calendar/page/calendar_page.h"
#include "app/src/ui/desktop/desktop_sidebar.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/split_pages.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/onboarding/onboarding_page.h"
#include "app/src/ui/plan/day_plan_page.h"
#include "app/src/ui/settings/settings_page.h"
#include "app/src/ui/shell/account_banners.h"
#include "app/src/ui/shell/internal/bar_items.h"
#include "app/src/ui/shell/later_features.h"
#include "app/src/ui/shell/more_page.h"
#include "app/src/ui/shell/permission_pre_prompt.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/tasks/page/tasks_page.h"
#include "app/src/ui/tasks/views/quick_add_host.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/world/stats.h"

namespace brimgorn {
namespace {

// A page's number is also its index in the stack and in _built: 0 tasks, 1 calendar, 2 world, 3
// settings, 4 More, 5 day plan, 6 focus, 7 habits, 8 splits.
constexpr int kPages = 9;
constexpr int kSidebarWide = 264;
constexpr int kSidebarCollapsed = 64;

// The pages a narrow window offers: tasks, calendar, world and More.
bool narrowOffers(int page) { return page == 0 || page == 1 || page == 2 || page == 4; }

// Holds a page's place in the stack until the page is made, so that numbers and stack indexes stay
// equal.
QWidget *emptySlot(int page) {
  auto *empty = new QWidget;
  empty->setObjectName(QStringLiteral("home-slot-") + QString::number(page));
  return empty;
}

}  // namespace

// The bar's row and items.
struct HomePage::Bar {
  QHBoxLayout *row = nullptr;
  BarItem *tasks = nullptr;
  BarItem *calendar = nullptr;
  // Unlike the other items this one comes and goes with the world provider while the shell stands.
  QPointer<BarItem> world;
  BarItem *more = nullptr;
  // Set by buildShell() so that followBar() can make the world's item later with the same click
  // handling as the rest.
  std::function<BarItem *()> makeWorld;
};

// ---- bar icons ----

BadgeIcon::BadgeIcon(const QString &key, const QString &glyph, QWidget *parent) : QWidget(parent), _glyph(glyph) {
  setObjectName(key);
  // Clicks pass through the icon to the bar item that holds it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BadgeIcon::setBadge(bool badge) {
  if (badge == this->badge()) return;
  if (badge) {
    // A child to find; the dot itself is painted.
    _dot = new QWidget(this);
    _dot->setObjectName(QStringLiteral("icon-dot"));
    // The same rectangle as the ellipse in paintEvent(); change both together. In a 40 by 24 icon
    // it starts at the horizontal middle and ends at x 27.
    _dot->setGeometry(20, 1, 7, 7);
    _dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dot->show();
  } else {
    // deleteLater() leaves the child in place until the event loop runs, so its name is cleared to
    // keep a search from finding a dot that is already gone.
    _dot->setObjectName(QString());
    _dot->hide();
    _dot->deleteLater();
    _dot = nullptr;
  }
  update();
}

void BadgeIcon::setGlyph(const QString &glyph) {
  if (glyph == _glyph) return;
  _glyph = glyph;
  update();
}

void BadgeIcon::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont glyph = font();
  glyph.setPixelSize(18);
  p.setFont(glyph);
  // BarItem::setSelected() sets this role, so the glyph's colour follows the selection without the
  // icon knowing about it.
  p.setPen(palette().color(foregroundRole()));
  p.drawText(rect(), Qt::AlignCenter, _glyph);
  if (badge()) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::of(this).lantern.glow);
    p.drawEllipse(QRectF(20, 1, 7, 7));
  }
}

WorldIcon::WorldIcon(QWidget *parent) : BadgeIcon(QStringLiteral("world-icon"), QStringLiteral("♨"), parent) {
  state::followLook(this, [this] { retranslate(); });
}

// Zero or less means no badge and an empty accessible name. The bar item copies that name into its
// own, so its label has to be set again after this call.
void WorldIcon::setLight(int light) {
  _light = light;
  setBadge(light > 0);
  retranslate();
}

void WorldIcon::retranslate() { setAccessibleName(_light > 0 ? l10n::ShellTexts::of(this).lightReady : QString()); }

MoreIcon::MoreIcon(QWidget *parent) : BadgeIcon(QStringLiteral("more-icon"), QStringLiteral("•••"), parent) {}

BarItem::BarItem(const QString &key, BadgeIcon *icon, QWidget *parent) : QAbstractButton(parent), _icon(icon) {
  setObjectName(key);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // Tab can reach the item, but a mouse click does not take the focus away from the page.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(4, 8, 4, 6);
  column->setSpacing(2);
  icon->setParent(this);
  icon->setFixedSize(40, 24);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  _label = new QLabel;
  _label->setObjectName(QStringLiteral("bar-label"));
  _label->setAlignment(Qt::AlignCenter);
  _label->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(_label);
  setSelected(false);
  // The tap is the choice; the item's look follows the shown page, not its own toggling.
  connect(this, &QAbstractButton::clicked, this, [this] { setChecked(_selected); });
}

void BarItem::setSelected(bool selected) {
  _selected = selected;
  setChecked(selected);
  const QPalette::ColorRole role = selected ? QPalette::WindowText : QPalette::PlaceholderText;
  _icon->setForegroundRole(role);
  // Size and weight alone: the family stays the one inherited.
  QFont small;
  small.setPixelSize(12);
  small.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  _label->setFont(small);
  _label->setForegroundRole(role);
  name();
  update();
}

void BarItem::setLabel(const QString &label) {
  // The button's own text is not painted, as paintEvent() is replaced; it is kept for name() to
  // read.
  setText(label);
  _label->setText(label);
  name();
}

// Joins the label and what the icon has to say, as "label, icon text", so a screen reader speaks
// the badge too. With nothing from the icon the label stands alone, without the comma.
void BarItem::name() {
  const QString label = text();
  const QString more = _icon->accessibleName();
  setAccessibleName(more.isEmpty() ? label : label + QStringLiteral(", ") + more);
}

void BarItem::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_selected) {
    QColor pill = theme::of(this).lantern.glow;
    pill.setAlphaF(0.28F);
    // The pill is centred on the icon: in an item 100 wide it spans x 22 to 78. From y 6 to 34 it
    // reaches 2 pixels past the icon's 8 to 32, and the radius of 14, half its height, makes the
    // ends round.
    const QRectF box(width() / 2.0 - 28, 6, 56, 28);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    p.fillPath(shape, pill);
  }
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
  }
}

// ---- the home page ----

HomePage::HomePage(state::Container &container, QWidget *parent)
    : QWidget(parent), _container(container), _services(container.read(appServicesProvider)) {
  setObjectName(QStringLiteral("home"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);

  state::follow(this, container, [this](state::Ref ref) {
    // decide() only reads these two providers; watching them here is what makes it run again when
    // they change.
    ref.watch(onboardedProvider);
    ref.watch(providers::listsProvider);
    decide();
  });
  // The shell, while it is built, follows these and the language.
  state::follow(
      this, container,
      [this](state::Ref ref) {
        // refresh() and the functions it calls read these without watching, so a provider newly
        // read there needs its own line here.
        ref.watch(vevaraOnProvider);
        ref.watch(lightProvider);
        ref.watch(groups::waitingRequestsProvider);
        ref.watch(focus::focusRunningProvider);
        refresh();
      },
      [this] { refresh(); });

  // Launches from a tapped notification or the widget are checked after the first frame and on
  // every return to the foreground.
  QPointer<HomePage> self(this);
  QTimer::singleShot(0, this, [this] {
    fromWidget();
    fromNotification();
  });
  connect(&AppLifecycle::shared(), &AppLifecycle::resumed, this, [this] {
    fromWidget();
    fromNotification();
    if (_container.read(groups::groupsOnProvider)) _services->groups.syncQuietly();
  });
  _groupsWatch = container.listen(groups::groupsOnProvider, [this](bool on) { onGroupsFlag(on); });
  // The push service holds this function apart from the page's lifetime, hence the guarded pointer
  // and the reset in the destructor.
  _services->push->onWake = [self] {
    if (self && self->_container.read(groups::groupsOnProvider)) self->_services->groups.syncQuietly();
  };
  _groupTapsWatch = _services->reminders->groupTaps.listen([this](const int &) { openRequests(); });
}

HomePage::~HomePage() {
  _services->push->onWake = {};
  _groupsWatch = {};
}

void HomePage::onGroupsFlag(bool on) {
  // The service gets the current language before it is switched on; refresh() passes it again
  // later, so a change of language reaches it too.
  _services->groups.texts(l10n::AppLocalizations::of(this).localeName());
  _services->groups.setEnabled(on);
}

// Onboarding instead of everything else only when the flag is known to be false, the lists are
// loaded and empty, and this build has a first-run page.
void HomePage::decide() {
  const std::optional<bool> onboarded = _container.read(onboardedProvider);
  const state::AsyncValue<QList<bridge::ListDto>> lists = _container.read(providers::listsProvider);
  // A reload that still carries an old value counts as not loaded, so an empty list from before
  // cannot bring up onboarding.
  const bool listsEmpty = lists.hasValue() && !lists.isLoading() && !lists.hasError() && lists.value().isEmpty();
  const std::function<QWidget *()> firstRun = _container.read(desktop::pageMakersProvider).firstRun;
  // An unread flag is an empty optional, which does not equal false, so onboarding waits until the
  // flag is known.
  const bool onboard = onboarded == false && listsEmpty && firstRun != nullptr;
  if (onboard) {
    // Later changes leave the page that is already up alone, so the user keeps their place in it.
    if (_onboarding) return;
    dropShell();
    _onboarding = firstRun();
    _layout->addWidget(_onboarding);
    // A widget added to a parent already on screen is not shown at once by the layout, so it is
    // shown here before it takes the focus.
    if (isVisible()) _onboarding->show();
    _onboarding->setFocus();
    qInfo("brimgorn: the first-run page shows");
    return;
  }
  // A standing shell is kept when the lists or the flag change; only onboarding takes it down.
  if (_shell) return;
  if (_onboarding) {
    _layout->removeWidget(_onboarding);
    _onboarding->hide();
    // The change may have been started by a button on this very page, so it is deleted once its
    // handlers have returned.
    _onboarding->deleteLater();
  }
  buildShell();
}

void HomePage::dropShell() {
  if (!_shell) return;
  // The listeners go first, since they call select(), which must not work on a shell that is being
  // taken down.
  _openWorld = {};
  _focusRequest = {};
  _layout->removeWidget(_shell);
  _shell->hide();
  _shell->deleteLater();
  _prePrompt = nullptr;
  _tips = nullptr;
  _keyboard = nullptr;
  _sidebar = nullptr;
  _sidebarFade = nullptr;
  // A null stack is how refresh(), slot() and resizeEvent() know that there is no shell.
  _stack = nullptr;
  _bar = nullptr;
  _barItems.reset();
  // The next shell starts with placeholders again, so no slot may still count as built.
  _built = {};
}

void HomePage::buildShell() {
  _wide = desktop::wide::isWide(this);
  auto *scaffold = new QWidget;
  scaffold->setObjectName(QStringLiteral("home-shell"));
  auto *row = new QHBoxLayout(scaffold);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  _sidebar = new desktop::DesktopSidebar(
      _container, place::of(_page),
      [this](Place chosen) { select(chosen == Place::settings ? 3 : place::page(chosen)); }, _sidebarCollapsed,
      [this](bool collapsed) {
        // The sidebar only reports the wish. The state is kept here and handed back by layOut(),
        // so it outlasts the sidebar itself.
        _sidebarCollapsed = collapsed;
        refresh();
      });
  _sidebarFade = new QGraphicsOpacityEffect(_sidebar);
  _sidebarFade->setOpacity(1.0);
  _sidebar->setGraphicsEffect(_sidebarFade);
  row->addWidget(_sidebar);
  _divider = new window_frame::Divider;
  _divider->setObjectName(QStringLiteral("home-sidebar-divider"));
  _divider->setFixedWidth(1);
  row->addWidget(_divider);

  auto *content = new QWidget;
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  _banners = new QWidget;
  _banners->setObjectName(QStringLiteral("home-banners"));
  auto *banners = new QVBoxLayout(_banners);
  banners->setContentsMargins(0, 0, 0, 0);
  banners->setSpacing(0);
  banners->addWidget(keysRotatedBanner());
  banners->addWidget(new PassphraseChangedBanner(_container));
  banners->addWidget(deletionScheduledBanner());
  banners->addWidget(vaultWasResetBanner());
  _stack = new QStackedWidget;
  _stack->setObjectName(QStringLiteral("home-stack"));
  // All the slots are filled from the start, so a page can later be put in at its own number in
  // any order.
  for (int n = 0; n < kPages; ++n) _stack->addWidget(emptySlot(n));
  _bar = new QWidget;
  _bar->setObjectName(QStringLiteral("home-bar"));
  _bar->setAutoFillBackground(true);
  _barItems = std::make_unique<Bar>();
  _barItems->row = new QHBoxLayout(_bar);
  _barItems->row->setContentsMargins(8, 0, 8, 0);
  _barItems->row->setSpacing(4);
  auto barItem = [this](const char *key, BadgeIcon *icon, int page) {
    auto *item = new BarItem(QString::fromLatin1(key), icon, _bar);
    connect(item, &QAbstractButton::clicked, this, [this, page] { select(page); });
    return item;
  };
  _barItems->tasks = barItem("bar-tasks", new BadgeIcon(QStringLiteral("tasks-icon"), QStringLiteral("✓")), 0);
  auto *calendarIcon = new BadgeIcon(QString::fromLatin1(TipTargets::calendarTab), QStringLiteral("▦"));
  calendarIcon->setProperty(TipTargets::kProperty, QString::fromLatin1(TipTargets::calendarTab));
  _barItems->calendar = barItem("bar-calendar", calendarIcon, 1);
  _barItems->more = barItem("bar-more", new MoreIcon, 4);
  // The helper is copied, and it holds nothing but this, so it can still be called after
  // buildShell() has returned.
  _barItems->makeWorld = [barItem] { return barItem("bar-world", new WorldIcon, 2); };
  _barItems->row->addWidget(_barItems->tasks, 1);
  _barItems->row->addWidget(_barItems->calendar, 1);
  _barItems->row->addWidget(_barItems->more, 1);
  _column->addWidget(_banners);
  _column->addWidget(_stack, 1);
  _column->addWidget(_bar);
  row->addWidget(content, 1);

  // The commands are empty for now and refresh() fills them in. The hosts are nested around the
  // scaffold: the keyboard innermost, then the local data choice, quick add and the tips, with the
  // permission prompt outermost as the shell.
  _keyboard = new desktop::AppKeyboard(desktop::AppCommands{}, scaffold);
  _tips = new TipHost(new QuickAddHost(_container.read(hostMessengerProvider), new LocalDataChoiceHost(_keyboard)));
  Reminders &reminders = *_services->reminders;
  // The callbacks refer to the service's own Reminders object, which therefore has to outlive the
  // prompt.
  _prePrompt = new PermissionPrePrompt(
      reminders.permissionPrompt, [&reminders] { return reminders.requestPermission(); },
      [&reminders] { return reminders.postponePermission(); }, _tips);
  _shell = _prePrompt;
  _layout->addWidget(_shell);

  // The stack, bar, sidebar and keyboard must all exist by now, because refresh() uses them
  // without further checks once _stack is set.
  refresh();
  _openWorld = _container.listen(world::openWorldProvider, [this](int) {
    if (_container.read(vevaraOnProvider)) select(2);
  });
  _focusRequest = _container.listen(focus::focusRequestProvider, [this](const std::optional<QString> &task) {
    // A focus request changes the page only in a wide window, and not when the focus page is
    // already shown.
    if (task && desktop::wide::isWide(this) && _page != 6) select(6);
  });
  if (isVisible()) _shell->show();
}

// Returns null when there is no shell or the number is outside 0 to 8; otherwise the page or its
// placeholder.
QWidget *HomePage::slot(int page) const {
  if (_stack == nullptr || page < 0 || page >= kPages) return nullptr;
  return _stack->widget(page);
}

bool HomePage::slotBuilt(int page) const { return page >= 0 && page < kPages && _built[page]; }

double HomePage::sidebarOpacity() const { return _sidebarFade ? _sidebarFade->opacity() : 1.0; }

// Runs the action from the event loop, at most one at a time for each counter. A request made
// while one is waiting is dropped, so actions must read the state when they run, not carry it
// along. The counter has to be a member of this page: it is touched only after the page is known
// to be alive.
void HomePage::afterFrame(int *pending, std::function<void()> action) {
  if (*pending > 0) return;
  ++*pending;
  QPointer<HomePage> self(this);
  QTimer::singleShot(0, this, [self, pending, action = std::move(action)] {
    if (!self) return;
    // Counted down before the action, so that the action can itself ask for another.
    --*pending;
    action();
  });
}

void HomePage::refresh() {
  // Without a shell there is nothing to update, and the flag stops a refresh set off by the
  // changes made below from starting inside this one.
  if (_stack == nullptr || _refreshing) return;
  _refreshing = true;
  const bool worldOn = _container.read(vevaraOnProvider);
  const bool wide = desktop::wide::isWide(this);
  _wide = wide;

  // Pages the window cannot show now give way to the one before, after this frame.
  if (!worldOn && _page == 2) {
    // The condition is tested again when the action runs, as the world may be back on or another
    // page chosen by then. The narrow fall-back can share the counter: page 2 is offered in narrow
    // windows, so the two never apply together.
    afterFrame(&_fallBackPending, [this] {
      if (!_container.read(vevaraOnProvider) && _page == 2) select(_previousPage);
    });
  }
  _services->groups.texts(l10n::AppLocalizations::of(this).localeName());
  // For example, narrowing on page 6 after page 1 goes back to 1, while after page 5, which is not
  // offered either, it goes to 0.
  if (!wide && !narrowOffers(_page)) {
    afterFrame(&_fallBackPending, [this] {
      if (desktop::wide::isWide(this) || narrowOffers(_page)) return;
      // A page before that the narrow window does not offer either would send it back and
      // forth: settle on the tasks page instead.
      select(narrowOffers(_previousPage) ? _previousPage : 0);
    });
  }

  placeSlots(wide, worldOn);
  layOut(wide);
  followBar(worldOn);
  if (_tips) _tips->setEnabled(_page == 0);
  // Logs a page and width pair once, and only while visible; repeated refreshes add no lines.
  if (isVisible() && _logged != std::make_pair(_page, wide)) {
    // What the window shows, for people reading the log (and the end-to-end test).
    _logged = {_page, wide};
    qInfo("brimgorn: the home page shows page %d (%s)", _page, wide ? "wide" : "narrow");
  }
  _keyboard->setCommands(commands(worldOn, wide));
  // A refresh may be running inside a provider's own change, so this write to a provider waits. It
  // uses the latest _wide and is skipped when the value already matches.
  afterFrame(&_framePending, [this] {
    auto frame = _container.notifier(focus::desktopFrameProvider);
    if (_container.read(focus::desktopFrameProvider) != _wide) frame->set(_wide);
  });
  _refreshing = false;
}

// Replaces the widget at one index and leaves the other pages at theirs. The stack does not delete
// what it removes, so the old widget is hidden and deleted here. The swap can move the stack's
// current index, which placeSlots() sets again at its end.
void HomePage::setSlot(int page, QWidget *view, bool built) {
  QWidget *old = _stack->widget(page);
  _stack->removeWidget(old);
  _stack->insertWidget(page, view);
  old->hide();
  old->deleteLater();
  _built[page] = built;
}

// Makes pages as late as it can: tasks, calendar and settings with the first refresh, the world
// and More once opened, and 5 to 8 after their first visit through select(). Built pages are kept,
// except the world's.
void HomePage::placeSlots(bool wide, bool worldOn) {
  auto place = [wide](QWidget *page) { return new desktop::DesktopPlace(wide, page); };
  if (!_built[0]) setSlot(0, new tasks::TasksPage, true);
  if (!_built[1]) setSlot(1, new calendar::CalendarPage, true);
  const bool world = _worldBuilt && worldOn;
  // Runs only when the slot has to change. Turning the world off puts a placeholder back; turning
  // it on again rebuilds the page without a new visit, since _worldBuilt stays set.
  if (world != _built[2]) setSlot(2, world ? later::worldPage() : emptySlot(2), world);
  if (!_built[3]) setSlot(3, new settings::SettingsPage, true);
  if (_moreBuilt && !_built[4]) setSlot(4, new MorePage(_container), true);
  for (int n = 5; n <= 8; ++n) {
    if (_built[n] || !_visitedPages.contains(n)) continue;
    switch (n) {
      case 5:
        setSlot(n, place(new plan::DayPlanPage), true);
        break;
      case 6:
        setSlot(n, later::focusPage(), true);
        break;
      case 7:
        setSlot(n, place(later::habitsPage()), true);
        break;
      default:
        setSlot(n, place(desktop::splitsPage(false)), true);
        break;
    }
  }
  // These pages are wrapped in a DesktopPlace that has to hear of a new width. A slot not yet
  // visited holds a plain placeholder, for which the cast gives null.
  for (int n : {5, 7, 8}) {
    if (auto *desk = qobject_cast<desktop::DesktopPlace *>(_stack->widget(n))) desk->setFlag(wide);
  }
  _stack->setCurrentIndex(_page);
}

void HomePage::layOut(bool wide) {
  const bool world = _page == 2;
  _sidebar->setVisible(wide);
  _divider->setVisible(wide);
  if (wide) {
    _sidebar->setPlace(place::of(_page));
    _sidebar->setCollapsed(_sidebarCollapsed);
    _sidebar->setFixedWidth(_sidebarCollapsed ? kSidebarCollapsed : kSidebarWide);
    const bool dim = _page == 6 && _container.read(focus::focusRunningProvider);
    _sidebarFade->setOpacity(dim ? 0.45 : 1.0);
  }
  // Wide: the banners above the page; narrow: under it, above the bar; none over the world.
  _column->removeWidget(_banners);
  // With the banners taken out, the column is the stack at 0 and the bar at 1. Inserting at 0 puts
  // them above the page, at 1 between the page and the bar.
  _column->insertWidget(wide ? 0 : 1, _banners);
  _banners->setVisible(wide || !world);
  _bar->setVisible(!wide && !world);
}

// The bar's items, made once; the world's while the world is on. The selected position is the
// shown page's, or the nearest one before it in the bar.
void HomePage::followBar(bool worldOn) {
  Bar &bar = *_barItems;
  // The bar's positions in page numbers: 0, 1, 2, 4 with the world on and 0, 1, 4 with it off.
  _barPages = {0, 1};
  if (worldOn) _barPages.push_back(2);
  _barPages.push_back(4);
  if (worldOn && !bar.world) {
    bar.world = bar.makeWorld();
    // Index 2 lies between the calendar and More, in line with _barPages.
    bar.row->insertWidget(2, bar.world, 1);
    bar.world->show();
  } else if (!worldOn && bar.world) {
    // Its own click may be running: it goes later, and nobody finds it meanwhile.
    bar.world->setObjectName(QString());
    bar.world->hide();
    bar.world->deleteLater();
    bar.world = nullptr;
  }
  int selected = 0;
  // With the world just turned off and page 2 still shown, the pages are 0, 1, 4: both 0 and 1 are
  // not above 2, so position 1, the calendar, is selected until the page falls back.
  for (std::size_t i = 0; i < _barPages.size(); ++i) {
    if (_barPages[i] <= _page) selected = static_cast<int>(i);
    if (_barPages[i] == _page) break;
  }
  if (!narrowOffers(_page)) selected = 0;
  const int on = _barPages[static_cast<std::size_t>(selected)];
  const l10n::PlaceTexts &t = l10n::PlaceTexts::of(this);
  bar.tasks->setLabel(t.tasks);
  bar.tasks->setSelected(on == 0);
  bar.tasks->icon()->setGlyph(on == 0 ? QStringLiteral("✔") : QStringLiteral("✓"));
  bar.calendar->setLabel(t.calendar);
  bar.calendar->setSelected(on == 1);
  if (bar.world) {
    // The light is set before the label, because setLabel() builds the accessible name from what
    // the icon says at that moment.
    static_cast<WorldIcon *>(bar.world->icon())->setLight(_container.read(lightProvider).value_or(0));
    bar.world->setLabel(t.world);
    bar.world->setSelected(on == 2);
  }
  static_cast<MoreIcon *>(bar.more->icon())->setWaiting(_container.read(groups::waitingRequestsProvider));
  bar.more->setLabel(t.more);
  bar.more->setSelected(on == 4);
}

void HomePage::select(int page, bool history) {
  // Counts as an opening only when coming from another page, not when the world is chosen again.
  if (page == 2 && _page != 2) (void)world::recordWorldOpen(_container);
  if (history && page != _page) {
    _backHistory.push_back(_page);
    // A new choice ends the forward path, as in a browser.
    _forwardHistory.clear();
  }
  // Noted before go(), whose refresh makes pages 5 to 8 only if they are in this set.
  _visitedPages.insert(page);
  go(page);
}

void HomePage::go(int page) {
  if ((page == 2) != (_page == 2)) _worldBack.shown = page == 2;
  _container.notifier(splits::splitsShownProvider)->set(page == 4);
  // The world is never stored as the previous page, so leaving it by Escape or when it is turned
  // off cannot lead back to it.
  if (_page != 2) _previousPage = _page;
  _page = page;
  // These flags must be set before refresh(), which makes the two pages from them.
  if (page == 2) _worldBuilt = true;
  if (page == 4) _moreBuilt = true;
  refresh();
}

// After visiting 0, 1 and 6 the back list is 0, 1. Going back puts 6 on the forward list, takes 1
// off the back list and shows it. Passing false keeps select() from recording the step and
// clearing the forward list.
void HomePage::goBack() {
  if (_backHistory.empty()) return;
  _forwardHistory.push_back(_page);
  const int page = _backHistory.back();
  _backHistory.pop_back();
  select(page, false);
}

void HomePage::goForward() {
  if (_forwardHistory.empty()) return;
  _backHistory.push_back(_page);
  const int page = _forwardHistory.back();
  _forwardHistory.pop_back();
  select(page, false);
}

void HomePage::openSettings(bool wide) {
  // Page 3 is not offered in a narrow window, where refresh() would leave it again, so settings
  // are opened another way there.
  if (wide) {
    select(3);
  } else {
    settings::openSettings(this);
  }
}

void HomePage::openRequests() { more_page::openSplits(this, true); }

desktop::AppCommands HomePage::commands(bool worldOn, bool wide) {
  desktop::AppCommands c;
  QPointer<HomePage> self(this);
  c.newTask = [this] {
    quick_add_sheet::showQuickAdd(
        this, {.listId = tasks_page::listForNewTask(_container.read(providers::selectedListProvider))});
  };
  c.newList = [this] {
    // Moves to the tasks page before asking, so the new list is selected where it can be seen.
    select(0);
    tasks_page::promptNewList(this, _container.notifier(providers::selectedListProvider));
  };
  c.find = [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(desktop::searchPage(this));
  };
  c.settings = [this, wide] { openSettings(wide); };
  const l10n::PlaceTexts &t = l10n::PlaceTexts::of(this);
  c.views.push_back({t.tasks, [this] { select(0); }});
  c.views.push_back({t.calendar, [this] { select(1); }});
  if (worldOn) c.views.push_back({t.world, [this] { select(2); }});
  c.views.push_back({t.more, [this] { select(4); }});

  // The calendar keeps a selection of its own; all other pages share that of the tasks page.
  const desktop::DetailSlot slot = _page == 1 ? desktop::DetailSlot::calendar : desktop::DetailSlot::tasks;
  const std::optional<QString> selected =
      wide ? _container.read(desktop::wide::selectedTaskProvider(slot)) : std::optional<QString>();
  // Without a selected task, which includes a narrow window, the three task commands stay unset.
  if (selected) {
    const QString id = *selected;
    // Only the id is known here, so the task is read first to toggle its current state. The answer
    // may come after the page is gone, hence the guarded pointer.
    c.toggleDone = [this, self, id] {
      _container.read(providers::apiProvider)
          ->getTask(id)
          .onSettled([self](const state::Future<bridge::TaskDto> &task) {
            // A failed read leaves the task as it is; the task may be gone.
            if (!self || !task.hasValue()) return;
            states::toggleTaskWithUndo(self, task.get());
          });
    };
    c.deleteTask = [this, id, slot] {
      states::deleteTaskWithUndo(this, id);
      // Clears the slot the command was built for, even if another page is shown by the time it
      // runs.
      _container.notifier(desktop::wide::selectedTaskProvider(slot))->set(std::nullopt);
    };
    c.focusTask = [this, id] { focus_page::focusOnTask(this, id); };
  }
  if (wide) {
    c.goBack = [this] { goBack(); };
    c.goForward = [this] { goForward(); };
  }
  return c;
}

void HomePage::fromNotification() {
  if (!_container.read(groups::groupsOnProvider)) return;
  QPointer<HomePage> self(this);
  // Both sources are asked and their answers awaited together, so the requests open once even if
  // both say yes.
  std::vector<state::Future<bool>> asks = {_services->reminders->launchedFromGroup(), _services->push->takeGroupTap()};
  state::whenAll(std::move(asks)).onSettled([self](const state::Future<std::vector<bool>> &answers) {
    if (!self || !answers.hasValue()) return;
    const std::vector<bool> &got = answers.get();
    if (std::any_of(got.begin(), got.end(), [](bool b) { return b; })) self->openRequests();
  });
}

// The widget's launch action is a one-shot value, taken once: an "add" opens quick add on the
// tasks page (dated today while Today is the selected list).
void HomePage::fromWidget() {
  QPointer<HomePage> self(this);
  _services->sync->session().homeWidget.takeLaunchAction().onSettled(
      [self](const state::Future<std::optional<QString>> &action) {
        if (!self || !action.hasValue() || action.get() != QStringLiteral("add")) return;
        // Calls go() rather than select(), so a launch from the widget leaves the back and forward
        // lists as they were. Page 0 needs no visit noted, as it is built with the first refresh.
        self->go(0);
        const std::optional<QString> list = self->_container.read(providers::selectedListProvider);
        std::optional<QString> day;
        // For other lists the day stays empty and the quick add gets no date.
        if (list == QStringLiteral("*today")) day = dates::today(&self->_container).toString(Qt::ISODate);
        quick_add_sheet::showQuickAdd(self, {.listId = tasks_page::listForNewTask(list), .date = day});
      });
}

void HomePage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  refresh();
}

void HomePage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Most resizes stay on one side of the wide limit and need no more than the layouts do; only
  // crossing it calls for a refresh.
  if (_stack != nullptr && desktop::wide::isWide(this) != _wide) refresh();
}

// Back on the world page goes to the world first, then to the page before it.
void HomePage::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && _page == 2) {
    if (!_worldBack.handle()) select(_previousPage);
    // The key is used up here whichever step was taken, so a parent widget does not act on it as
    // well.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brimgorn
