/*
 * Turns raw life-cycle messages from the host into a stored state and Qt signals: attach registers
 * take as the channel's handler, and take matches the text after the prefix against three words.
 */
#include "app/src/core/app_lifecycle.h"

#include <array>
#include <utility>

namespace brimgorn {

AppLifecycle &AppLifecycle::shared() {
  static auto *lifecycle = new AppLifecycle;  // lives as long as the hub may deliver
  return *lifecycle;
}

void AppLifecycle::attach(ChannelMessenger &app) {
  app.setMessageHandler(QString::fromLatin1(kLifecycleChannel), [this](const QByteArray &message) { take(message); });
}

void AppLifecycle::take(const QByteArray &message) {
  static const std::array<std::pair<const char *, LifecycleState>, 3> kStates{{{"resumed", LifecycleState::resumed},
                                                                               {"inactive", LifecycleState::inactive},
                                                                               {"hidden", LifecycleState::hidden}}};
  if (!message.startsWith(kLifecyclePrefix)) return;
  // sizeof counts the closing zero of the prefix, hence the minus one.
  const QByteArray word = message.mid(qsizetype(sizeof(kLifecyclePrefix) - 1));
  for (const auto &[name, state] : kStates) {
    if (word != name) continue;
    // Stored before the signals, so a slot that reads state() sees the new value.
    _state = state;
    emit reported(state);
    if (state == LifecycleState::resumed) emit resumed();
    return;
  }
}

}  // namespace brimgorn
