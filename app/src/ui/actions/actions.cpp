#include "app/src/ui/actions/actions.h"

#include <algorithm>

#include "app/l10n/texts/actions.h"
#include "app/src/bridge/errors.h"

namespace brimgorn::actions {
namespace {

using bridge::ErrorCode;
using l10n::ActionsTexts;

// The store's validation texts name the field at fault; the tests are case-sensitive and go in
// this order, so a text naming both "title" and "name" is about the title.
const QString &invalid(const ActionsTexts &t, const QString &message) {
  if (message.contains(u"title")) return t.titleInvalid;
  if (message.contains(u"name")) return t.listNameInvalid;
  if (message.contains(u"rrule")) return t.repeatInvalid;
  // Of the core's three reminder texts only "reminders requires a due date" is about the due;
  // an offset out of range or a repeated one is not mended by setting a due.
  if (message.contains(u"reminders requires a due date")) return t.remindersNeedDue;
  return t.notValid;
}

// The core's answer for a function this build does not hold yet: "<name> is not available in
// this build", as an error or, from a call that cannot fail, as a panic.
bool notInBuild(const QString &text) { return text.endsWith(u" is not available in this build"); }

}  // namespace

QString failureText(const l10n::AppLocalizations &l, std::exception_ptr error) {
  const ActionsTexts &t = ActionsTexts::of(l);
  try {
    if (error) std::rethrow_exception(error);
  } catch (const bridge::FfiError &e) {
    if (notInBuild(e.message())) return t.notInBuild;
    switch (e.code()) {
      case ErrorCode::invalid:
        return invalid(t, e.message());
      case ErrorCode::notFound:
        return t.noLongerExists;
      case ErrorCode::notOpen:
      case ErrorCode::wrongKey:
        return t.notReady;
      default:
        break;
    }
  } catch (const bridge::CorePanic &e) {
    if (notInBuild(e.text())) return t.notInBuild;
  } catch (...) {
  }
  return t.somethingWrong;
}

void detail::showNotice(QWidget *view, const QString &text) { kit::NoticeHost::of(view)->show(text); }

void showNotInBuild(QWidget *view) { detail::showNotice(view, ActionsTexts::of(view).notInBuild); }

QColor colorOf(const QString &text) {
  QString digits = text;
  if (const qsizetype hash = digits.indexOf(u'#'); hash >= 0) digits.remove(hash, 1);
  // Hexadecimal digits only: Qt would also take a "0x" prefix or white space around them.
  const bool hex = !digits.isEmpty() && digits.size() <= 16 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
  if (!hex) return QColor::fromRgba(0xFF4F7CFF);
  const qulonglong value = digits.toULongLong(nullptr, 16);
  return QColor::fromRgb(static_cast<QRgb>((value & 0xFFFFFF) | 0xFF000000u));
}

QString priorityLabel(const l10n::AppLocalizations &l, int priority) {
  const ActionsTexts &t = ActionsTexts::of(l);
  switch (priority) {
    case 1:
      return t.priorityLow;
    case 2:
      return t.priorityMedium;
    case 3:
      return t.priorityHigh;
    default:
      return t.priorityNone;
  }
}

bridge::PositionDto after(const QString &anchorId) { return {.kind = bridge::PositionKind::after, .anchor = anchorId}; }

bridge::PositionDto before(const QString &anchorId) {
  return {.kind = bridge::PositionKind::before, .anchor = anchorId};
}

}  // namespace brimgorn::actions
