// Amounts as text in both languages, and the totals over a list of splits.
#include "app/src/ui/splits/money.h"

#include <QLocale>

#include <gtest/gtest.h>

#include "app/src/ui/splits/splits_services.h"

namespace brimgorn {
namespace {

TEST(Money, GroupsThousandsTheLocalesWayAndAppendsTheDongSign) {
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  // The separator is the locale's own, read at test time.
  const QString dot = QLocale(QStringLiteral("vi")).groupSeparator();
  struct Case {
    std::int64_t amount;
    QString en, vi;
  };
  const Case cases[] = {
      {0, "0đ", "0đ"},
      {999, "999đ", "999đ"},
      {1000, "1,000đ", "1" + dot + "000đ"},
      {1234567, "1,234,567đ", "1" + dot + "234" + dot + "567đ"},
      {-45000, "-45,000đ", "-45" + dot + "000đ"},
      {INT64_MAX, "9,223,372,036,854,775,807đ",
       "9" + dot + "223" + dot + "372" + dot + "036" + dot + "854" + dot + "775" + dot + "807đ"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(money::money(en, c.amount), c.en) << c.amount;
    EXPECT_EQ(money::money(vi, c.amount), c.vi) << c.amount;
  }
}

bridge::SplitDto split(bool paidByMe, std::initializer_list<std::pair<std::int64_t, bridge::DebtStateDto>> debts) {
  bridge::SplitDto s;
  s.people = {bridge::SplitPersonDto{QStringLiteral("An"), !paidByMe}, bridge::SplitPersonDto{QStringLiteral("Me"), paidByMe}};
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
