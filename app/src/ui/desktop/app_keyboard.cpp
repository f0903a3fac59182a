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

#include "app/l10n/app_localizations.h"
#include "app/src/ui/desktop/window_frame.h"

namespace brimgorn::desktop {
namespace {

constexpr Qt::Key kDigits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};

template <class Field>
bool editField(Field *field, EditIntent intent) {
  if (field == nullptr) return false;
  switch (intent) {
    case EditIntent::undo: field->undo(); break;
    case EditIntent::redo: field->redo(); break;
    case EditIntent::cut: field->cut(); break;
    case EditIntent::copy: field->copy(); break;
    case EditIntent::paste: field->paste(); break;
    case EditIntent::selectAll: field->selectAll(); break;
  }
  return true;
}

// Into a state of the window, or back to normal from it.
void toggle(QWidget *window, bool (QWidget::*in)() const, void (QWidget::*enter)()) {
  if ((window->*in)()) {
    window->showNormal();
  } else {
    (window->*enter)();
  }
}

}  // namespace

namespace keyboard {

QKeySequence command(Qt::Key key, bool shift) {
  return QKeySequence(QKeyCombination(shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier, key));
}

}  // namespace keyboard

void _edit(EditIntent intent) {
  QWidget *focused = QApplication::focusWidget();
  if (focused == nullptr) return;
  if (editField(qobject_cast<QLineEdit *>(focused), intent)) return;
  if (editField(qobject_cast<QTextEdit *>(focused), intent)) return;
  editField(qobject_cast<QPlainTextEdit *>(focused), intent);
}

AppKeyboard::AppKeyboard(AppCommands commands, QWidget *child, QWidget *parent)
    : QWidget(parent),
      _commands(std::move(commands)),
      _child(child),
      _menuBar(new QMenuBar(this)),
      _clock([] { return std::chrono::steady_clock::now(); }) {
  setObjectName(QStringLiteral("app-keyboard"));
  _menuBar->setObjectName(QStringLiteral("menu-bar"));
  _menuBar->setNativeMenuBar(false);
  setFocusPolicy(Qt::StrongFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(_menuBar);
  layout->addWidget(child);
  rebuild();
}

void AppKeyboard::setCommands(AppCommands commands) {
  _commands = std::move(commands);
  rebuild();
}

void AppKeyboard::_once(const QString &key, const Action &action) {
  const auto now = _clock();
  auto last = _lastRun.find(key);
  if (last != _lastRun.end()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last->second).count() / 1000;
    if (elapsed < kRepeat.count()) return;
  }
  _lastRun[key] = now;
  if (action) action();
}

bool AppKeyboard::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      followLock();
      if (event->type() == QEvent::Show && QApplication::focusWidget() == nullptr) setFocus();
      break;
    case QEvent::LocaleChange:
      rebuild();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

// Watches the nearest lock; a change from locked to unlocked takes the focus back after the
// event, while this layer still exists.
void AppKeyboard::followLock() {
  _lockWatch.follow(this, [this](bool) { followLock(); });
  const bool locked = AppLocked::of(this);
  if (locked == _locked) return;
  const bool unlocked = _locked && !locked;
  _locked = locked;
  rebuild();
  if (unlocked) QTimer::singleShot(0, this, [this] { setFocus(); });
}

QString AppKeyboard::shortcutText(const QKeySequence &keys) { return keys.toString(QKeySequence::NativeText); }

QAction *AppKeyboard::item(QMenu *menu, const char *key, const QString &en, const QString &vi, const QKeySequence &keys,
                           Action action, bool enabled) {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  QAction *added = menu->addAction(l10n::pick(l, en, vi));
  added->setObjectName(QString::fromLatin1(key));
  added->setShortcut(keys);
  added->setShortcutContext(Qt::WindowShortcut);
  added->setEnabled(enabled && !_locked);
  if (action) connect(added, &QAction::triggered, this, [action = std::move(action)] { action(); });
  // Also bound in the window, whether or not the menu bar shows.
  if (!keys.isEmpty()) addAction(added);
  return added;
}

QAction *AppKeyboard::guarded(QMenu *menu, const char *key, const QString &guardKey, const QString &en,
                              const QString &vi, const QKeySequence &keys, const Action &action) {
  return item(
      menu, key, en, vi, keys, [this, guardKey, action] { _once(guardKey, action); }, static_cast<bool>(action));
}

