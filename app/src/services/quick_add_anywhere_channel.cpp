/*
 * Moves the quick add shortcut between the settings, the host and the notifier's state, and turns
 * a line of text into a task. build() takes the host's hub from the container and loads the stored
 * shortcut. use() offers a new shortcut to the host first; after a true answer it saves it, marks
 * it as working and publishes it, in that order. addFromAnywhere() takes no part in this: it reads
 * the lists, the selection and the task creator from the container it is given, and answers false
 * where one of these steps throws.
 */
#include "app/src/services/quick_add_anywhere_channel.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <iterator>

#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {
namespace {

// Accepts two signed integer types and refuses a bool, a double or a numeric text, which
// toLongLong() would convert.
bool isShortcutInteger(const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      return true;
    default:
      return false;
  }
}

// The whole text has to be a decimal number: "6144" is read, while "0x1800" gives none.
std::optional<qint64> shortcutDecimal(const QString &text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// ---- the shortcut ----

QString QuickAddShortcut::keysText() const {
  static const std::pair<QChar, const char *> kModifiers[] = {
      {QChar(0x2303), "Ctrl"}, {QChar(0x2325), "Alt"}, {QChar(0x21E7), "Shift"}, {QChar(0x2318), "Meta"}};
  static const std::pair<QChar, const char *> kKeys[] = {{QChar(0x21A9), "Return"}, {QChar(0x21E5), "Tab"},
                                                         {QChar(0x2190), "Left"},   {QChar(0x2192), "Right"},
                                                         {QChar(0x2193), "Down"},   {QChar(0x2191), "Up"}};
  QStringList parts;
  // Consumes leading modifier glyphs and stops at the first other character; the names keep the
  // label's order. For "⌃⌥Space" it stops at 2, the rest is "Space", and the result is
  // "Ctrl+Alt+Space".
  qsizetype at = 0;
  for (; at < _label.size(); ++at) {
    const auto glyph = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                    [c = _label[at]](const auto &m) { return m.first == c; });
    if (glyph == std::end(kModifiers)) break;
    parts << QString::fromLatin1(glyph->second);
  }
  // A label without glyphs is already spelt out.
  if (at == 0) return _label;
  // The rest is compared as a whole, so "⌃↩" becomes "Ctrl+Return" while a longer key name stays
  // as it is.
  QString key = _label.mid(at);
  for (const auto &[c, name] : kKeys) {
    if (key == QString(c)) key = QString::fromLatin1(name);
  }
  // A label of modifiers alone leaves no key, and adding the empty text would end the result with
  // a plus sign.
  if (!key.isEmpty()) parts << key;
  return parts.join(QLatin1Char('+'));
}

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
  // A stored list may come back as either list type, and toList() below reads both.
  if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList) {
    return defaultShortcut();
  }
  const QVariantList parts = stored.toList();
  // Checked before the parts are read by index.
  if (parts.size() != 3) return defaultShortcut();
  for (const QVariant &part : parts) {
    if (part.typeId() != QMetaType::QString) return defaultShortcut();
  }
  const std::optional<qint64> keyCode = shortcutDecimal(parts[0].toString());
  const std::optional<qint64> modifiers = shortcutDecimal(parts[1].toString());
  if (!keyCode || !modifiers) return defaultShortcut();
  return QuickAddShortcut(*keyCode, *modifiers, parts[2].toString());
}

// Writes the order that load() reads. The default shortcut is stored as "49", "6144" and
// "Ctrl+Alt+Space", 6144 being 0x1800 in decimal.
void QuickAddShortcut::save() const {
  QSettings().setValue(QString::fromLatin1(kPreferenceKey),
                       QStringList{QString::number(_keyCode), QString::number(_modifiers), _label});
}

state::AsyncValue<QuickAddShortcut> QuickAddShortcutNotifier::build(state::Ref ref) {
  _host = ref.watch(hostMessengerProvider);
  return state::AsyncValue<QuickAddShortcut>::data(QuickAddShortcut::load());
}

