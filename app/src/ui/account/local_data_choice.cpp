#include "app/src/ui/account/local_data_choice.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "app/l10n/texts/account.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/container.h"
#include "app/src/state/coroutine.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/internal/account_parts.h"
#include "bridge_client/api.h"

namespace brimgorn {

namespace local_data_choice {

const state::Provider<Resolver> localDataResolverProvider([](state::Ref) -> Resolver {
  return [](bool keep) { return bridge::account::resolveLocalData(keep); };
});

}  // namespace local_data_choice

LocalDataChoiceHost::LocalDataChoiceHost(QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  state::follow(
      this,
      [this](state::Ref ref) { follow(ref.watch(syncServiceProvider)); },
      [] {});
}

LocalDataChoiceHost::~LocalDataChoiceHost() = default;

void LocalDataChoiceHost::follow(SyncService *sync) {
  if (sync == _sync) return;
  _sync = sync;
  _flag.reset();
  _counter.reset();
  if (!sync) return;
  SyncNotices &notices = sync->notices();
  _flag = notices.localChoicePending.listen([this](bool) { check(); });
  _counter = notices.localChoiceAsks.listen([this](int) { check(); });
  // A service followed after the first frame is checked as the first one was then.
  if (_shown) QTimer::singleShot(0, this, [this] { check(); });
}

void LocalDataChoiceHost::showEvent(QShowEvent *event) {
  ChildHost::showEvent(event);
  if (_shown) return;
  _shown = true;
  _window = window();
  _window->installEventFilter(this);
  // A flag raised before the host existed is asked about once its first frame is up.
  QTimer::singleShot(0, this, [this] { check(); });
}

bool LocalDataChoiceHost::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Show && _due) {
    QTimer::singleShot(0, this, [this] { check(); });
  }
  return ChildHost::eventFilter(watched, event);
}

void LocalDataChoiceHost::check() {
  if (!_sync || _asking) return;
  // Before the first frame, or with the window closed to the panel: the dialog would stand alone
  // on the desktop. The check waits for the window.
  if (!_shown || !_window->isVisible()) {
    _due = _shown;
    return;
  }
  _due = false;
  if (_sync->notices().localChoicePending.value()) askNow();
}

state::Future<void> LocalDataChoiceHost::askNow() {
  _asking = true;
  QPointer<LocalDataChoiceHost> self(this);
  const l10n::AccountTexts &t = l10n::AccountTexts::of(this);
  state::Future<std::optional<int>> asked = account::ask(
      this, QStringLiteral("local-data"), t.localDataTitle, t.localDataText,
      {{QStringLiteral("local-data-discard"), t.discard}, {QStringLiteral("local-data-add"), t.addToAccount, true}},
      false);
  const std::optional<int> answer = co_await asked;
  if (!self) co_return;
  if (!answer) {
    self->_asking = false;
    co_return;
  }
  // The service outlives the host: the answer, once the core has it, is carried through even if
  // the host goes meanwhile.
  SyncService *sync = self->_sync;
  state::Container *container = state::Container::of(self);
  if (!container || !sync) {
    self->_asking = false;
    co_return;
  }
  try {
    state::Future<void> resolved = container->read(local_data_choice::localDataResolverProvider)(*answer == 1);
    co_await resolved;
  } catch (...) {
    // The flag stays raised: the next report that asks raises the counter, which asks again.
    if (self) self->_asking = false;
    co_return;
  }
  sync->notices().localChoicePending.set(false);
  try {
    state::Future<void> synced = sync->run().syncNow();
    co_await synced;
  } catch (...) {
    // The sync block and the banners show sync problems.
  }
  if (self) self->_asking = false;
}

}  // namespace brimgorn
