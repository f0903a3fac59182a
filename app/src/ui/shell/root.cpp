/*
 * Swaps the single child of the root according to the result of opening the store, and ties a
 * separate settings window to a channel's view id. A failed result builds a screen whose retry and
 * erase attempts report back into the same display method, so a later success replaces that screen
 * with the app. Once the app is built, further results are only recorded.
 */
#include "app/src/ui/shell/root.h"

#include <QVBoxLayout>

#include "app/src/ui/lock/lock_gate.h"
#include "app/src/ui/shell/gornbrim_app.h"
#include "app/src/ui/shell/home_page.h"
#include "app/src/ui/shell/open_failure_screen.h"
#include "app/src/ui/shell/reminder_scheduler.h"
#include "app/src/ui/shell/settings_window_app.h"
#include "app/src/ui/shell/sync_scheduler_view.h"

namespace brimgorn {
namespace {

QVBoxLayout *fill(QWidget *view) {
  auto *layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

Root::Root(bootstrap::OpenResult result, shell::AppFrame::Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("root"));
  fill(this);
  display(result);
}

// An opened result needs a container in the options, since it is dereferenced here; a failed one
// works without.
void Root::display(bootstrap::OpenResult result) {
  _result = result;
  // A second failure keeps the screen already showing, which made the attempt itself, so only the
  // stored result changes.
  if (_app != nullptr || (!result.opened() && _shown != nullptr)) return;
  QWidget *next = nullptr;
  if (result.opened()) {
    _app = new GornbrimApp(new HomePage(*_options.container), _options);
    LockGate::Options gate;
    gate.container = _options.container;
    gate.appearance = _options.appearance;
    gate.preferredLocales = _options.preferredLocales;
    next = new LockGate(new ReminderScheduler(new SyncScheduler(_app, *_options.container), *_options.container),
                        std::move(gate));
  } else {
    // Again with the parts the root opened with.
    const bootstrap::OpenParts parts =
        _options.container != nullptr ? _options.container->read(bootstrap::openPartsProvider) : bootstrap::OpenParts{};
    // The callbacks hold their own copy of the parts, as they run long after this call has
    // returned.
    auto *screen = new shell::OpenFailureScreen(
        result, [parts] { return bootstrap::openDatabase(parts); },
        [parts] { return bootstrap::eraseAndReopen(parts); });
    connect(screen, &shell::OpenFailureScreen::settled, this, &Root::display);
    shell::AppFrame::Options failureFrame = _options;
    failureFrame.container = nullptr;
    next = new shell::AppFrame(screen, failureFrame);
  }
  if (_shown != nullptr) {
    layout()->removeWidget(_shown);
    _shown->hide();
    // This can run inside the settled signal of a screen within the old view, so deleting it
    // directly would destroy the sender during its own signal.
    _shown->deleteLater();
  }
  _shown = next;
  layout()->addWidget(next);
  // While the constructor runs the root is not visible and the child appears along with it; a
  // later replacement is shown here.
  if (isVisible()) next->show();
}

AppWindows::AppWindows(Root *root, QWidget *parent) : QWidget(parent), _root(root) {
  setObjectName(QStringLiteral("app-windows"));
  fill(this)->addWidget(root);
}

AppWindows::AppWindows(Root *root, shell::AppFrame::Options settingsOptions, QWidget *parent)
    : AppWindows(root, parent) {
  _settingsOptions = std::move(settingsOptions);
  if (_settingsOptions->container == nullptr) return;
  // The container outlives the windows it is given to.
  desktop::SettingsWindowChannel &channel = *_settingsOptions->container->read(desktop::settingsWindowChannelProvider);
  connect(&channel, &desktop::SettingsWindowChannel::changed, this, &AppWindows::followSettings);
  // The signal tells only of later changes, so an id the channel already holds is taken up here.
  followSettings(channel.viewId());
}

// The settings window is created without a parent, so Qt's child cleanup does not reach it.
// Deleting a null pointer is harmless when none is open.
AppWindows::~AppWindows() { delete _settings; }

void AppWindows::followSettings(std::optional<int> viewId) {
  if (!viewId || !_settingsOptions || _settingsOptions->container == nullptr) {
    if (_settings) _settings->deleteLater();
    return;
  }
  // One window serves whatever id is set: going from 1 to 2 keeps the window that is open.
  if (_settings) return;
  shell::AppFrame::Options options = *_settingsOptions;
  options.application = false;
  // There is no app lock on Linux: the settings window is never covered in the program.
  auto *window = new SettingsWindowApp(nullptr, options);
  // Closing the window deletes it, which clears the QPointer, so the next id builds a new one.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->resize(720, 560);
  _settings = window;
  window->show();
}

}  // namespace brimgorn
