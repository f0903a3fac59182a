// The editable bill of the splits screens: one SplitDraft is made for a new bill, a saved split
// or a scanned receipt, shared (std::shared_ptr) by the screen that opens the editor, the editor
// and the review, changed in place and turned into a SplitDto for the core's sums and for saving.
// The draft keeps its indices consistent (every share's and debt's person and the payer name a
// person of the bill) but leaves the core's limits to the core, on save. Beside it, the
// reminder tasks that go with a save. Event-loop thread only.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

#include "app/l10n/app_localizations.h"
#include "app/src/core/dates.h"
#include "bridge_client/dto.h"

namespace brimgorn {

namespace splits {

// One line of a bill.
struct DraftItem {
  QString name;
  std::uint32_t qty = 1;    // shown only: the shares are weighed by units
  std::int64_t amount = 0;  // the line's total in đồng
  // Who had the line and in what proportion, (person index, units ≥ 1), in the order added; a
  // person without an entry has no share.
  QList<std::pair<int, std::uint32_t>> units;
  // The receipt reader was unsure of this line; cleared once the user touches it.
  bool uncertain = false;
};

class SplitDraft {
 public:
  SplitDraft(QDate day, QList<bridge::SplitPersonDto> persons);

  // A new bill dated today (the clock `now`) with the user, named `meName`, as its only person.
  static SplitDraft fresh(const QString &meName, std::optional<QByteArray> photo = std::nullopt,
                          const dates::Now &now = {});
  // An editable copy of a saved split; a date that does not read dates it today.
  static SplitDraft of(const bridge::SplitDto &split, const dates::Now &now = {});

  // A read receipt in place of every line (typed ones too), with its charges and printed total;
  // people, payer, title, date and debts stay.
  void fillFromBill(const bridge::BillDraftDto &bill);
  void addPerson(const QString &name);
  // The same person (the user or not) under a new name.
  void renamePerson(int index, const QString &name);
  // Drops the person, their shares and their debt; later people move down one place in every
  // share and debt; the payer moves with them, or becomes the first person when removed.
  void removePerson(int index);
  // Every line shared one unit each by everyone, in the order of the people.
  void splitEvenly();
  // The record for the core: the title trimmed, the date as "YYYY-MM-DD", amounts as they are.
  bridge::SplitDto toDto() const;

  QString id;     // empty for a new bill
  QString title;  // as typed
  QDate date;
  QList<bridge::SplitPersonDto> people;
  int payer = 0;
  QList<DraftItem> items;
  std::int64_t vat = 0, service = 0, discount = 0;
  std::optional<std::int64_t> billTotal;
  QList<bridge::SplitDebtDto> debts;  // as the core last computed them, or as edited
  std::optional<QByteArray> photo;
};

}  // namespace splits

namespace draft {

// One reminder task per debt, in order, due on `day`: titled by debtTitle (named after the
// debtor when the user paid, else after the payer), its notes the debtor's items, one a line.
QList<bridge::DebtTaskDto> debtTasks(const l10n::AppLocalizations &l, const bridge::SplitDto &split,
                                     const QList<bridge::SplitDebtDto> &debts, const QDate &day);
// "Collect 120,000đ from Lan" when the user paid, else "Pay Lan 120,000đ", with ", " and the
// trimmed bill title after it when there is one.
QString debtTitle(const l10n::AppLocalizations &l, std::int64_t amount, bool userPaid, const QString &name,
                  const QString &billTitle);
// The names of the bill's items that hold a share of `person`, in bill order, as stored.
QList<QString> itemsOf(const bridge::SplitDto &split, int person);

}  // namespace draft

}  // namespace brimgorn
