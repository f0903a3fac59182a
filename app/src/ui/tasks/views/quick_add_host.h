// The view that the home page puts around its shell for quick add from anywhere: it keeps the
// host's panel (channel "brimgorn/quick_add") configured, locked with the app, and answers the
// lines the panel hands back. Draws nothing of its own. Event-loop thread only.
#pragma once

#include <QVariantMap>

#include <optional>

#include "app/src/core/host_channel.h"
#include "app/src/services/quick_add_anywhere_channel.h"
#include "app/src/state/container.h"
#include "app/src/state/observable.h"
#include "app/src/ui/kit/child_host.h"
#include "app/src/ui/lock/app_locked.h"

namespace brimgorn {

struct AppServices;

// The host view that the home page puts around its shell. From its first showing it tells the
// host the lock state (every change), configures it with the shortcut and the texts of the view's
// language whenever either changes, dismisses the panel when the account changes, and answers
// the host's "add" while it lives: false until it has sent an unlocked state. The gate's lock and
// the account changes are those of the services of the container it lies under
// (appServicesProvider), which outlive it.
class QuickAddHost : public kit::ChildHost {
  Q_OBJECT

 public:
  // Speaks with the host through its hub `host` (the container's hostMessengerProvider; none:
  // nobody calls), which must outlive it.
  QuickAddHost(ChannelMessenger *host, QWidget *child, QWidget *parent = nullptr);
  ~QuickAddHost() override;

 protected:
  // The first showing, and the nearest lock wherever the view moves.
  bool event(QEvent *event) override;

 private:
  // Listens to the gate's lock and the account changes of `services`, once per services.
  void followServices(AppServices &services);
  void refresh();
  void sendLocked(bool locked);
  void configure(const QuickAddShortcut &shortcut);
  void lockChanged(bool locked);
  void accountChanged();
  void handle(const MethodCall &call, const ChannelResult &result);

  HostChannel _channel;
  // What was last sent to the host; none before the first send.
  std::optional<bool> _lastLocked;
  std::optional<QVariantMap> _lastConfigured;
  std::optional<QuickAddShortcut> _shortcut;
  bool _shown = false;
  // The container the view follows; null before it lies under one.
  state::Container *_container = nullptr;
  // The services of that container; null before.
  AppServices *_services = nullptr;
  AppLockedWatch _lockWatch;
  state::Listening _lockedNow;
  state::Listening _accounts;
};

}  // namespace brimgorn
