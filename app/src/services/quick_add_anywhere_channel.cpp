#include "app/src/services/quick_add_anywhere_channel.h"

#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <algorithm>

#include "app/l10n/texts/services.h"
#include "app/src/core/providers.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"
#include "app/src/state/follow.h"

namespace brimgorn {
namespace {

const QString kQuickAddChannelName = QStringLiteral("brimgorn/quick_add");

bool isShortcutInteger(const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      return true;
    default:
      return false;
  }
}

std::optional<qint64> shortcutDecimal(const QString &text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

// The host's boolean: none, or any other value, is false.
bool hostSaidTrue(const QVariant &answer) { return answer.typeId() == QMetaType::Bool && answer.toBool(); }

// The panel's texts in the view's language, as "configure" sends them.
QVariantMap quickAddLabels(const l10n::AppLocalizations &l, const QString &label) {
  const l10n::ServicesTexts &t = l10n::ServicesTexts::of(l);
  return {{QStringLiteral("quickAdd"), t.quickAddWith.arg(label)},
          {QStringLiteral("open"), t.openApp},
          {QStringLiteral("quit"), t.quitApp},
          {QStringLiteral("placeholder"), t.quickAddPlaceholder}};
}

}  // namespace

// ---- the shortcut ----

QVariantMap QuickAddShortcut::toMap() const {
  return {{QStringLiteral("keyCode"), _keyCode}, {QStringLiteral("modifiers"), _modifiers}};
}

std::optional<QuickAddShortcut> QuickAddShortcut::fromMap(const QVariant &value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = value.toMap();
  const QVariant keyCode = map.value(QStringLiteral("keyCode"));
  const QVariant modifiers = map.value(QStringLiteral("modifiers"));
  const QVariant label = map.value(QStringLiteral("label"));
  if (!isShortcutInteger(keyCode) || !isShortcutInteger(modifiers) || label.typeId() != QMetaType::QString) {
    return std::nullopt;
  }
  return QuickAddShortcut(keyCode.toLongLong(), modifiers.toLongLong(), label.toString());
}

QuickAddShortcut QuickAddShortcut::load() {
  const QVariant stored = QSettings().value(QString::fromLatin1(kPreferenceKey));
  if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList) {
    return defaultShortcut();
  }
  const QVariantList parts = stored.toList();
  if (parts.size() != 3) return defaultShortcut();
  for (const QVariant &part : parts) {
    if (part.typeId() != QMetaType::QString) return defaultShortcut();
  }
  const std::optional<qint64> keyCode = shortcutDecimal(parts[0].toString());
  const std::optional<qint64> modifiers = shortcutDecimal(parts[1].toString());
  if (!keyCode || !modifiers) return defaultShortcut();
  return QuickAddShortcut(*keyCode, *modifiers, parts[2].toString());
}

void QuickAddShortcut::save() const {
  QSettings().setValue(QString::fromLatin1(kPreferenceKey),
                       QStringList{QString::number(_keyCode), QString::number(_modifiers), _label});
}

state::AsyncValue<QuickAddShortcut> QuickAddShortcutNotifier::build(state::Ref) {
  return state::AsyncValue<QuickAddShortcut>::data(QuickAddShortcut::load());
}

state::Future<bool> QuickAddShortcutNotifier::registerShortcut(QuickAddShortcut shortcut) {
  const HostChannel channel(kQuickAddChannelName);
  state::Future<QVariant> answer = channel.invoke(QStringLiteral("setHotKey"), shortcut.toMap());
  try {
    co_return hostSaidTrue(co_await answer);
  } catch (const HostChannelError &) {
    co_return false;
  }
}

state::Future<bool> QuickAddShortcutNotifier::use(QuickAddShortcut shortcut) {
  // The container may drop this notifier while the host answers.
  const std::shared_ptr<QuickAddShortcutNotifier> self = shared_from_this();
  state::Future<bool> registered = registerShortcut(shortcut);
  if (co_await registered) {
    shortcut.save();
    quick_add_anywhere::quickAddShortcutWorks().set(true);
    setState(state::AsyncValue<QuickAddShortcut>::data(shortcut));
    co_return true;
  }
  if (mounted() && state().hasValue()) {
    state::Future<bool> restored = registerShortcut(state().value());
    co_await restored;
  }
  co_return false;
}

// ---- the host view ----

