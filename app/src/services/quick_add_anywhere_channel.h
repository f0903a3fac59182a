// Quick add from anywhere, the interface layer's end of the host channel "brimgorn/quick_add":
// the chosen shortcut and its preference, and the line the panel hands back turned into a task,
// unparsed, in the selected or the first list. The view that configures and locks the host's
// panel is QuickAddHost (app/src/ui/tasks/views/quick_add_host.h). The host
// (host/quick_add_anywhere_host.h) maps the stored key code and modifiers to X11.
// Event-loop thread only.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>

#include "app/src/core/host_channel.h"
#include "app/src/state/async_value.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

// A host shortcut: a virtual key code and a modifier mask (command 0x100, shift 0x200, option
// 0x800, control 0x1000), with the host's spelling for display. The label takes no part in
// equality or in the hash.
class QuickAddShortcut {
 public:
  static constexpr const char *kPreferenceKey = "gornbrim.quick_add_shortcut";

  QuickAddShortcut(qint64 keyCode, qint64 modifiers, QString label)
      : _keyCode(keyCode), _modifiers(modifiers), _label(std::move(label)) {}

  // Control-option-Space: option-Space opens the window menu on most Linux desktops.
  static QuickAddShortcut defaultShortcut() { return {49, 0x1800, QStringLiteral("Ctrl+Alt+Space")}; }

  qint64 keyCode() const { return _keyCode; }
  qint64 modifiers() const { return _modifiers; }
  const QString &label() const { return _label; }
  // The label as keys read on Linux ("Ctrl+Alt+Space"): a label stored with the modifier glyphs
  // of earlier versions (⌃ ⌥ ⇧ ⌘ and ↩ ⇥ ← → ↓ ↑) reads the same.
  QString keysText() const;

  // "keyCode" and "modifiers"; the label stays here.
  QVariantMap toMap() const;
  // A map whose "keyCode" and "modifiers" are integers and whose "label" is a text; else none.
  static std::optional<QuickAddShortcut> fromMap(const QVariant &value);
  // The preference's three texts (key code and modifiers in decimal, the label); the default
  // shortcut for anything else.
  static QuickAddShortcut load();
  void save() const;

  bool operator==(const QuickAddShortcut &other) const {
    return _keyCode == other._keyCode && _modifiers == other._modifiers;
  }

 private:
  qint64 _keyCode;
  qint64 _modifiers;
  QString _label;
};

inline size_t qHash(const QuickAddShortcut &shortcut, size_t seed = 0) {
  return qHashMulti(seed, shortcut.keyCode(), shortcut.modifiers());
}

// Whether the host could register the current shortcut: true at first, then the host's last
// answer to a registration or a configuration.
class ShortcutWorksNotifier : public state::Notifier<bool> {
 public:
  bool build(state::Ref) override { return true; }
  void set(bool works) { setState(works); }
};

// Holds the chosen shortcut; its first value is QuickAddShortcut::load().
class QuickAddShortcutNotifier : public state::Notifier<state::AsyncValue<QuickAddShortcut>>,
                                 public std::enable_shared_from_this<QuickAddShortcutNotifier> {
 public:
  state::AsyncValue<QuickAddShortcut> build(state::Ref ref) override;

  // Registers `shortcut` with the host. Accepted: saved, working (quickAddShortcutWorksProvider
  // of this notifier's container), and the state; answers true.
  // Refused (or no answer, or a host error): the shortcut held before is registered again and
  // the answer is false, nothing saved. No hub, or a host without the channel, fails with
  // HostChannelMissing.
  state::Future<bool> use(QuickAddShortcut shortcut);

 private:
  // "setHotKey": the host's boolean; no answer and host errors count as false.
  state::Future<bool> registerShortcut(QuickAddShortcut shortcut);

  // The host's hub of this notifier's container (hostMessengerProvider).
  ChannelMessenger *_host = nullptr;
};

namespace quick_add_anywhere {

// The channel's name, "brimgorn/quick_add".
QString channelName();
// The host's boolean answer: none, or any other value, is false.
bool hostSaidTrue(const QVariant &answer);

extern const state::NotifierProvider<QuickAddShortcutNotifier> quickAddShortcutProvider;

extern const state::NotifierProvider<ShortcutWorksNotifier> quickAddShortcutWorksProvider;

// Adds `text`, trimmed and unparsed, at the end of the selected list, or of the first list when
// the selection is no list. False for an empty line, no lists, an account change (of the
// container's services' sync session) while the lists load, or any failure.
state::Future<bool> addFromAnywhere(state::Container &container, QString text);

}  // namespace quick_add_anywhere
}  // namespace brimgorn
