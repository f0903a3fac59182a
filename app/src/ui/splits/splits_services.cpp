#include "app/src/ui/splits/splits_services.h"

#include <stdexcept>

#include "app/src/core/providers.h"

namespace brimgorn {

namespace splits {

const state::AsyncProvider<QList<bridge::SplitDto>> splitsProvider([](state::Ref ref) {
  ref.watch(splitsShownProvider);
  return state::Future<QList<bridge::SplitDto>>::failed(
      std::make_exception_ptr(std::runtime_error("splits are not available in this build")));
});

const state::AsyncFamily<QString, std::optional<TaskSource>> taskSourceProvider([](state::Ref ref, const QString &) {
  ref.watch(providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.splits(); }));
  return state::Future<std::optional<TaskSource>>::ready(std::nullopt);
});

const state::NotifierProvider<LocalFlag> splitsChosenOnProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.splits.chosenOn"), false);
});
const state::NotifierProvider<LocalFlag> splitsChosenOffProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.splits.chosenOff"), false);
});

void setSplitsOn(state::Container &container, bool on) {
  container.notifier(splitsChosenOnProvider)->set(on);
  container.notifier(splitsChosenOffProvider)->set(!on);
}

// With no choice of the user's stored, splitting shows exactly when splits exist or requests
// wait; a list still loading or failed counts as empty.
const state::Provider<bool> splitsOnProvider([](state::Ref ref) {
  if (ref.watch(splitsChosenOffProvider)) return false;
  if (ref.watch(splitsChosenOnProvider)) return true;
  const state::AsyncValue<QList<bridge::SplitDto>> list = ref.watch(splitsProvider);
  const bool any = list.hasValue() && !list.value().isEmpty();
  return any || ref.watch(groups::waitingRequestsProvider) > 0;
});

const state::NotifierProvider<SplitsShownNotifier> splitsShownProvider([] {
  return std::make_shared<SplitsShownNotifier>();
});

}  // namespace splits

namespace splits_page {

std::pair<std::int64_t, std::int64_t> splitTotals(const QList<bridge::SplitDto> &splits) {
  std::int64_t owedToMe = 0, iOwe = 0;
  for (const bridge::SplitDto &split : splits) {
    std::int64_t left = 0;
    bool open = false;
    for (const bridge::SplitDebtDto &debt : split.debts) {
      if (debt.state != bridge::DebtStateDto::open) continue;
      open = true;
      left += debt.amount;
    }
    if (!open) continue;
    const bool paidByMe = split.payer < split.people.size() && split.people[split.payer].me;
    (paidByMe ? owedToMe : iOwe) += left;
  }
  return {owedToMe, iOwe};
}

}  // namespace splits_page

namespace groups {

const state::Provider<bool> groupsOnProvider([](state::Ref) { return false; });
// The groups are not in this build: nothing can be waiting.
const state::Provider<int> waitingRequestsProvider([](state::Ref ref) {
  ref.watch(groupsOnProvider);
  return 0;
});

}  // namespace groups

}  // namespace brimgorn
