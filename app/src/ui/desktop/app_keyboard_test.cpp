// The menu bar and shortcuts with an injected monotonic clock: the 300 ms repeat guard per key,
// the lock, enabled items by the commands given, the views by number, the Edit items on the
// focused field, Ctrl+W through the host's channel, the shortcuts sheet and the open menus.
#include "app/src/ui/desktop/app_keyboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <map>

#include "app/src/core/host_channel.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/theme/lantern.h"
#include "host/local_channel_hub.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

using namespace std::chrono_literals;

// Mounts the layer around a line edit, with a clock the test moves by hand and commands that only
// count their runs. Time stands still unless a test adds to now, so presses in a row fall on the
// same instant for the repeat guard.
class AppKeyboardTest : public testing::ScreenTest {
 public:
  // Attached before mount builds anything, so the layer finds the container's overrides once it is
  // in the window.
  AppKeyboardTest() { container.attach(&window()); }

  // A name not yet counted starts at 0 in the map, so tests can also read the count of a command
  // that has not run.
  Action count(const char *name) {
    return [this, name] { ++runs[name]; };
  }
  // Everything present, the world off.
  AppCommands all() {
    AppCommands c;
    c.newTask = count("newTask");
    c.newList = count("newList");
    c.find = count("find");
    c.settings = count("settings");
    // The order decides the keys: Ctrl+1, Ctrl+2 and Ctrl+3.
    c.views = {{QStringLiteral("Tasks"), count("tasks")},
               {QStringLiteral("Calendar"), count("calendar")},
               {QStringLiteral("More"), count("more")}};
    c.toggleDone = count("toggleDone");
    c.deleteTask = count("deleteTask");
    c.focusTask = count("focusTask");
    c.goBack = count("goBack");
    c.goForward = count("goForward");
    return c;
  }
  // With lockable the layer sits inside an AppLocked, which the test can then switch; without it
  // lock stays null.
  AppKeyboard *mount(AppCommands commands, bool lockable = false) {
    auto *page = new QLineEdit;
    page->setObjectName(QStringLiteral("field"));
    keyboard = new AppKeyboard(std::move(commands), page);
    // Reads the member on each call, so adding to now moves the guard's time at once.
    keyboard->setClockForTesting([this] { return now; });
    if (lockable) {
      lock = new AppLocked(keyboard);
      show(lock);
    } else {
      show(keyboard);
    }
    window().activateWindow();
    // The layer takes the focus instead of the line edit, so the Edit items have no field to act
    // on until a test focuses one.
    keyboard->setFocus();
    settle();
    return keyboard;
  }
  QAction *item(const char *key) {
    QAction *found = keyboard->menuBar()->findChild<QAction *>(QString::fromLatin1(key));
    // Stops the test with the missing key in the message, where a null pointer would crash at the
    // caller.
    if (found == nullptr) throw std::runtime_error(std::string("no item ") + key);
    return found;
  }
  void ctrl(Qt::Key key, bool shift = false) {
    press(key, shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier, keyboard);
  }

  // Declared before the container, which holds the address of its app side, so it is built first
  // and destroyed last.
  host::LocalChannelHub hub;
  state::Container container{{testing::stillMotion(), hostMessengerProvider.overrideWithValue(&hub.app())}};
  // The starting point is arbitrary; the guard uses only differences.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  std::map<std::string, int> runs;
  AppKeyboard *keyboard = nullptr;
  AppLocked *lock = nullptr;
};

