// Asks, before the system does, whether reminders may notify. It waits for a calm moment (no
// text field holds the keyboard focus, and its route is the one on top), checking again every
// second, then shows one dialog at a time: "Allow notifications" runs the allow action, "Not now"
// or closing the dialog runs the later action. It shows its child unchanged.
// Keys: "preprompt" (the dialog), "preprompt-title", "preprompt-text", "preprompt-later",
// "preprompt-allow". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "app/src/ui/kit/child_host.h"

class QDialog;

namespace brimgorn {

class PermissionPrePrompt : public kit::ChildHost {
  Q_OBJECT

 public:
  using Action = std::function<state::Future<void>()>;
  // Owns `child`; `wanted` must outlive it. `retry` is the wait between two checks for a calm
  // moment (one second; tests pass a shorter one).
  PermissionPrePrompt(state::Observable<bool> &wanted, Action onAllow, Action onLater, QWidget *child,
                      QWidget *parent = nullptr, std::chrono::milliseconds retry = std::chrono::seconds(1));
  ~PermissionPrePrompt() override;

  bool asking() const { return _asking; }
  // A calm moment: no text field holds the keyboard focus, and its route is the one on top.
  bool calm() const;

 private:
  void followWanted();
  void tryToAsk();
  state::Future<bool> ask();

  state::Observable<bool> *_wanted;
  state::Listening _wantedWatch;
  Action _onAllow, _onLater;
  bool _asking = false;
  std::chrono::milliseconds _retryEvery;
  QTimer _retry;
};

}  // namespace brimgorn