QuickAddHost::QuickAddHost(QWidget *child, QWidget *parent) : ChildHost(child, parent), _channel(kQuickAddChannelName) {
  setObjectName(QStringLiteral("quick-add-host"));
  if (ChannelMessenger *messenger = HostChannels::messenger()) {
    messenger->setMethodHandler(_channel.name(),
                                [self = QPointer<QuickAddHost>(this)](const MethodCall &call, ChannelResult result) {
                                  if (!self) {
                                    result.success(call.method == QLatin1String("add") ? QVariant(false) : QVariant());
                                    return;
                                  }
                                  self->handle(call, result);
                                });
  }
  _lockedNow = AppLocked::gateLocked().listen([this](const bool &locked) { lockChanged(locked); });
  _accounts = SyncService::accountChanges().listen([this](const int &) { accountChanged(); });
  // The shortcut of the container the view lies under, and the texts of its language.
  state::follow(
      this,
      [this](state::Ref ref) {
        _container = &ref.container();
        const state::AsyncValue<QuickAddShortcut> shortcut = ref.watch(quick_add_anywhere::quickAddShortcutProvider);
        if (shortcut.hasValue()) _shortcut = shortcut.value();
        refresh();
      },
      [this] { refresh(); });
}

QuickAddHost::~QuickAddHost() {
  if (ChannelMessenger *messenger = HostChannels::messenger()) messenger->setMethodHandler(_channel.name(), {});
}

bool QuickAddHost::event(QEvent *event) {
  if (event->type() == QEvent::Show) _shown = true;
  if (_shown && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
    _lockWatch.follow(this, [this](bool) { refresh(); });
    refresh();
  }
  return ChildHost::event(event);
}

// What the host is told, from the first showing on: the lock when it changed, the configuration
// when it changed.
void QuickAddHost::refresh() {
  if (!_shown) return;
  const bool locked = AppLocked::of(this);
  if (_lastLocked != locked) {
    _lastLocked = locked;
    sendLocked(locked);
  }
  if (_shortcut) configure(*_shortcut);
}

void QuickAddHost::sendLocked(bool locked) { _channel.tell(QStringLiteral("setLocked"), locked); }

void QuickAddHost::configure(const QuickAddShortcut &shortcut) {
  QVariantMap arguments = shortcut.toMap();
  arguments.insert(QStringLiteral("labels"), quickAddLabels(l10n::AppLocalizations::of(this), shortcut.label()));
  if (arguments == _lastConfigured) return;
  // Stored before sending: a host that fails is not asked the same again.
  _lastConfigured = arguments;
  _channel.invoke(QStringLiteral("configure"), arguments).onSettled([](const state::Future<QVariant> &answer) {
    if (answer.hasValue()) quick_add_anywhere::quickAddShortcutWorks().set(hostSaidTrue(answer.get()));
  });
}

void QuickAddHost::lockChanged(bool locked) {
  // Unlocking reaches the host through the next build, from the view's own lock.
  if (!locked) return;
  _lastLocked = true;
  sendLocked(true);
}

void QuickAddHost::accountChanged() { _channel.tell(QStringLiteral("dismiss")); }

void QuickAddHost::handle(const MethodCall &call, const ChannelResult &result) {
  if (call.method != QLatin1String("add")) {
    result.success();
    return;
  }
  if (_lastLocked != false || AppLocked::gateLocked().value() || call.arguments.typeId() != QMetaType::QString ||
      _container == nullptr) {
    result.success(false);
    return;
  }
  quick_add_anywhere::addFromAnywhere(*_container, call.arguments.toString())
      .onSettled([result](const state::Future<bool> &added) { result.success(added.hasValue() && added.get()); });
}

// ---- quick add ----

namespace quick_add_anywhere {

const state::NotifierProvider<QuickAddShortcutNotifier> quickAddShortcutProvider([] {
  return std::make_shared<QuickAddShortcutNotifier>();
});

state::Observable<bool> &quickAddShortcutWorks() {
  static state::Observable<bool> works(true);
  return works;
}

state::Future<bool> addFromAnywhere(state::Container &container, QString text) {
  const QString title = text.trimmed();
  if (title.isEmpty()) co_return false;
  const int generation = SyncService::accountChanges().value();
  try {
    state::Future<QList<providers::ListDto>> loading = providers::listsProvider.element(container).nextValue();
    const QList<providers::ListDto> lists = co_await loading;
    // Signed in or out meanwhile: the line belongs to the account it was typed under.
    if (SyncService::accountChanges().value() != generation) co_return false;
    if (lists.isEmpty()) co_return false;
    const std::optional<QString> selected = container.read(providers::selectedListProvider);
    const auto chosen = std::find_if(lists.begin(), lists.end(),
                                     [&](const providers::ListDto &list) { return selected && list.id == *selected; });
    const providers::ListDto &list = chosen != lists.end() ? *chosen : lists.first();
    const providers::TaskCreator create = container.read(providers::taskCreatorProvider);
    state::Future<providers::TaskDto> created = create(list.id, title);
    co_await created;
    co_return true;
  } catch (...) {
    co_return false;
  }
}

}  // namespace quick_add_anywhere
}  // namespace brimgorn
