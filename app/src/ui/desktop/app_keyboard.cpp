/*
 * Builds the menu bar from constant tables and turns a triggered item into a call on the home
 * page's commands, the focused text field or the window. The constructor walks the tables once and
 * gives each item a closure; closures for commands look them up in _commands at trigger time, so
 * setCommands needs no rewiring. Guarded items pass through once on their way to the command. Both
 * setCommands and followLock end in refresh, which recomputes enabled states and the view items
 * from _commands and _locked. The shortcuts sheet reads the same tables, so its menu part follows
 * the bindings.
 */
#include "app/src/ui/desktop/app_keyboard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <span>

#include "app/l10n/texts/desktop.h"
#include "app/src/core/host_channel.h"
#include "app/src/services/quick_add_anywhere_channel.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/window_frame.h"

namespace brimgorn::desktop {
namespace {

using l10n::DesktopTexts;

// The size of this array is also the limit on views: refresh cuts the view count to it, so a fifth
// view would get neither an item nor a key. Index 0 is Ctrl+1.
constexpr Qt::Key kDigits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};

// Sends a text-editing intent to the widget holding the keyboard focus; nothing when no text
// field has it.
enum class EditIntent { undo, redo, cut, copy, paste, selectAll };

// A template because the three Qt text widgets have slots of the same names but no common base
// that declares them. The result says whether the widget was of this type, not whether the text
// changed, so edit stops at the first match.
template <class Field>
bool editField(Field *field, EditIntent intent) {
  if (field == nullptr) return false;
  switch (intent) {
    case EditIntent::undo:
      field->undo();
      break;
    case EditIntent::redo:
      field->redo();
      break;
    case EditIntent::cut:
      field->cut();
      break;
    case EditIntent::copy:
      field->copy();
      break;
    case EditIntent::paste:
      field->paste();
      break;
    case EditIntent::selectAll:
      field->selectAll();
      break;
  }
  return true;
}

// The focus is read when the item runs. Each qobject_cast gives null for a widget of another
// class, which editField reports as false, and the next class is tried.
void edit(EditIntent intent) {
  QWidget *focused = QApplication::focusWidget();
  if (focused == nullptr) return;
  if (editField(qobject_cast<QLineEdit *>(focused), intent)) return;
  if (editField(qobject_cast<QTextEdit *>(focused), intent)) return;
  editField(qobject_cast<QPlainTextEdit *>(focused), intent);
}

// Into a state of the window, or back to normal from it.
void toggle(QWidget *window, bool (QWidget::*in)() const, void (QWidget::*enter)()) {
  // The window is asked for its state on each trigger instead of a flag being kept, so changes
  // made through the desktop's own controls are taken into account.
  if ((window->*in)()) {
    window->showNormal();
  } else {
    (window->*enter)();
  }
}

// The menu bar as data. An app item runs a command of the home page (under its guard key when
// guarded) or an action of its own, and is disabled while the app is locked or its command is
// missing; a system item is as the desktop makes it, also while locked. The view items are the
// commands' views, one per view, between the two separators of the View menu.
enum class MenuKind { guarded, item, system, views, separator };
enum class OwnAction {
  none,
  quit,
  closeWindow,
  undo,
  redo,
  cut,
  copy,
  paste,
  selectAll,
  fullScreen,
  minimize,
  zoom,
  shortcuts
};

// With command false the key is bound bare and shift is ignored, as for F11. With the key left
// unknown the sequence is empty, so the item gets no shortcut and no line in the sheet.
struct MenuKeys {
  Qt::Key key = Qt::Key_unknown;
  bool shift = false;
  bool command = true;
  QKeySequence sequence() const {
    if (key == Qt::Key_unknown) return {};
    return command ? keyboard::command(key, shift) : QKeySequence(key);
  }
};

// Texts and commands are held as pointers to members, which lets the tables be constexpr while the
// value is looked up later in the current language and the current commands. Separator and views
// rows leave text null, so check the kind before reading it.
struct MenuRow {
  MenuKind kind;
  const char *key = nullptr;
  const QString DesktopTexts::*text = nullptr;
  MenuKeys keys{};
  Action AppCommands::*command = nullptr;
  const char *guard = nullptr;
  OwnAction own = OwnAction::none;
};

constexpr MenuRow guardedItem(const char *key, const QString DesktopTexts::*text, MenuKeys keys,
                              Action AppCommands::*command, const char *guard) {
  return {MenuKind::guarded, key, text, keys, command, guard};
}
// No keys and no guard: the command runs on every trigger, however close together.
constexpr MenuRow commandItem(const char *key, const QString DesktopTexts::*text, Action AppCommands::*run) {
  return {MenuKind::item, key, text, {}, run};
}
constexpr MenuRow ownItem(const char *key, const QString DesktopTexts::*text, MenuKeys keys, OwnAction what) {
  return {MenuKind::item, key, text, keys, nullptr, nullptr, what};
}
constexpr MenuRow systemItem(const char *key, const QString DesktopTexts::*text, MenuKeys keys, OwnAction what) {
  return {MenuKind::system, key, text, keys, nullptr, nullptr, what};
}
constexpr MenuRow kSeparator{MenuKind::separator};
constexpr MenuRow kViews{MenuKind::views};

using KT = DesktopTexts;
using KC = AppCommands;
constexpr MenuRow kAppRows[] = {
    guardedItem("menu-settings", &KT::settingsItem, {Qt::Key_Comma}, &KC::settings, "settings"),
    kSeparator,
    systemItem("menu-quit", &KT::quit, {Qt::Key_Q}, OwnAction::quit),
};
constexpr MenuRow kFileRows[] = {
    guardedItem("menu-new-task", &KT::newTask, {Qt::Key_N}, &KC::newTask, "newTask"),
    guardedItem("menu-new-list", &KT::newListItem, {Qt::Key_N, true}, &KC::newList, "newList"),
    ownItem("menu-close-window", &KT::closeWindow, {Qt::Key_W}, OwnAction::closeWindow),
};
constexpr MenuRow kEditRows[] = {
    ownItem("menu-undo", &KT::undo, {Qt::Key_Z}, OwnAction::undo),
    ownItem("menu-redo", &KT::redo, {Qt::Key_Z, true}, OwnAction::redo),
    ownItem("menu-cut", &KT::cut, {Qt::Key_X}, OwnAction::cut),
    ownItem("menu-copy", &KT::copy, {Qt::Key_C}, OwnAction::copy),
    ownItem("menu-paste", &KT::paste, {Qt::Key_V}, OwnAction::paste),
    ownItem("menu-select-all", &KT::selectAll, {Qt::Key_A}, OwnAction::selectAll),
    guardedItem("menu-find", &KT::findItem, {Qt::Key_F}, &KC::find, "find"),
};
// The order matters here: the constructor takes the separator that follows kViews as the place
// before which view items are inserted.
constexpr MenuRow kViewRows[] = {
    guardedItem("menu-back", &KT::back, {Qt::Key_BracketLeft}, &KC::goBack, "goBack"),
    guardedItem("menu-forward", &KT::forward, {Qt::Key_BracketRight}, &KC::goForward, "goForward"),
    kSeparator,
    kViews,
    kSeparator,
    systemItem("menu-full-screen", &KT::fullScreen, {Qt::Key_F11, false, false}, OwnAction::fullScreen),
};
constexpr MenuRow kTaskRows[] = {
    commandItem("menu-mark-done", &KT::markDone, &KC::toggleDone),
    guardedItem("menu-focus", &KT::menuFocus, {Qt::Key_L}, &KC::focusTask, "focusTask"),
    commandItem("menu-delete-task", &KT::deleteTaskItem, &KC::deleteTask),
};
constexpr MenuRow kWindowRows[] = {
    systemItem("menu-minimize", &KT::minimize, {}, OwnAction::minimize),
    systemItem("menu-zoom", &KT::zoom, {}, OwnAction::zoom),
};
constexpr MenuRow kHelpRows[] = {
    ownItem("menu-shortcuts", &KT::shortcuts, {}, OwnAction::shortcuts),
};

// The rows span points at the static arrays above, so pointers to tables and rows stay valid for
// the life of the program.
struct MenuTable {
  const char *key;
  const QString DesktopTexts::*title;
  std::span<const MenuRow> rows;
};
constexpr MenuTable kMenus[] = {
    {"menu-app", &KT::appMenu, kAppRows},    {"menu-file", &KT::fileMenu, kFileRows},
    {"menu-edit", &KT::editMenu, kEditRows}, {"menu-view", &KT::viewMenu, kViewRows},
    {"menu-task", &KT::taskMenu, kTaskRows}, {"menu-window", &KT::windowMenu, kWindowRows},
    {"menu-help", &KT::helpMenu, kHelpRows},
};

}  // namespace

