// The application's life-cycle as the host reports it on "brimgorn/lifecycle" (raw messages
// "AppLifecycleState." + "resumed", "inactive" or "hidden"). One per process, attached to the
// hub by the entry point; views and services listen to its signals. Event-loop thread only.
#pragma once

#include <QObject>

#include <optional>

#include "host/channel_hub.h"

namespace brimgorn {

enum class LifecycleState { resumed, inactive, hidden };

class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  static AppLifecycle &shared();

  // Starts listening on the interface side of the hub (once; a second attach moves it there).
  void attach(ChannelMessenger &app);
  // Takes one raw message; anything but the three states is ignored.
  void take(const QByteArray &message);

  // The last state reported, nothing before the first.
  std::optional<LifecycleState> state() const { return _state; }

 signals:
  // Every report, also one that repeats the state.
  void reported(brimgorn::LifecycleState state);
  void resumed();

 private:
  std::optional<LifecycleState> _state;
};

}  // namespace brimgorn
