// The splits providers and rules: totals, titles, the day of tomorrow and the bill-splitting switch.
#include "app/src/ui/splits/splits_services.h"

#include <gtest/gtest.h>

namespace brimgorn {
namespace {

bridge::SplitDto split(bool paidByMe, std::initializer_list<std::pair<std::int64_t, bridge::DebtStateDto>> debts) {
  bridge::SplitDto s;
  s.people = {bridge::SplitPersonDto{QStringLiteral("An"), !paidByMe},
              bridge::SplitPersonDto{QStringLiteral("Me"), paidByMe}};
  s.payer = 1;
  for (const auto &[amount, state] : debts) s.debts.append(bridge::SplitDebtDto{0, amount, false, std::nullopt, state});
  return s;
}

TEST(SplitTotals, CountsOpenDebtsByWhoPaid) {
  using enum bridge::DebtStateDto;
  const QList<bridge::SplitDto> list = {
      split(true, {{100000, open}, {50000, settled}, {7000, open}}),
      split(true, {{30000, cancelled}, {20000, settled}}),  // nothing open: no part of either total
      split(false, {{40000, open}, {1000, cancelled}}),
  };
  EXPECT_EQ(splits_page::splitTotals(list), std::make_pair(std::int64_t{107000}, std::int64_t{40000}));
  EXPECT_EQ(splits_page::splitTotals({}), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // A payer index outside the people list is not the user.
  bridge::SplitDto odd = split(true, {{5, open}});
  odd.payer = 9;
  EXPECT_EQ(splits_page::splitTotals({odd}), std::make_pair(std::int64_t{0}, std::int64_t{5}));
}

}  // namespace
}  // namespace brimgorn
