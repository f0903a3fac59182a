/*
 * Keeps the host's quick-add panel in step with the app and turns the lines it sends back into
 * tasks. Changes of shortcut, language or nearest lock, and each new place in the widget tree, end
 * in refresh(), which stays silent until the first showing and then sends only what differs from
 * the last message. A closing gate lock and an account change go to the host directly. In the
 * other direction handle() answers the panel's calls, and the lock state last sent decides whether
 * a line is taken.
 */
#include "app/src/ui/tasks/views/quick_add_host.h"

#include <QEvent>
#include <QPointer>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/services.h"
#include "app/src/services/app_services.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/follow.h"

namespace brimgorn {
namespace {

// The panel's texts in the view's language, as "configure" sends them.
QVariantMap quickAddLabels(const l10n::AppLocalizations &l, const QString &label) {
  const l10n::ServicesTexts &t = l10n::ServicesTexts::of(l);
  return {{QStringLiteral("quickAdd"), t.quickAddWith.arg(label)},
          {QStringLiteral("open"), t.openApp},
          {QStringLiteral("quit"), t.quitApp},
          {QStringLiteral("placeholder"), t.quickAddPlaceholder}};
}

}  // namespace

QuickAddHost::QuickAddHost(ChannelMessenger *host, QWidget *child, QWidget *parent)
    : ChildHost(child, parent), _channel(host, quick_add_anywhere::channelName()) {
  setObjectName(QStringLiteral("quick-add-host"));
  if (host != nullptr) {
    host->setMethodHandler(_channel.name(),
                           [self = QPointer<QuickAddHost>(this)](const MethodCall &call, ChannelResult result) {
                             // The hub may outlive the view, so a call that finds the view gone is
                             // still answered: false for "add", an empty reply for the rest.
                             if (!self) {
                               result.success(call.method == QLatin1String("add") ? QVariant(false) : QVariant());
                               return;
                             }
                             self->handle(call, result);
                           });
  }
  // The services and the shortcut of the container the view lies under, and the texts of its
  // language.
  state::follow(
      this,
      [this](state::Ref ref) {
        _container = &ref.container();
        followServices(*ref.watch(appServicesProvider));
        const state::AsyncValue<QuickAddShortcut> shortcut = ref.watch(quick_add_anywhere::quickAddShortcutProvider);
        // A shortcut without a value leaves the last known one in place; before the first value
        // refresh() sends no configuration.
        if (shortcut.hasValue()) _shortcut = shortcut.value();
        refresh();
      },
      [this] { refresh(); });
}

QuickAddHost::~QuickAddHost() {
  if (ChannelMessenger *messenger = _channel.messenger()) messenger->setMethodHandler(_channel.name(), {});
}

bool QuickAddHost::event(QEvent *event) {
  if (event->type() == QEvent::Show) _shown = true;
  if (_shown && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
    // A move can put the view under another lock, so the watch is set again after each one. Moves
    // before the first showing are skipped, because that showing sets the watch anyway.
    _lockWatch.follow(this, [this](bool) { refresh(); });
    refresh();
  }
  return ChildHost::event(event);
}

void QuickAddHost::followServices(AppServices &services) {
  // The follow callback also runs when just the shortcut changed; returning here avoids
  // subscribing again to the same services.
  if (&services == _services) return;
  _services = &services;
  _lockedNow = services.lock->lockedNow().listen([this](const bool &locked) { lockChanged(locked); });
  _accounts = services.sync->session().accountChanges().listen([this](const int &) { accountChanged(); });
}

// What the host is told, from the first showing on: the lock when it changed, the configuration
// when it changed.
void QuickAddHost::refresh() {
  if (!_shown) return;
  const bool locked = AppLocked::of(this);
  // An empty _lastLocked differs from both true and false, so the first refresh sends the state
  // whichever it is.
  if (_lastLocked != locked) {
    _lastLocked = locked;
    sendLocked(locked);
  }
  if (_shortcut) configure(*_shortcut);
}

void QuickAddHost::sendLocked(bool locked) { _channel.tell(QStringLiteral("setLocked"), locked); }

void QuickAddHost::configure(const QuickAddShortcut &shortcut) {
  QVariantMap arguments = shortcut.toMap();
  arguments.insert(QStringLiteral("labels"), quickAddLabels(l10n::AppLocalizations::of(this), shortcut.keysText()));
  if (arguments == _lastConfigured) return;
  // Stored before sending: a host that fails is not asked the same again.
  _lastConfigured = arguments;
  _channel.invoke(QStringLiteral("configure"), arguments)
      .onSettled([self = QPointer<QuickAddHost>(this)](const state::Future<QVariant> &answer) {
        if (!answer.hasValue() || !self || self->_container == nullptr) return;
        self->_container->notifier(quick_add_anywhere::quickAddShortcutWorksProvider)
            ->set(quick_add_anywhere::hostSaidTrue(answer.get()));
      });
}

void QuickAddHost::lockChanged(bool locked) {
  // Unlocking reaches the host through the next build, from the view's own lock.
  if (!locked) return;
  // Recorded before sending, so that handle() refuses lines from here on and a refresh that also
  // finds the view locked does not send it twice.
  _lastLocked = true;
  sendLocked(true);
}

void QuickAddHost::accountChanged() { _channel.tell(QStringLiteral("dismiss")); }

void QuickAddHost::handle(const MethodCall &call, const ChannelResult &result) {
  if (call.method != QLatin1String("add")) {
    result.success();
    return;
  }
  // Both an empty _lastLocked and true differ from false, so "add" is refused before the first
  // send as well as while locked. The gate is asked too, as it can be locked while the view's own
  // state still says unlocked.
  if (_lastLocked != false || _services == nullptr || _services->lock->lockedNow().value() ||
      call.arguments.typeId() != QMetaType::QString || _container == nullptr) {
    result.success(false);
    return;
  }
  quick_add_anywhere::addFromAnywhere(*_container, call.arguments.toString())
      .onSettled([result](const state::Future<bool> &added) { result.success(added.hasValue() && added.get()); });
}

}  // namespace brimgorn
