// The debt sheet: money lent or borrowed without a bill, with one other person, an amount, an
// optional note and (for a new debt) a reminder day. It is saved as a split of two people without
// items whose one debt is marked as typed by hand, with the reminder task the core makes for
// every debt; a new debt can be undone from the notice that follows. The same sheet edits such a
// split. Event-loop thread only.
//
// Keys: the sheet's content "debt-sheet", "debt-title", the direction "debt-they-owe-me" and
// "debt-i-owe-them", "debt-name" with its label "debt-name-label", the suggestions
// "debt-suggestion-0" … "debt-suggestion-5", "debt-amount", "debt-note", the reminder row
// "debt-reminder" with its day "debt-reminder-day", "debt-save".
#pragma once

#include <QWidget>

#include <optional>

#include "app/src/state/future.h"
#include "bridge_client/dto.h"

namespace brimgorn::debt_sheet {

// Opens the sheet over the context's window for a new debt, or for `editing`; settles when the
// sheet closes.
state::Future<void> showDebtSheet(QWidget *context, std::optional<bridge::SplitDto> editing = std::nullopt);

// The suggestions shown for `typed`: at most six names, in order, that hold the trimmed, lower-
// case typed text in their lower-case form and are not that text themselves (all of them when
// nothing is typed).
QList<QString> suggestionsFor(const QList<QString> &names, const QString &typed);

}  // namespace brimgorn::debt_sheet