namespace keyboard {

QKeySequence command(Qt::Key key, bool shift) {
  return QKeySequence(QKeyCombination(shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier, key));
}

}  // namespace keyboard

// The menus and items, made once.
struct AppKeyboard::Parts {
  // Each menu or item is paired with its table entry, from which retranslate and refresh read its
  // text and kind.
  std::vector<std::pair<QMenu *, const MenuTable *>> menus;
  // Holds neither separators nor view items, so every row here has a text.
  std::vector<std::pair<QAction *, const MenuRow *>> items;
  QMenu *viewMenu = nullptr;
  // The separator that closes the group of views; new view items go in just before it.
  QAction *viewsEnd = nullptr;
  // Position n holds the item named menu-view-n, bound to Ctrl and digit n+1.
  std::vector<QAction *> views;
};

AppKeyboard::AppKeyboard(AppCommands commands, QWidget *child, QWidget *parent)
    : QWidget(parent),
      _commands(std::move(commands)),
      _child(child),
      _menuBar(new QMenuBar(this)),
      _clock([] { return std::chrono::steady_clock::now(); }),
      _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("app-keyboard"));
  _menuBar->setObjectName(QStringLiteral("menu-bar"));
  // Keeps the bar inside this layer even where the desktop could show it as a global menu.
  _menuBar->setNativeMenuBar(false);
  // Accepts the focus by Tab and by click, so the layer can hold it when no field does.
  setFocusPolicy(Qt::StrongFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(_menuBar);
  layout->addWidget(child);

  // Makes the closure for one row. A command takes precedence, and own is read only for rows
  // without one. The closures capture this and values copied from the row, not the row itself.
  auto run = [this](const MenuRow &row) -> std::function<void()> {
    if (row.command != nullptr) {
      // The command as it is when the item runs, not when it was made.
      if (row.kind == MenuKind::guarded) {
        const QString guard = QString::fromLatin1(row.guard);
        return [this, guard, command = row.command] { once(guard, _commands.*command); };
      }
      return [this, command = row.command] {
        // The command may have been taken away by setCommands since the item was made, and calling
        // an empty std::function would throw.
        if (const Action &action = _commands.*command) action();
      };
    }
    switch (row.own) {
      case OwnAction::quit:
        return [] { QCoreApplication::quit(); };
      case OwnAction::closeWindow:
        // The request goes to the host over its channel instead of closing the Qt window directly.
        return [this] { window_frame::closeWindow(hostMessengerOf(this)); };
      case OwnAction::undo:
        return [] { edit(EditIntent::undo); };
      case OwnAction::redo:
        return [] { edit(EditIntent::redo); };
      case OwnAction::cut:
        return [] { edit(EditIntent::cut); };
      case OwnAction::copy:
        return [] { edit(EditIntent::copy); };
      case OwnAction::paste:
        return [] { edit(EditIntent::paste); };
      case OwnAction::selectAll:
        return [] { edit(EditIntent::selectAll); };
      case OwnAction::fullScreen:
        return [this] { toggle(window(), &QWidget::isFullScreen, &QWidget::showFullScreen); };
      case OwnAction::minimize:
        return [this] { window()->showMinimized(); };
      case OwnAction::zoom:
        return [this] { toggle(window(), &QWidget::isMaximized, &QWidget::showMaximized); };
      case OwnAction::shortcuts:
        return [this] { showShortcuts(); };
      case OwnAction::none:
        break;
    }
    // Reached only by a row with neither a command nor an own action. Such a row must not be added
    // as an item, since calling the empty function on trigger would throw.
    return {};
  };
  for (const MenuTable &m : kMenus) {
    auto *menu = new QMenu(_menuBar);
    menu->setObjectName(QString::fromLatin1(m.key));
    _menuBar->addMenu(menu);
    _parts->menus.emplace_back(menu, &m);
    for (const MenuRow &row : m.rows) {
      if (row.kind == MenuKind::separator) {
        QAction *line = menu->addSeparator();
        // The View menu's first separator comes before the kViews row, when viewMenu is still
        // null, and is passed over. The one after it finds the marker in views and becomes
        // viewsEnd. A further separator in that menu would replace it and move the insertion
        // point.
        if (_parts->viewMenu == menu && !_parts->views.empty()) _parts->viewsEnd = line;
        continue;
      }
      if (row.kind == MenuKind::views) {
        _parts->viewMenu = menu;
        _parts->views.push_back(nullptr);  // marks that the views come next
        continue;
      }
      // The text stays empty until retranslate fills it from the row.
      QAction *added = menu->addAction(QString());
      added->setObjectName(QString::fromLatin1(row.key));
      added->setShortcut(row.keys.sequence());
      if (row.kind != MenuKind::system) added->setShortcutContext(Qt::WindowShortcut);
      connect(added, &QAction::triggered, this, [action = run(row)] { action(); });
      // Also bound in the window, whether or not the menu bar shows.
      if (!added->shortcut().isEmpty()) addAction(added);
      _parts->items.emplace_back(added, &row);
    }
  }
  // Drops the null marker before refresh counts the views. Left in, three views would yield only
  // two new actions, and setText would be called on the null one.
  _parts->views.clear();
  state::followLook(this, [this] { retranslate(); });
  refresh();
}