void AppKeyboard::rebuild() {
  // The menus go later: this may run inside one of their items.
  for (QAction *old : actions()) removeAction(old);
  for (QMenu *old : _menuBar->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    old->setObjectName(QString());
    for (QAction *a : old->actions()) {
      a->setObjectName(QString());
      a->setEnabled(false);
    }
    old->deleteLater();
  }
  _menuBar->clear();

  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  auto menu = [&](const char *key, const QString &en, const QString &vi) {
    QMenu *m = new QMenu(l10n::pick(l, en, vi), _menuBar);
    m->setObjectName(QString::fromLatin1(key));
    _menuBar->addMenu(m);
    return m;
  };
  // System items: as the desktop makes them, also while locked.
  auto system = [&](QMenu *m, const char *key, const QString &en, const QString &vi, const QKeySequence &keys,
                    Action action) {
    QAction *added = m->addAction(l10n::pick(l, en, vi));
    added->setObjectName(QString::fromLatin1(key));
    added->setShortcut(keys);
    connect(added, &QAction::triggered, this, [action = std::move(action)] { action(); });
    if (!keys.isEmpty()) addAction(added);
  };
  const AppCommands &c = _commands;

  QMenu *app = menu("menu-app", QStringLiteral("Brimgorn"), QStringLiteral("Brimgorn"));
  guarded(app, "menu-settings", QStringLiteral("settings"), QStringLiteral("Settings…"), QStringLiteral("Cài đặt…"),
          keyboard::command(Qt::Key_Comma), c.settings);
  app->addSeparator();
  system(app, "menu-quit", QStringLiteral("Quit Brimgorn"), QStringLiteral("Thoát Brimgorn"),
         keyboard::command(Qt::Key_Q), [] { QCoreApplication::quit(); });

  QMenu *file = menu("menu-file", QStringLiteral("File"), QStringLiteral("Tệp"));
  guarded(file, "menu-new-task", QStringLiteral("newTask"), QStringLiteral("New Task"), QStringLiteral("Thêm việc"),
          keyboard::command(Qt::Key_N), c.newTask);
  guarded(file, "menu-new-list", QStringLiteral("newList"), QStringLiteral("New List"), QStringLiteral("Danh sách mới"),
          keyboard::command(Qt::Key_N, true), c.newList);
  item(file, "menu-close-window", QStringLiteral("Close Window"), QStringLiteral("Đóng cửa sổ"),
       keyboard::command(Qt::Key_W), [] { window_frame::closeWindow(); });

  QMenu *edit = menu("menu-edit", QStringLiteral("Edit"), QStringLiteral("Sửa"));
  item(edit, "menu-undo", QStringLiteral("Undo"), QStringLiteral("Hoàn tác"), keyboard::command(Qt::Key_Z),
       [] { _edit(EditIntent::undo); });
  item(edit, "menu-redo", QStringLiteral("Redo"), QStringLiteral("Làm lại"), keyboard::command(Qt::Key_Z, true),
       [] { _edit(EditIntent::redo); });
  item(edit, "menu-cut", QStringLiteral("Cut"), QStringLiteral("Cắt"), keyboard::command(Qt::Key_X),
       [] { _edit(EditIntent::cut); });
  item(edit, "menu-copy", QStringLiteral("Copy"), QStringLiteral("Sao chép"), keyboard::command(Qt::Key_C),
       [] { _edit(EditIntent::copy); });
  item(edit, "menu-paste", QStringLiteral("Paste"), QStringLiteral("Dán"), keyboard::command(Qt::Key_V),
       [] { _edit(EditIntent::paste); });
  item(edit, "menu-select-all", QStringLiteral("Select All"), QStringLiteral("Chọn tất cả"),
       keyboard::command(Qt::Key_A), [] { _edit(EditIntent::selectAll); });
  guarded(edit, "menu-find", QStringLiteral("find"), QStringLiteral("Find…"), QStringLiteral("Tìm kiếm…"),
          keyboard::command(Qt::Key_F), c.find);

  QMenu *view = menu("menu-view", QStringLiteral("View"), QStringLiteral("Xem"));
  guarded(view, "menu-back", QStringLiteral("goBack"), QStringLiteral("Back"), QStringLiteral("Lùi lại"),
          keyboard::command(Qt::Key_BracketLeft), c.goBack);
  guarded(view, "menu-forward", QStringLiteral("goForward"), QStringLiteral("Forward"), QStringLiteral("Đi tới"),
          keyboard::command(Qt::Key_BracketRight), c.goForward);
  view->addSeparator();
  for (std::size_t n = 0; n < c.views.size() && n < std::size(kDigits); ++n) {
    const QByteArray key = "menu-view-" + QByteArray::number(static_cast<int>(n));
    QAction *added = guarded(view, key.constData(), QStringLiteral("tab:%1").arg(n), c.views[n].label, c.views[n].label,
                             keyboard::command(kDigits[n]), c.views[n].action);
    added->setEnabled(!_locked);
  }
  view->addSeparator();
  system(view, "menu-full-screen", QStringLiteral("Toggle Full Screen"), QStringLiteral("Bật/tắt toàn màn hình"),
         QKeySequence(Qt::Key_F11), [this] { toggle(window(), &QWidget::isFullScreen, &QWidget::showFullScreen); });

  QMenu *task = menu("menu-task", QStringLiteral("Task"), QStringLiteral("Việc"));
  item(task, "menu-mark-done", QStringLiteral("Mark as Done"), QStringLiteral("Đánh dấu xong"), {}, c.toggleDone,
       static_cast<bool>(c.toggleDone));
  guarded(task, "menu-focus", QStringLiteral("focusTask"), QStringLiteral("Focus"), QStringLiteral("Tập trung"),
          keyboard::command(Qt::Key_L), c.focusTask);
  item(task, "menu-delete-task", QStringLiteral("Delete Task"), QStringLiteral("Xóa việc"), {}, c.deleteTask,
       static_cast<bool>(c.deleteTask));

  QMenu *windowMenu = menu("menu-window", QStringLiteral("Window"), QStringLiteral("Cửa sổ"));
  system(windowMenu, "menu-minimize", QStringLiteral("Minimize"), QStringLiteral("Thu nhỏ"), {},
         [this] { window()->showMinimized(); });
  system(windowMenu, "menu-zoom", QStringLiteral("Zoom"), QStringLiteral("Phóng to"), {},
         [this] { toggle(window(), &QWidget::isMaximized, &QWidget::showMaximized); });

  QMenu *help = menu("menu-help", QStringLiteral("Help"), QStringLiteral("Trợ giúp"));
  item(help, "menu-shortcuts", QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Phím tắt"), {},
       [this] { _showShortcuts(); });
}