TEST_F(AppKeyboardTest, KeyboardCommandIsCtrlAndShiftOnly) {
  EXPECT_EQ(keyboard::command(Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_N));
  EXPECT_EQ(keyboard::command(Qt::Key_N, true), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  EXPECT_EQ(AppKeyboard::shortcutText(keyboard::command(Qt::Key_Backspace)), QStringLiteral("Ctrl+Backspace"));
}

// In time since the first press: 0 ms runs, 299 ms is refused, 300 ms runs, the menu item at 400
// ms is refused and at 600 ms runs, and the key at 899.999 ms is refused.
TEST_F(AppKeyboardTest, ACommandRepeatingWithin300MillisecondsRunsOnce) {
  mount(all());
  ctrl(Qt::Key_N);
  EXPECT_EQ(runs["newTask"], 1);
  now += 299ms;
  ctrl(Qt::Key_N);
  EXPECT_EQ(runs["newTask"], 1);
  // The ignored press did not move the guard: 300 ms after the first run is allowed.
  now += 1ms;
  ctrl(Qt::Key_N);
  EXPECT_EQ(runs["newTask"], 2);
  // The menu item runs the same guarded action under the same key.
  now += 100ms;
  // Refused 100 ms after a key press, which shows that the item and the shortcut share one guard.
  item("menu-new-task")->trigger();
  EXPECT_EQ(runs["newTask"], 2);
  now += 200ms;
  item("menu-new-task")->trigger();
  EXPECT_EQ(runs["newTask"], 3);
  // Sub-millisecond time counts in whole milliseconds.
  now += 299ms + 999us;
  ctrl(Qt::Key_N);
  EXPECT_EQ(runs["newTask"], 3);
}

// The clock does not move in this test, so a guard shared by two of these commands would refuse
// the second.
TEST_F(AppKeyboardTest, EachKeyKeepsItsOwnGuard) {
  mount(all());
  ctrl(Qt::Key_1);
  ctrl(Qt::Key_2);
  ctrl(Qt::Key_N, true);
  ctrl(Qt::Key_F);
  ctrl(Qt::Key_Comma);
  ctrl(Qt::Key_L);
  ctrl(Qt::Key_BracketLeft);
  ctrl(Qt::Key_BracketRight);
  for (const char *name : {"tasks", "calendar", "newList", "find", "settings", "focusTask", "goBack", "goForward"}) {
    EXPECT_EQ(runs[name], 1) << name;
  }
  ctrl(Qt::Key_1);
  EXPECT_EQ(runs["tasks"], 1);
  // No in-window binding: Mark as Done and Delete Task run from the menu, unguarded.
  item("menu-mark-done")->trigger();
  // Twice at the same instant, and both count.
  item("menu-mark-done")->trigger();
  item("menu-delete-task")->trigger();
  EXPECT_EQ(runs["toggleDone"], 2);
  EXPECT_EQ(runs["deleteTask"], 1);
}

TEST_F(AppKeyboardTest, WhileLockedNothingRunsAndAfterUnlockingTheKeysWorkWithoutAClick) {
  mount(all(), /*lockable=*/true);
  lock->setLocked(true);
  settle();
  const QStringList systemItems = {"menu-quit", "menu-full-screen", "menu-minimize", "menu-zoom"};
  int appItems = 0;
  for (QAction *a : keyboard->menuBar()->findChildren<QAction *>()) {
    // Passes over separators, which have no name, and the actions that stand for whole menus.
    if (a->objectName().isEmpty() || !a->objectName().startsWith("menu-") || a->menu() != nullptr) continue;
    if (systemItems.contains(a->objectName())) {
      EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    } else {
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
      ++appItems;
    }
  }
  // Settings makes 1, File 3, Edit 7, Back and Forward 2, the views 3, Task 3 and Help 1.
  EXPECT_EQ(appItems, 20);
  ctrl(Qt::Key_N);
  EXPECT_EQ(runs["newTask"], 0);

  // The lock screen had the focus; unlocking gives it back to the layer.
  window().setFocus();
  // Leaves the layer without the focus, so the wait below can succeed only if unlocking gives it
  // back.
  keyboard->clearFocus();
  lock->setLocked(false);
  // Waits because the focus returns through a zero timer, after the event that unlocked.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == keyboard; }));
  press(Qt::Key_N, Qt::ControlModifier);
  // The clock has not moved since the press under the lock. Had that press reached the guard, this
  // one would be refused as a repeat.
  EXPECT_EQ(runs["newTask"], 1);
  EXPECT_TRUE(item("menu-new-task")->isEnabled());
}

TEST_F(AppKeyboardTest, ItemsFollowTheCommandsGiven) {
  AppCommands narrow = all();
  narrow.goBack = nullptr;
  narrow.goForward = nullptr;
  narrow.toggleDone = nullptr;
  narrow.deleteTask = nullptr;
  narrow.focusTask = nullptr;
  // Starts with every command and narrows afterwards, so the change goes through setCommands and
  // not the constructor.
  mount(all());
  for (const char *key : {"menu-back", "menu-forward", "menu-mark-done", "menu-focus", "menu-delete-task"}) {
    EXPECT_TRUE(item(key)->isEnabled()) << key;
  }
  keyboard->setCommands(narrow);
  for (const char *key : {"menu-back", "menu-forward", "menu-mark-done", "menu-focus", "menu-delete-task"}) {
    EXPECT_FALSE(item(key)->isEnabled()) << key;
  }
  // A disabled action's shortcut does not fire either.
  ctrl(Qt::Key_BracketLeft);
  ctrl(Qt::Key_L);
  EXPECT_EQ(runs["goBack"] + runs["focusTask"], 0);
  // Shortcuts and Copy have no command behind them and stay enabled as long as the app is not
  // locked.
  for (const char *key : {"menu-new-task", "menu-settings", "menu-find", "menu-shortcuts", "menu-copy"}) {
    EXPECT_TRUE(item(key)->isEnabled()) << key;
  }
}

TEST_F(AppKeyboardTest, TheViewsAreReachedByNumberInOrder) {
  mount(all());
  // The world off: Tasks, Calendar, More.
  struct Case {
    const char *key;
    const char *label;
    Qt::Key digit;
    const char *runs;
  };
  const Case off[] = {{"menu-view-0", "Tasks", Qt::Key_1, "tasks"},
                      {"menu-view-1", "Calendar", Qt::Key_2, "calendar"},
                      {"menu-view-2", "More", Qt::Key_3, "more"}};
  for (const Case &c : off) {
    EXPECT_EQ(item(c.key)->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(item(c.key)->shortcut(), keyboard::command(c.digit));
    // Different digits at the same instant all run, since each position has its own guard.
    ctrl(c.digit);
    EXPECT_EQ(runs[c.runs], 1) << c.label;
  }
  EXPECT_EQ(keyboard->menuBar()->findChild<QAction *>(QStringLiteral("menu-view-3")), nullptr);
  // With three views nothing is bound to this key, so the counts stay as they are.
  ctrl(Qt::Key_4);
  // The world on: More moves to Ctrl+4.
  AppCommands on = all();
  // In third place, before More, which moves from position 2 to 3.
  on.views.insert(on.views.begin() + 2, {QStringLiteral("World"), count("world")});
  keyboard->setCommands(on);
  // The guard belongs to the position, not the view: without this step Ctrl+3 would be refused as
  // a repeat of the earlier press, though it now opens World.
  now += 1s;
  ctrl(Qt::Key_3);
  ctrl(Qt::Key_4);
  EXPECT_EQ(runs["world"], 1);
  // Once through Ctrl+3 with three views and once through Ctrl+4 with four.
  EXPECT_EQ(runs["more"], 2);
}

TEST_F(AppKeyboardTest, EditItemsActOnTheFocusedFieldAndOnNothingElse) {
  mount(all());
  auto *field = find<QLineEdit>("field");
  field->setFocus();
  type(QStringLiteral("milk"));
  item("menu-select-all")->trigger();
  item("menu-copy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("milk"));
  // Select All still holds after Copy, so Cut empties the field and leaves the same word on the
  // clipboard for the pastes.
  item("menu-cut")->trigger();
  EXPECT_EQ(field->text(), QString());
  EXPECT_FALSE(field->hasSelectedText());
  item("menu-paste")->trigger();
  // Two pastes make two undo steps, so a single Undo takes back only the second.
  item("menu-paste")->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("milkmilk"));
  item("menu-undo")->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("milk"));
  item("menu-redo")->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("milkmilk"));

  // The layer itself has the focus: nothing happens to the field.
  keyboard->setFocus();
  settle();
  // The clipboard still holds text, so a Paste that reached the field would show.
  for (const char *key : {"menu-select-all", "menu-cut", "menu-paste", "menu-undo"}) item(key)->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("milkmilk"));
}

