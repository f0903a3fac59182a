#include "app/src/ui/splits/splits_services.h"

#include "app/l10n/texts/splits.h"
#include "app/src/core/providers.h"

namespace brimgorn {

namespace splits {

namespace {

// The user's explicit choice: neither set means none was made.
const state::NotifierProvider<LocalFlag> splitsChosenOnProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.splits.chosenOn"), false);
});
const state::NotifierProvider<LocalFlag> splitsChosenOffProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.splits.chosenOff"), false);
});

}  // namespace

state::Future<QList<bridge::SplitDto>> CoreSplitApi::list() { return bridge::split::listSplits(); }

bridge::SplitSumsDto CoreSplitApi::sums(const bridge::SplitDto &split) { return bridge::split::splitSums(split); }

const state::Provider<std::shared_ptr<SplitApi>> splitApiProvider([](state::Ref) -> std::shared_ptr<SplitApi> {
  static const auto core = std::make_shared<CoreSplitApi>();
  return core;
});

const state::NotifierProvider<SplitsShownNotifier> splitsShownProvider([] {
  return std::make_shared<SplitsShownNotifier>();
});

const state::AsyncProvider<QList<bridge::SplitDto>> splitsProvider([](state::Ref ref) {
  const bool shown = ref.watch(splitsShownProvider);
  // The tasks counter only while totals are on screen: elsewhere a completed reminder task
  // need not cost a read of every split.
  ref.watch(providers::dataVersionProvider.select([shown](const providers::DataVersion &v) {
    return std::make_pair(v.splits(), shown ? v.tasks() : std::int64_t{0});
  }));
  return ref.watch(splitApiProvider)->list();
});

const state::NotifierProvider<SelectedSplitNotifier> selectedSplitProvider([] {
  return std::make_shared<SelectedSplitNotifier>();
});

const state::Provider<bool> splitsOnProvider([](state::Ref ref) {
  if (ref.watch(splitsChosenOffProvider)) return false;
  if (ref.watch(splitsChosenOnProvider)) return true;
  // A list still loading or failed counts as empty; the requests matter only while it is.
  const state::AsyncValue<QList<bridge::SplitDto>> list = ref.watch(splitsProvider);
  if (list.hasValue() && !list.value().isEmpty()) return true;
  return ref.watch(groups::waitingRequestsProvider) > 0;
});

void setSplitsOn(state::Container &container, bool on) {
  container.notifier(splitsChosenOnProvider)->set(on);
  container.notifier(splitsChosenOffProvider)->set(!on);
}

const state::NotifierProvider<LocalFlag> featureSwitchProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.feature_switch"), false);
});

const state::AsyncFamily<QString, std::optional<TaskSource>> taskSourceProvider([](state::Ref ref, const QString &) {
  ref.watch(providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.splits(); }));
  return state::Future<std::optional<TaskSource>>::ready(std::nullopt);
});

}  // namespace splits

namespace splits_page {

bool debtLive(const bridge::SplitDebtDto &debt) { return debt.state != bridge::DebtStateDto::cancelled; }

bool splitOpen(const bridge::SplitDto &split) {
  for (const bridge::SplitDebtDto &debt : split.debts) {
    if (debt.state == bridge::DebtStateDto::open) return true;
  }
  return false;
}

std::int64_t openLeft(const bridge::SplitDto &split) {
  std::int64_t left = 0;
  for (const bridge::SplitDebtDto &debt : split.debts) {
    if (debt.state == bridge::DebtStateDto::open) left += debt.amount;
  }
  return left;
}

std::pair<std::int64_t, std::int64_t> splitTotals(const QList<bridge::SplitDto> &splits) {
  std::int64_t owedToMe = 0, iOwe = 0;
  for (const bridge::SplitDto &split : splits) {
    if (!splitOpen(split)) continue;
    const bool paidByMe = split.payer < split.people.size() && split.people[split.payer].me;
    (paidByMe ? owedToMe : iOwe) += openLeft(split);
  }
  return {owedToMe, iOwe};
}

QString splitTitle(const l10n::AppLocalizations &l, const bridge::SplitDto &split) {
  if (!split.title.isEmpty()) return split.title;
  QList<QString> others;
  for (const bridge::SplitPersonDto &person : split.people) {
    if (!person.me) others.append(person.name);
  }
  if (others.size() == 1) return others.front();
  return l10n::SplitsTexts::of(l).billFor.arg(others.size() + 1);
}

// The next calendar day, not local midnight plus 24 hours: on a 25-hour day that is still today.
QDate tomorrow(const dates::Now &now) { return dates::today(now).addDays(1); }

}  // namespace splits_page

namespace groups {

const state::Provider<bool> groupsOnProvider([](state::Ref ref) { return ref.watch(splits::featureSwitchProvider); });
// The groups are not in this build: nothing can be waiting.
const state::Provider<int> waitingRequestsProvider([](state::Ref ref) {
  ref.watch(groupsOnProvider);
  return 0;
});

}  // namespace groups

}  // namespace brimgorn
