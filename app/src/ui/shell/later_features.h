// What the home page reaches in screens that later work builds: their pages (each the shared
// "Not in this build yet." page that names the feature), the ways to open them, and the values
// they would provide. None of these pretends to be the feature: the focus phase never runs, no
// world request or wild board comes, the passphrase is never reset elsewhere.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/provider.h"
#include "app/src/ui/focus/focus_values.h"  // focus_page::focusOnTask

namespace brimgorn {

// The stand-in pages, one per feature ("placeholder-<feature>").
namespace later {

QWidget *worldPage();
QWidget *focusPage();
QWidget *habitsPage();
QWidget *wildsPage();
QWidget *confirmPassphrasePage();

}  // namespace later

// A request counter: every new value is one more request.
class RequestNotifier : public state::Notifier<int> {
 public:
  int build(state::Ref) override { return 0; }
  void request() { setState(state() + 1); }
};

// A task id that asks for the focus page; none at first.
class TaskRequestNotifier : public state::Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build(state::Ref) override { return std::nullopt; }
  void set(std::optional<QString> id) { setState(std::move(id)); }
};

class FlagNotifier : public state::Notifier<bool> {
 public:
  bool build(state::Ref) override { return false; }
  void set(bool flag) { setState(flag); }
};

namespace focus {
// Whether a focus phase runs.
extern const state::Provider<bool> focusRunningProvider;
extern const state::NotifierProvider<TaskRequestNotifier> focusRequestProvider;
// Whether the focus page draws its desktop frame.
extern const state::NotifierProvider<FlagNotifier> desktopFrameProvider;
}  // namespace focus

namespace world {
// Requests to open the world page.
extern const state::NotifierProvider<RequestNotifier> openWorldProvider;
// The world feature's on flag as the habits page keeps it: the world state's.
extern const state::Provider<bool> habitWorldOnProvider;
// Whether one of today's wild boards is open. The world is not in this build: this fails, which
// counts as nothing.
extern const state::AsyncProvider<bool> wildBoardOpenProvider;
}  // namespace world

namespace account {
// Whether the passphrase was reset on another device. No account in this build: false.
extern const state::Provider<bool> passphraseChangedProvider;
}  // namespace account

}  // namespace brimgorn
