#include "app/src/ui/shell/home_page.h"

namespace brimgorn {

HomePage::HomePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("home"), QStringLiteral("home"), {QStringLiteral("Home"), QStringLiteral("Trang chủ")},
                      {QStringLiteral("Your data is open. The pages of Brimgorn are not in this build yet."),
                       QStringLiteral("Dữ liệu của bạn đã mở. Các trang của Brimgorn chưa có trong bản dựng này.")},
                      parent) {}

}  // namespace brimgorn
