#include "app/src/ui/actions/actions.h"

#include <algorithm>

#include "app/src/bridge/errors.h"

namespace brimgorn::actions {
namespace {

using bridge::ErrorCode;
using l10n::pick;

QString general(const l10n::AppLocalizations &l) {
  return pick(l, "Something went wrong, please try again.", "Có trục trặc rồi. Bạn thử lại nhé.");
}

// The store's validation texts name the field at fault; the tests are case-sensitive and go in
// this order, so a text naming both "title" and "name" is about the title.
QString invalid(const l10n::AppLocalizations &l, const QString &message) {
  if (message.contains(u"title")) return pick(l, "The title isn't valid.", "Tiêu đề chưa đúng, bạn xem lại nhé.");
  if (message.contains(u"name")) {
    return pick(l, "The list name isn't valid.", "Tên danh sách chưa đúng, bạn xem lại nhé.");
  }
  if (message.contains(u"rrule")) {
    return pick(l, "The repeat rule isn't valid.", "Kiểu lặp này chưa đúng, bạn chọn lại nhé.");
  }
  // Of the core's three reminder texts only "reminders requires a due date" is about the due;
  // an offset out of range or a repeated one is not mended by setting a due.
  if (message.contains(u"reminders requires a due date")) {
    return pick(l, "Reminders need a due date.", "Đặt hạn trước rồi mới thêm lời nhắc.");
  }
  return pick(l, "That isn't valid.", "Có chỗ chưa đúng, bạn xem lại giúp nhé.");
}

}  // namespace

QString _message(const l10n::AppLocalizations &l, std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const bridge::FfiError &e) {
    switch (e.code()) {
      case ErrorCode::invalid:
        return invalid(l, e.message());
      case ErrorCode::notFound:
        return pick(l, "This item no longer exists.", "Mục này không còn nữa.");
      case ErrorCode::notOpen:
      case ErrorCode::wrongKey:
        return pick(l, "Your data isn't ready yet. Try again in a moment.",
                    "Dữ liệu chưa sẵn sàng. Thử lại sau giây lát.");
      default:
        break;
    }
  } catch (...) {
  }
  return general(l);
}

void _show(QWidget *view, const QString &text) { kit::NoticeHost::of(view)->show(text); }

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
  switch (priority) {
    case 1:
      return pick(l, "Low", "Thấp");
    case 2:
      return pick(l, "Medium", "Vừa");
    case 3:
      return pick(l, "High", "Cao");
    default:
      return pick(l, "None", "Không");
  }
}

bridge::PositionDto after(const QString &anchorId) {
  return {.kind = bridge::PositionKind::after, .anchor = anchorId};
}

bridge::PositionDto before(const QString &anchorId) {
  return {.kind = bridge::PositionKind::before, .anchor = anchorId};
}

}  // namespace brimgorn::actions