// Turns a HostChannelError into false; other exceptions pass on to the caller of use().
state::Future<bool> QuickAddShortcutNotifier::registerShortcut(QuickAddShortcut shortcut) {
  const HostChannel channel(_host, quick_add_anywhere::channelName());
  state::Future<QVariant> answer = channel.invoke(QStringLiteral("setHotKey"), shortcut.toMap());
  try {
    co_return quick_add_anywhere::hostSaidTrue(co_await answer);
  } catch (const HostChannelError &) {
    co_return false;
  }
}

state::Future<bool> QuickAddShortcutNotifier::use(QuickAddShortcut shortcut) {
  // The container may drop this notifier while the host answers.
  const std::shared_ptr<QuickAddShortcutNotifier> self = shared_from_this();
  state::Future<bool> registered = registerShortcut(shortcut);
  if (co_await registered) {
    // Saved even if the notifier has been dropped meanwhile, because the host has already accepted
    // the shortcut.
    shortcut.save();
    if (mounted()) ref().notifier(quick_add_anywhere::quickAddShortcutWorksProvider)->set(true);
    setState(state::AsyncValue<QuickAddShortcut>::data(shortcut));
    co_return true;
  }
  // Offers the held shortcut to the host again. Its answer is not used, so the result is false
  // either way.
  if (mounted() && state().hasValue()) {
    state::Future<bool> restored = registerShortcut(state().value());
    co_await restored;
  }
  co_return false;
}

// ---- quick add ----

namespace quick_add_anywhere {

QString channelName() { return QStringLiteral("brimgorn/quick_add"); }

bool hostSaidTrue(const QVariant &answer) { return answer.typeId() == QMetaType::Bool && answer.toBool(); }

const state::NotifierProvider<QuickAddShortcutNotifier> quickAddShortcutProvider([] {
  return std::make_shared<QuickAddShortcutNotifier>();
});

const state::NotifierProvider<ShortcutWorksNotifier> quickAddShortcutWorksProvider([] {
  return std::make_shared<ShortcutWorksNotifier>();
});

state::Future<bool> addFromAnywhere(state::Container &container, QString text) {
  const QString title = text.trimmed();
  if (title.isEmpty()) co_return false;
  // Reads the counter afresh at each call, so values from before and after a wait can be compared.
  const auto accountChanges = [&container] {
    return container.read(appServicesProvider)->sync->session().accountChanges().value();
  };
  try {
    // Has to be taken before the lists are awaited: if it is 4 here and 5 afterwards, the account
    // changed and nothing is added.
    const int generation = accountChanges();
    state::Future<QList<providers::ListDto>> loading = providers::listsProvider.element(container).nextValue();
    const QList<providers::ListDto> lists = co_await loading;
    // Signed in or out meanwhile: the line belongs to the account it was typed under.
    if (accountChanges() != generation) co_return false;
    // Also guards lists.first() below, which needs at least one entry.
    if (lists.isEmpty()) co_return false;
    const std::optional<QString> selected = container.read(providers::selectedListProvider);
    // Without a selection no list matches, so the search ends at lists.end() and the first list is
    // used, just as for a selected id that is not among the lists.
    const auto chosen = std::find_if(lists.begin(), lists.end(),
                                     [&](const providers::ListDto &list) { return selected && list.id == *selected; });
    const providers::ListDto &list = chosen != lists.end() ? *chosen : lists.first();
    const providers::TaskCreator create = container.read(providers::taskCreatorProvider);
    state::Future<providers::TaskDto> created = create(list.id, title);
    // Waits for the creation to finish, so a failure there still turns into false.
    co_await created;
    co_return true;
  } catch (...) {
    co_return false;
  }
}

}  // namespace quick_add_anywhere
}  // namespace brimgorn
