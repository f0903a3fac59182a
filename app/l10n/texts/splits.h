// The texts of bill splitting (app/src/ui/splits): people and titles of bills, the reminder
// tasks of debts, the amount dialog and the debt sheet.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SPLITS_TEXTS(T, S, C) \
  /* The person of a bill who is the user. */ \
  T(me, "Me", "Tôi") \
  /* A bill without a title, by its number of people: "Bill for 3". */ \
  T(billFor, "Bill for %1", "Hóa đơn %1 người") \
  /* A debt's reminder task: "Collect 120,000đ from Lan", "Pay Lan 120,000đ". */ \
  T(collectFrom, "Collect %1 from %2", "Thu %1 từ %2") \
  T(payTo, "Pay %1 %2", "Trả %1 %2") \
  /* The list the core makes for reminder tasks of debts when it needs one. */ \
  T(billsList, "Bills to split", "Chia tiền") \
  S(dongSign, "đ") \
  T(cancel, "Cancel", "Hủy") \
  T(save, "Save", "Lưu") \
  T(addDebt, "Add a debt", "Ghi nợ") \
  T(theyOweMe, "They owe me", "Họ nợ tôi") \
  T(iOweThem, "I owe them", "Tôi nợ họ") \
  T(whoOwesYou, "Who owes you", "Ai nợ bạn") \
  T(whoYouOwe, "Who you owe", "Bạn nợ ai") \
  T(amount, "Amount", "Số tiền") \
  T(noteOptional, "Note (optional)", "Ghi chú (không bắt buộc)") \
  T(reminderDate, "Reminder date", "Ngày nhắc") \
  T(saveDebt, "Save debt", "Lưu khoản nợ") \
  T(debtSaved, "Debt saved and added to your tasks.", "Đã lưu khoản nợ và thêm vào danh sách việc.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(SplitsTexts, BRIMGORN_SPLITS_TEXTS)
}  // namespace brimgorn::l10n