AppKeyboard::~AppKeyboard() = default;

// The items keep their closures, which read _commands through member pointers; only the enabled
// states and the views have to be brought up to date.
void AppKeyboard::setCommands(AppCommands commands) {
  _commands = std::move(commands);
  refresh();
}

void AppKeyboard::once(const QString &key, const Action &action) {
  const auto now = _clock();
  auto last = _lastRun.find(key);
  if (last != _lastRun.end()) {
    // Integer division drops the part of a millisecond: 299,999 µs becomes 299 and is refused,
    // 300,000 µs becomes 300 and runs. A refused call returns before the time is stored, so
    // holding a key down does not extend the wait.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last->second).count() / 1000;
    if (elapsed < kRepeat.count()) return;
  }
  // Stored before the action runs, so the wait counts from its start and a repeat arriving while
  // it is still running is also refused.
  _lastRun[key] = now;
  if (action) action();
}

bool AppKeyboard::event(QEvent *event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    followLock();
    // Only when nothing has the focus, so showing the layer does not take it from a field already
    // in use.
    if (event->type() == QEvent::Show && QApplication::focusWidget() == nullptr) setFocus();
  }
  return QWidget::event(event);
}

// Watches the nearest lock; a change from locked to unlocked takes the focus back after the
// event, while this layer still exists.
void AppKeyboard::followLock() {
  // Called on each pass because a move in the tree can change which lock is the nearest.
  _lockWatch.follow(this, [this](bool) { followLock(); });
  const bool locked = AppLocked::of(this);
  // Show events come repeatedly; without a change of state there is nothing to refresh and no
  // focus to take.
  if (locked == _locked) return;
  // Must be worked out before _locked is overwritten on the next line.
  const bool unlocked = _locked && !locked;
  _locked = locked;
  refresh();
  // Unlike on Show, the focus is taken even if another widget holds it.
  if (unlocked) QTimer::singleShot(0, this, [this] { setFocus(); });
}

