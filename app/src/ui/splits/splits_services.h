// What the shell reads from the bill-splitting and groups screens. Those screens are not in this
// build: the splits list fails ("not available") and counts as empty, so bill splitting is not
// shown; the groups feature is off with no request waiting. The splits-shown flag and the totals
// of a list of splits are real.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

#include "app/src/core/local_flag.h"
#include "app/src/state/container.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

namespace splits {

// Whether bill splitting is shown: off when the user turned it off ("brimgorn.splits.chosenOff"),
// else on when the user turned it on ("brimgorn.splits.chosenOn"), else exactly when splits exist
// or a group request waits.
extern const state::Provider<bool> splitsOnProvider;
// The user's choice, each preference a LocalFlag (off by default); setSplitsOn writes both.
extern const state::NotifierProvider<LocalFlag> splitsChosenOnProvider;
extern const state::NotifierProvider<LocalFlag> splitsChosenOffProvider;
// Stores the choice: "brimgorn.splits.chosenOn" becomes `on`, "brimgorn.splits.chosenOff" its
// opposite.
void setSplitsOn(state::Container &container, bool on);
// The user's splits.
extern const state::AsyncProvider<QList<bridge::SplitDto>> splitsProvider;

// Whether a splits screen is showing; false at start.
class SplitsShownNotifier : public state::Notifier<bool> {
 public:
  bool build(state::Ref) override { return false; }
  void set(bool shown) { setState(shown); }
};
extern const state::NotifierProvider<SplitsShownNotifier> splitsShownProvider;

// Where a task came from: the split one of whose debts names it, or, without a split id, a group
// request that created it.
struct TaskSource {
  std::optional<QString> splitId;
  bool operator==(const TaskSource &) const = default;
};
// By task id, read again when the splits counter moves. With no splits and group sharing off in
// this build, every task has none.
extern const state::AsyncFamily<QString, std::optional<TaskSource>> taskSourceProvider;

}  // namespace splits

namespace splits_page {

// Over the open splits: what is still owed to the user (the user paid) and what the user still
// owes, in whole đồng. Settled and cancelled debts never count.
std::pair<std::int64_t, std::int64_t> splitTotals(const QList<bridge::SplitDto> &splits);

}  // namespace splits_page

namespace groups {

// Whether the groups feature is on; off by default.
extern const state::Provider<bool> groupsOnProvider;
// The group requests waiting for this device; 0 while groups are off.
extern const state::Provider<int> waitingRequestsProvider;

}  // namespace groups

}  // namespace brimgorn
