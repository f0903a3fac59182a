#include "app/l10n/standard_texts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace brimgorn::l10n {
namespace {

// The entries of a context menu, without their shortcuts.
QStringList entries(QMenu *menu) {
  QStringList out;
  for (QAction *action : menu->actions()) {
    if (!action->isSeparator()) out << action->text().section('\t', 0, 0);
  }
  return out;
}

// Qt's own controls ask for their texts as they are built: the texts they get are the proof.
TEST(StandardControlTexts, QtsEditMenusAndDialogButtonsSpeakVietnamese) {
  StandardControlTexts texts;
  ASSERT_TRUE(QCoreApplication::installTranslator(&texts));
  QLineEdit line;
  std::unique_ptr<QMenu> lineMenu(line.createStandardContextMenu());
  QTextEdit text;
  std::unique_ptr<QMenu> textMenu(text.createStandardContextMenu());
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                           QDialogButtonBox::No | QDialogButtonBox::Save | QDialogButtonBox::Close);
  const QStringList edit{"&Hoàn tác", "&Làm lại", "&Cắt", "Sao &chép", "&Dán", "Xóa", "Chọn tất cả"};
  EXPECT_EQ(entries(lineMenu.get()), edit);
  EXPECT_EQ(entries(textMenu.get()), edit);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), "Đồng ý");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Hủy");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), "&Có");
  EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text(), "&Không");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), "Lưu");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), "Đóng");
  // Texts it does not hold stay as Qt has them.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Unknown text"), "Unknown text");
  EXPECT_EQ(QCoreApplication::translate("SomeScreen", "Delete"), "Delete");

  ASSERT_TRUE(QCoreApplication::removeTranslator(&texts));
  QLineEdit english;
  std::unique_ptr<QMenu> englishMenu(english.createStandardContextMenu());
  EXPECT_EQ(entries(englishMenu.get()).front(), "&Undo");
}

}  // namespace
}  // namespace brimgorn::l10n