TEST_F(AppKeyboardTest, CtrlWAsksTheHostToCloseTheWindowAndIsQuietWithoutIt) {
  std::vector<QString> sent;
  // Stands in for the host's end of the window channel and records the method names it receives.
  hub.host().setMethodHandler(QString::fromLatin1(window_frame::kChannel),
                              [&](const MethodCall &call, ChannelResult result) {
                                sent.push_back(call.method);
                                result.success();
                              });
  mount(all());
  ctrl(Qt::Key_W);
  ASSERT_TRUE(waitUntil([&] { return !sent.empty(); }));
  EXPECT_EQ(sent, std::vector<QString>{QStringLiteral("close")});
  // Removes the handler, so the next request finds nobody to answer it. Close Window has no repeat
  // guard, so the second press is sent although the clock stands still.
  hub.host().setMethodHandler(QString::fromLatin1(window_frame::kChannel), {});
  ctrl(Qt::Key_W);
  settle();
  EXPECT_EQ(sent.size(), 1u);
}

// The sheet lists exactly the keys bound: every shortcut of the window (the views as many as
// there are), in the menus' order, then the task rows' keys and quick add from anywhere, spelt as
// keys read on Linux; its title stands out from the list.
TEST_F(AppKeyboardTest, TheShortcutsSheetListsTheKeysBoundInEachLanguage) {
  // The expected keys are gathered from the live menus, not written out, so a new menu shortcut is
  // covered without a change here.
  mount(all());
  QStringList bound;
  // Only the bar's own menus, in the order they were made, which is also the order of the sheet.
  for (const QMenu *menu : keyboard->menuBar()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    for (const QAction *action : menu->actions()) {
      if (!action->shortcut().isEmpty()) bound << action->shortcut().toString(QKeySequence::NativeText);
    }
  }
  ASSERT_TRUE(bound.contains("Ctrl+3"));
  ASSERT_FALSE(bound.contains("Ctrl+4")) << "three views";
  struct Case {
    const char *locale;
    QStringList some;  // lines among the others
    const char *ok;
  };
  // The view labels come from the commands in all(), so Tasks reads the same in both languages.
  const Case cases[] = {
      {"en",
       {"Ctrl+N — New Task", "Ctrl+1 — Tasks", "Ctrl+3 — More", "Ctrl+L — Focus", "Ctrl+[ — Back",
        "Ctrl+W — Close Window", "Ctrl+Q — Quit Brimgorn", "F11 — Toggle Full Screen", "On a focused task row:",
        "Ctrl+Backspace — Delete task", "Up, Down — Move between tasks", "Ctrl+Alt+Space — Quick add"},
       "Got it"},
      {"vi",
       {"Ctrl+N — Thêm việc", "Ctrl+1 — Tasks", "Ctrl+L — Tập trung", "Khi một dòng việc đang được chọn:",
        "Up, Down — Chuyển giữa các việc", "Ở bất cứ đâu trên máy tính:", "Ctrl+Alt+Space — Thêm việc nhanh"},
       "Đã hiểu"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    window().setLocale(QLocale(QString::fromLatin1(c.locale)));
    settle();
    item("menu-shortcuts")->trigger();
    settle();
    auto *sheet = find<QDialog>("shortcuts-sheet");
    const QStringList lines = find<QLabel>("shortcuts-sheet/shortcuts-text")->text().split('\n');
    QStringList keys;
    for (const QString &line : lines) {
      // Headings and empty lines have no dash and drop out, leaving the part before it, the keys.
      if (line.contains(QStringLiteral(" — "))) keys << line.section(QStringLiteral(" — "), 0, 0);
    }
    const QStringList rowAndDesktopKeys{"Space", "Return", "Ctrl+Backspace", "Up, Down", "Ctrl+Alt+Space"};
    // Comparing whole lists also catches a wrong order, a missing key or one listed twice.
    EXPECT_EQ(keys, bound + rowAndDesktopKeys);
    for (const QString &line : c.some) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_EQ(find<QPushButton>("shortcuts-sheet/shortcuts-ok")->text(), QString::fromUtf8(c.ok));
    // QFontInfo gives the size in pixels whether the font was set in pixels or points.
    EXPECT_GT(QFontInfo(find<QLabel>("shortcuts-sheet/shortcuts-title")->font()).pixelSize(),
              QFontInfo(find<QLabel>("shortcuts-sheet/shortcuts-text")->font()).pixelSize());
    for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      theme::lantern::applyTheme(sheet, theme::lantern::lanternTheme(brightness));
      screenshot(QString::fromLatin1(c.locale) + (brightness == theme::Brightness::dark ? "-dark" : "-light"), sheet);
    }
    // Turns null when the dialog is deleted, which shows that OK frees the sheet and not just
    // hides it. The next language then finds only its own sheet.
    QPointer<QDialog> open = sheet;
    click("shortcuts-sheet/shortcuts-ok");
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
  }
}

