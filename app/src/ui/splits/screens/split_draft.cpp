/*
 * Holds a bill while it is being edited and turns it back into a record. A draft starts from a
 * single person or a stored split, may have its lines replaced from a scanned receipt, is changed
 * in place and is then copied out by toDto. People are known by their position in the list, so
 * removing one has to renumber shares, debts and payer together. The reminder helpers read a
 * finished record and not the draft, so toDto comes before them.
 */
#include "app/src/ui/splits/screens/split_draft.h"

#include "app/l10n/texts/splits.h"
#include "app/src/core/money.h"

namespace brimgorn {

namespace splits {

SplitDraft::SplitDraft(QDate day, QList<bridge::SplitPersonDto> persons)
    : date(std::move(day)), people(std::move(persons)) {}

SplitDraft SplitDraft::fresh(const QString &meName, std::optional<QByteArray> photo, const dates::Now &now) {
  SplitDraft draft(dates::today(now), {bridge::SplitPersonDto{meName, true}});
  draft.photo = std::move(photo);
  return draft;
}

SplitDraft SplitDraft::of(const bridge::SplitDto &split, const dates::Now &now) {
  QDate day;
  try {
    day = dates::parseIsoDate(split.date);
  } catch (const dates::FormatError &) {
    // The split stays editable when its date does not parse: "2024-02-30" becomes the clock's
    // today. Exceptions other than FormatError still pass through.
    day = dates::today(now);
  }
  SplitDraft draft(day, split.people);
  draft.id = split.id;
  draft.title = split.title;
  draft.payer = split.payer;
  for (const bridge::SplitItemDto &item : split.items) {
    // A stored line counts as sure even if the record marked it uncertain, as the flag is set to
    // false here.
    DraftItem line{item.name, item.qty, item.amount, {}, false};
    for (const bridge::SplitShareDto &share : item.shares) line.units.append({share.person, share.units});
    draft.items.append(std::move(line));
  }
  draft.vat = split.vat;
  draft.service = split.service;
  draft.discount = split.discount;
  draft.billTotal = split.billTotal;
  draft.debts = split.debts;
  return draft;
}

void SplitDraft::fillFromBill(const bridge::BillDraftDto &bill) {
  items.clear();
  // Shares on the receipt's lines are not taken over, so each new line starts with nobody on it,
  // while its uncertain mark is kept.
  for (const bridge::SplitItemDto &line : bill.items)
    items.append(DraftItem{line.name, line.qty, line.amount, {}, line.uncertain});
  vat = bill.vat;
  service = bill.service;
  discount = bill.discount;
  billTotal = bill.total;
}

void SplitDraft::addPerson(const QString &name) { people.append(bridge::SplitPersonDto{name, false}); }

void SplitDraft::renamePerson(int index, const QString &name) {
  if (index < 0 || index >= people.size()) return;
  people[index] = bridge::SplitPersonDto{name, people[index].me};
}

void SplitDraft::removePerson(int index) {
  if (index < 0 || index >= people.size()) return;
  people.removeAt(index);
  // Entries of the removed person go and higher indices drop by one: removing person 1 turns (0,
  // 1), (2, 3) into (0, 1), (1, 3). A line that only they shared ends with no units.
  for (DraftItem &item : items) {
    QList<std::pair<int, std::uint32_t>> kept;
    for (const auto &[person, count] : item.units) {
      if (person == index) continue;
      kept.append({person > index ? person - 1 : person, count});
    }
    item.units = std::move(kept);
  }
  QList<bridge::SplitDebtDto> moved;
  for (bridge::SplitDebtDto debt : debts) {
    if (debt.person == index) continue;
    if (debt.person > index) --debt.person;
    moved.append(std::move(debt));
  }
  debts = std::move(moved);
  if (payer == index) {
    payer = 0;
  } else if (payer > index) {
    --payer;
  }
}

void SplitDraft::splitEvenly() {
  for (DraftItem &item : items) {
    item.units.clear();
    for (int person = 0; person < people.size(); ++person) item.units.append({person, 1});
  }
}

bridge::SplitDto SplitDraft::toDto() const {
  bridge::SplitDto dto;
  dto.id = id;
  dto.title = title.trimmed();
  dto.date = dates::isoDate(date);
  dto.people = people;
  // The record holds person indices in one byte, so the cast is exact up to 255.
  dto.payer = static_cast<std::uint8_t>(payer);
  for (const DraftItem &item : items) {
    bridge::SplitItemDto line{item.name, item.qty, item.amount, {}, item.uncertain};
    for (const auto &[person, count] : item.units) {
      line.shares.append(bridge::SplitShareDto{static_cast<std::uint8_t>(person), count});
    }
    dto.items.append(std::move(line));
  }
  dto.vat = vat;
  dto.service = service;
  dto.discount = discount;
  dto.billTotal = billTotal;
  dto.debts = debts;
  return dto;
}

}  // namespace splits

namespace draft {

QList<bridge::DebtTaskDto> debtTasks(const l10n::AppLocalizations &l, const bridge::SplitDto &split,
                                     const QList<bridge::SplitDebtDto> &debts, const QDate &day) {
  auto nameAt = [&split](int index) {
    return index >= 0 && index < split.people.size() ? split.people[index].name : QString();
  };
  const bool userPaid = split.payer < split.people.size() && split.people[split.payer].me;
  QList<bridge::DebtTaskDto> tasks;
  for (const bridge::SplitDebtDto &debt : debts) {
    // When the user paid, each task names its debtor; otherwise it names the payer, whoever owes.
    // An index outside the people gives an empty name.
    const QString name = userPaid ? nameAt(debt.person) : nameAt(split.payer);
    tasks.append(bridge::DebtTaskDto{debt.person, debtTitle(l, debt.amount, userPaid, name, split.title),
                                     itemsOf(split, debt.person).join(QLatin1Char('\n')), dates::isoDate(day)});
  }
  return tasks;
}

QString debtTitle(const l10n::AppLocalizations &l, std::int64_t amount, bool userPaid, const QString &name,
                  const QString &billTitle) {
  const l10n::SplitsTexts &t = l10n::SplitsTexts::of(l);
  const QString m = money::money(l, amount);
  // Both values go in with one arg call, so a name that contains "%1" is not substituted again.
  // The argument order differs because one text takes the amount first and the other the name.
  QString title = userPaid ? t.collectFrom.arg(m, name) : t.payTo.arg(name, m);
  const QString trimmed = billTitle.trimmed();
  if (!trimmed.isEmpty()) title += QStringLiteral(", ") + trimmed;
  return title;
}

QList<QString> itemsOf(const bridge::SplitDto &split, int person) {
  QList<QString> names;
  for (const bridge::SplitItemDto &item : split.items) {
    for (const bridge::SplitShareDto &share : item.shares) {
      if (share.person == person) {
        names.append(item.name);
        // One share is enough: stopping here lists an item once even when it holds two shares of
        // the person.
        break;
      }
    }
  }
  return names;
}

}  // namespace draft

}  // namespace brimgorn
