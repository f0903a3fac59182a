// What bill splitting shares between its screens and the shell: the access to the core's splits
// functions, the list of bills and debts kept fresh by the change counters, whether a view that
// shows totals is on screen, the split selected in the wide layout, the switch that decides
// whether bill splitting is offered, the system's feature switch, and the small rules about
// splits (which debts count, what is open, the totals, a split's title, tomorrow). The groups
// are not in this build: group sharing follows the feature switch and nothing is ever waiting.
// Event-loop thread only.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "app/l10n/app_localizations.h"
#include "app/src/core/dates.h"
#include "app/src/core/local_flag.h"
#include "app/src/state/container.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

namespace splits {

// The core's splits functions that the screens read through a provider, so that a test can put
// another implementation in their place. Calls that write go to the bridge calls directly.
class SplitApi {
 public:
  virtual ~SplitApi() = default;
  // Every live split, newest date first.
  virtual state::Future<QList<bridge::SplitDto>> list() = 0;
  // The core's running sums of a saved or unsaved split, answered at once.
  virtual bridge::SplitSumsDto sums(const bridge::SplitDto &split) = 0;
};

// The one implementation: stateless, over the bridge client.
class CoreSplitApi final : public SplitApi {
 public:
  state::Future<QList<bridge::SplitDto>> list() override;
  bridge::SplitSumsDto sums(const bridge::SplitDto &split) override;
};

extern const state::Provider<std::shared_ptr<SplitApi>> splitApiProvider;

// Whether a view that shows split totals is on screen; false at start. Set by the shell.
class SplitsShownNotifier : public state::Notifier<bool> {
 public:
  bool build(state::Ref) override { return false; }
  void set(bool shown) { setState(shown); }
};
extern const state::NotifierProvider<SplitsShownNotifier> splitsShownProvider;

// The user's splits, read again after every stored change of splits, when the shown flag flips
// and, while it is true, after every change of tasks (a debt's state follows its reminder task).
// A re-read keeps the previous list readable.
extern const state::AsyncProvider<QList<bridge::SplitDto>> splitsProvider;

// The split shown beside the list in the wide layout; none at start.
class SelectedSplitNotifier : public state::Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build(state::Ref) override { return std::nullopt; }
  void set(std::optional<QString> id) { setState(std::move(id)); }
};
extern const state::NotifierProvider<SelectedSplitNotifier> selectedSplitProvider;

// Whether bill splitting is offered: false when the user chose it off, true when chosen on, else
// exactly when the list has been read and holds a split or a group request waits. Watches only
// what decides it.
extern const state::Provider<bool> splitsOnProvider;
// Stores the user's choice: "brimgorn.splits.chosenOn" becomes `on`, then
// "brimgorn.splits.chosenOff" its opposite. A choice is never cleared again.
void setSplitsOn(state::Container &container, bool on);

// The feature switch of the whole system: the hidden preference "brimgorn.feature_switch", off
// by default, which no control sets. Group sharing and the camera choice for bills follow it.
extern const state::NotifierProvider<LocalFlag> featureSwitchProvider;

// Where a task came from: the split one of whose debts names it, or, without a split id, a group
// request that created it.
struct TaskSource {
  std::optional<QString> splitId;
  bool operator==(const TaskSource &) const = default;
};
// By task id, read again when the splits counter moves. Not built yet: every task has none.
extern const state::AsyncFamily<QString, std::optional<TaskSource>> taskSourceProvider;

}  // namespace splits

namespace splits_page {

// Whether a debt still counts: any state but cancelled.
bool debtLive(const bridge::SplitDebtDto &debt);
// Whether at least one of the split's debts is open.
bool splitOpen(const bridge::SplitDto &split);
// The sum of the split's open debts.
std::int64_t openLeft(const bridge::SplitDto &split);
// Over the open splits: what is still owed to the user (the user paid) and what the user still
// owes, in whole đồng. Settled and cancelled debts never count.
std::pair<std::int64_t, std::int64_t> splitTotals(const QList<bridge::SplitDto> &splits);
// The stored title; without one, the only other person's name, else "Bill for N" counting the
// user.
QString splitTitle(const l10n::AppLocalizations &l, const bridge::SplitDto &split);
// The calendar day after today in local time (the clock `now`, the system's when empty), also
// across a change of daylight saving time.
QDate tomorrow(const dates::Now &now = {});

}  // namespace splits_page

namespace groups {

// Whether group sharing is on: the feature switch.
extern const state::Provider<bool> groupsOnProvider;
// The group requests waiting for this device; always 0, the groups not being in this build.
extern const state::Provider<int> waitingRequestsProvider;

}  // namespace groups

}  // namespace brimgorn