TEST_F(AppKeyboardTest, EveryMenuInBothLanguagesAndThemes) {
  AppCommands c = all();
  // Leaves Forward disabled, so the pictures of the View menu show an item in that state too.
  c.goForward = nullptr;
  mount(c);
  window().resize(900, 500);
  for (const char *locale : {"en", "vi"}) {
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      const QString suffix = QString::fromLatin1(locale) + (brightness == theme::Brightness::dark ? "-dark" : "-light");
      theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
      settle();
      // Makes sure the titles have changed language before the pictures are taken.
      EXPECT_EQ(find<QMenu>("menu-file")->title(), QString::fromUtf8(locale[0] == 'e' ? "File" : "Tệp"));
      for (const char *key :
           {"menu-app", "menu-file", "menu-edit", "menu-view", "menu-task", "menu-window", "menu-help"}) {
        auto *menu = find<QMenu>(QString::fromLatin1(key));
        // The theme is applied to each menu as well as to the window.
        theme::lantern::applyTheme(menu, theme::lantern::lanternTheme(brightness));
        // Returns at once, unlike exec, so the test can take the picture while the menu is open.
        menu->popup(keyboard->mapToGlobal(QPoint(0, 0)));
        settle();
        screenshot(QString::fromLatin1(key) + "-" + suffix, menu);
        menu->hide();
      }
    }
  }
}

}  // namespace
}  // namespace brimgorn::desktop