QString AppKeyboard::shortcutText(const QKeySequence &keys) { return keys.toString(QKeySequence::NativeText); }

// View items are left out: their labels come with the commands and are set in refresh, so a
// language change alone does not alter them.
void AppKeyboard::retranslate() {
  const DesktopTexts &t = DesktopTexts::of(this);
  for (auto &[menu, m] : _parts->menus) menu->setTitle(t.*(m->title));
  for (auto &[action, row] : _parts->items) action->setText(t.*(row->text));
}

// The items' states from the commands and the lock; the view items, one per view.
void AppKeyboard::refresh() {
  for (auto &[action, row] : _parts->items) {
    if (row->kind == MenuKind::system) continue;
    // A row without a command has an action of its own and depends on the lock alone. A row with
    // one also needs that command to be non-empty.
    action->setEnabled(!_locked && (row->command == nullptr || static_cast<bool>(_commands.*(row->command))));
  }
  std::vector<QAction *> &views = _parts->views;
  const std::size_t count = std::min(_commands.views.size(), std::size(kDigits));
  // Items go from the end because name, key and guard follow the position; the remaining ones keep
  // theirs.
  while (views.size() > count) {
    QAction *gone = views.back();
    views.pop_back();
    // The action was added to both this layer and the menu, so it is taken out of both; otherwise
    // its key would stay bound until the deletion.
    removeAction(gone);
    _parts->viewMenu->removeAction(gone);
    // The object lives on until the event loop deletes it. Without its name it cannot be found in
    // place of a new item made for the same position.
    gone->setObjectName(QString());
    // Deferred because refresh may be running inside this very action's triggered signal, when a
    // view's command calls setCommands.
    gone->deleteLater();
  }
  while (views.size() < count) {
    const std::size_t n = views.size();
    auto *added = new QAction(_parts->viewMenu);
    added->setObjectName(QStringLiteral("menu-view-%1").arg(n));
    added->setShortcut(keyboard::command(kDigits[n]));
    added->setShortcutContext(Qt::WindowShortcut);
    // Captures the position, not the command, and checks it on trigger, since setCommands can
    // replace the list. The conditional yields a copy of the action, which therefore outlives a
    // change of _commands made while it runs.
    connect(added, &QAction::triggered, this, [this, n] {
      once(QStringLiteral("tab:%1").arg(n), n < _commands.views.size() ? _commands.views[n].action : Action());
    });
    _parts->viewMenu->insertAction(_parts->viewsEnd, added);
    addAction(added);
    views.push_back(added);
  }
  // Kept items are rewritten too. When World is put in third place before More, item 2 changes its
  // label from More to World and the new item 3 becomes More.
  for (std::size_t n = 0; n < count; ++n) {
    views[n]->setText(_commands.views[n].label);
    views[n]->setEnabled(!_locked);
  }
}

