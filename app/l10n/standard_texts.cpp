/*
 * Answers Qt's text lookups from a fixed table of Vietnamese strings. translate() walks the rows
 * in order and returns the first whose context and source both match, sending rows without a
 * context through editingContext(). A lookup that finds nothing yields a null QString, which Qt
 * takes as "no translation" before it tries the next translator or falls back to the source text.
 * The table is constant and no state is kept between calls.
 */
#include "app/l10n/standard_texts.h"

#include <cstring>

namespace brimgorn::l10n {
namespace {

// Context and source are compared byte for byte, so a source must be spelled as Qt's code has it,
// with its "&", capitals and dots: "Undo" would not find the "&Undo" row.
struct Text {
  const char *context;  // null: any of the text editing contexts
  const char *source;
  const char *vietnamese;
};

// The "&" marks the key of a menu entry or button; each keeps one.
constexpr Text kTexts[] = {
    {nullptr, "&Undo", "&Hoàn tác"},
    {nullptr, "&Redo", "&Làm lại"},
    {nullptr, "Cu&t", "&Cắt"},
    {nullptr, "&Copy", "Sao &chép"},
    {nullptr, "Copy &Link Location", "Sao chép địa chỉ &liên kết"},
    {nullptr, "&Paste", "&Dán"},
    {nullptr, "Delete", "Xóa"},
    {nullptr, "Select All", "Chọn tất cả"},
    {"QPlatformTheme", "OK", "Đồng ý"},
    {"QPlatformTheme", "Save", "Lưu"},
    {"QPlatformTheme", "Save All", "Lưu tất cả"},
    {"QPlatformTheme", "Open", "Mở"},
    {"QPlatformTheme", "&Yes", "&Có"},
    {"QPlatformTheme", "Yes to &All", "Có với &tất cả"},
    {"QPlatformTheme", "&No", "&Không"},
    {"QPlatformTheme", "N&o to All", "Không với tất &cả"},
    {"QPlatformTheme", "Abort", "Hủy bỏ"},
    {"QPlatformTheme", "Retry", "Thử lại"},
    {"QPlatformTheme", "Ignore", "Bỏ qua"},
    {"QPlatformTheme", "Close", "Đóng"},
    {"QPlatformTheme", "Cancel", "Hủy"},
    {"QPlatformTheme", "Discard", "Bỏ"},
    {"QPlatformTheme", "Help", "Trợ giúp"},
    {"QPlatformTheme", "Apply", "Áp dụng"},
    {"QPlatformTheme", "Reset", "Đặt lại"},
    {"QPlatformTheme", "Restore Defaults", "Khôi phục mặc định"},
    {"QMessageBox", "Show Details...", "Hiện chi tiết..."},
    {"QMessageBox", "Hide Details...", "Ẩn chi tiết..."},
};

// Needs a non-null context, which translate() checks first. A context added here opens all the
// rows with a null context to it at once.
bool editingContext(const char *context) {
  return std::strcmp(context, "QLineEdit") == 0 || std::strcmp(context, "QWidgetTextControl") == 0;
}

}  // namespace

QString StandardControlTexts::translate(const char *context, const char *sourceText, const char *, int) const {
  // strcmp needs both strings, so a lookup without either ends here as not found.
  if (!context || !sourceText) return {};
  for (const Text &text : kTexts) {
    // The context keeps the app's own texts apart from Qt's: "Delete" asked for by "SomeScreen"
    // meets the null-context row, editingContext() says no, and the lookup ends without a
    // translation.
    const bool inContext = text.context ? std::strcmp(context, text.context) == 0 : editingContext(context);
    if (inContext && std::strcmp(sourceText, text.source) == 0) return QString::fromUtf8(text.vietnamese);
  }
  return {};
}

}  // namespace brimgorn::l10n