void AppKeyboard::_showShortcuts() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  auto key = [](const QKeySequence &keys) { return shortcutText(keys); };
  const QString dash = QStringLiteral(" — ");
  // "Ctrl+1–4": the range written once.
  QString tabs = key(keyboard::command(Qt::Key_1));
  tabs += QStringLiteral("–4");
  const QStringList lines = {
      key(keyboard::command(Qt::Key_N)) + dash + l10n::pick(l, QStringLiteral("New Task"), QStringLiteral("Thêm việc")),
      key(keyboard::command(Qt::Key_N, true)) + dash +
          l10n::pick(l, QStringLiteral("New List"), QStringLiteral("Danh sách mới")),
      key(keyboard::command(Qt::Key_F)) + dash + l10n::pick(l, QStringLiteral("Find"), QStringLiteral("Tìm kiếm")),
      tabs + dash + l10n::pick(l, QStringLiteral("Switch tabs"), QStringLiteral("Chuyển mục")),
      key(keyboard::command(Qt::Key_Comma)) + dash +
          l10n::pick(l, QStringLiteral("Settings"), QStringLiteral("Cài đặt")),
      QString(),
      l10n::pick(l, QStringLiteral("On a focused task row:"), QStringLiteral("Khi một dòng việc đang được chọn:")),
      key(QKeySequence(Qt::Key_Space)) + dash +
          l10n::pick(l, QStringLiteral("Mark as done or undone"), QStringLiteral("Đánh dấu xong hoặc chưa xong")),
      key(QKeySequence(Qt::Key_Return)) + dash + l10n::pick(l, QStringLiteral("Open task"), QStringLiteral("Mở việc")),
      key(keyboard::command(Qt::Key_Backspace)) + dash +
          l10n::pick(l, QStringLiteral("Delete task"), QStringLiteral("Xóa việc")),
  };

  auto *dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("shortcuts-sheet"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(l10n::pick(l, QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Phím tắt")));
  dialog->setLocale(locale());
  auto *layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto *title = new QLabel(dialog->windowTitle());
  title->setObjectName(QStringLiteral("shortcuts-title"));
  QFont bold = title->font();
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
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
  text->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  auto *ok = new QPushButton(l10n::pick(l, QStringLiteral("Got it"), QStringLiteral("Đã hiểu")));
  ok->setObjectName(QStringLiteral("shortcuts-ok"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  dialog->resize(420, 360);
  dialog->open();
}

}  // namespace brimgorn::desktop