// The keys as bound: every menu item with keys, in the menus' order (the views by their number
// and name), then the task rows' own keys and the desktop-wide quick add.
QStringList AppKeyboard::shortcutLines() const {
  const DesktopTexts &t = DesktopTexts::of(this);
  const QString dash = QStringLiteral(" — ");
  QStringList lines;
  for (const MenuTable &m : kMenus) {
    for (const MenuRow &row : m.rows) {
      if (row.kind == MenuKind::views) {
        // Read from the live actions, so the sheet lists as many views as are bound, at their
        // place in the View menu.
        for (const QAction *view : _parts->views) lines << shortcutText(view->shortcut()) + dash + view->text();
        continue;
      }
      // Items without keys, such as Minimize, give an empty sequence and are left out.
      const QKeySequence keys = row.keys.sequence();
      if (row.kind != MenuKind::separator && !keys.isEmpty()) lines << shortcutText(keys) + dash + t.*(row.text);
    }
  }
  // An empty line sets the next group apart; its heading has no dash.
  lines << QString() << t.onTaskRow;
  // The task row keys are spelt out here and not taken from kMenus, so a change to those bindings
  // has to be repeated in these lines.
  lines << shortcutText(QKeySequence(Qt::Key_Space)) + dash + t.markDoneOrUndone;
  lines << shortcutText(QKeySequence(Qt::Key_Return)) + dash + t.openTask;
  lines << shortcutText(keyboard::command(Qt::Key_Backspace)) + dash + t.deleteTask;
  lines << shortcutText(QKeySequence(Qt::Key_Up)) + QStringLiteral(", ") + shortcutText(QKeySequence(Qt::Key_Down)) +
               dash + t.moveBetweenTasks;
  lines << QString() << t.anywhere;
  lines << QuickAddShortcut::load().keysText() + dash + t.quickAddAnywhere;
  return lines;
}

// The sheet is filled once from the current texts and bindings; a change of language or commands
// while it is open does not reach it.
void AppKeyboard::showShortcuts() {
  const DesktopTexts &t = DesktopTexts::of(this);
  const QStringList lines = shortcutLines();

  auto *dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("shortcuts-sheet"));
  // No member keeps the dialog: closing it frees it, and each opening builds a new one.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t.shortcuts);
  // A dialog is a window of its own, and Qt does not pass a parent's locale on to windows.
  dialog->setLocale(locale());
  auto *layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto *title = new QLabel(dialog->windowTitle());
  title->setObjectName(QStringLiteral("shortcuts-title"));
  QFont bold = title->font();
  // The theme sizes its fonts in pixels; a point size is then -1.
  if (bold.pixelSize() > 0) {
    // For example 13 px times 1.3 is 16.9, rounded to 17.
    bold.setPixelSize(qRound(bold.pixelSize() * 1.3));
  } else {
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
  }
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  layout->addWidget(title);
  auto *text = new QLabel(lines.join(QLatin1Char('\n')));
  text->setObjectName(QStringLiteral("shortcuts-text"));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(text);
  scroll->setWidgetResizable(true);
  // On the dialog's own card colour, from the top.
  text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // Has to come after setWidget, which switches the label's background filling on.
  text->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  auto *ok = new QPushButton(t.gotIt);
  ok->setObjectName(QStringLiteral("shortcuts-ok"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  dialog->resize(440, 560);
  // Window-modal and returns at once, without a nested event loop as exec would start.
  dialog->open();
}

}  // namespace brimgorn::desktop
