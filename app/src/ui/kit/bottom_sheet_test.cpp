/*
 * Drives real sheets in a test window with clicks, keys and drags, and checks how they close,
 * where the panel sits and where the focus goes. The fixture's open() connects to the sheet's
 * signals and stores the answer and the number of dismissals, which the tests then read. Bodies
 * come from rows(), whose buttons call finish() on the sheet. One test turns motion on and
 * therefore waits for positions instead of reading them at once.
 */
#include "app/src/ui/kit/bottom_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

#include "app/src/ui/kit/motion.h"
#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

// A sheet body like the pickers': a title and a few rows that answer with their text.
QWidget *rows(int count, BottomSheet **sheetOut = nullptr) {
  // The body must exist before the sheet that will hold it, so the rows take the address of a
  // sheet pointer and read it only when clicked. Without one, a click does nothing.
  auto *body = new QWidget;
  auto *layout = new QVBoxLayout(body);
  layout->addWidget(new QLabel("Snooze until"));
  for (int i = 0; i < count; ++i) {
    auto *row = new QPushButton(QString("Row %1").arg(i));
    row->setObjectName(QString("row-%1").arg(i));
    row->setMinimumHeight(40);
    layout->addWidget(row);
    QObject::connect(row, &QPushButton::clicked, body, [row, sheetOut] {
      if (sheetOut && *sheetOut) (*sheetOut)->finish(row->text());
    });
  }
  return body;
}

class BottomSheetTest : public testing::ScreenTest {
 protected:
  // Opens a sheet and records how it closed.
  BottomSheet *open(QWidget *body, const BottomSheet::Options &options = {}) {
    // Stored in the member whose address the tests hand to rows(), which is what connects the row
    // clicks to this sheet.
    sheet = BottomSheet::open(&window(), body, options);
    QObject::connect(sheet, &BottomSheet::answered, [this](const QVariant &v) { answer = v.toString(); });
    QObject::connect(sheet, &BottomSheet::dismissed, [this] { dismissals++; });
    settle();
    return sheet;
  }

  BottomSheet *sheet = nullptr;
  std::optional<QString> answer;
  int dismissals = 0;
};

TEST_F(BottomSheetTest, AnswersWithTheChosenRowAndGoes) {
  auto *field = new QLineEdit;
  field->setObjectName("page-field");
  show(field);
  // The field must have the focus before the sheet opens, since the sheet notes the focused widget
  // while it is constructed.
  field->setFocus();
  open(rows(4, &sheet));
  screenshot("open");

  QWidget *panel = find("sheet-panel");
  EXPECT_EQ(panel->geometry().bottom(), window().height() - 1);  // rests on the bottom edge
  EXPECT_LT(panel->height(), window().height() / 2);             // as tall as its rows, no more

  click("row-2");
  EXPECT_EQ(answer, "Row 2");
  EXPECT_EQ(dismissals, 0);
  EXPECT_EQ(findOptional("sheet"), nullptr);
  EXPECT_TRUE(field->hasFocus());  // the focus goes back where it was
}

TEST_F(BottomSheetTest, EveryWayOfDismissingGivesNoAnswerOnce) {
  struct Case {
    const char *name;
    std::function<void(BottomSheetTest &)> act;
  };
  // The backdrop click at y = 10 lies within the default top margin of 48, which no panel reaches.
  // The drag covers two thirds of the panel's height, past the half that dismisses.
  const Case cases[] = {
      {"backdrop", [](BottomSheetTest &t) { t.click(&t.window(), QPoint(400, 10)); }},
      {"escape", [](BottomSheetTest &t) { t.press(Qt::Key_Escape); }},
      {"drag down",
       [](BottomSheetTest &t) {
         QWidget *handle = t.find("sheet-handle");
         QPoint c = handle->rect().center();
         t.drag(handle, c, c + QPoint(0, t.find("sheet-panel")->height() * 2 / 3));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded results belong to the fixture and would otherwise carry over from the previous
    // case.
    answer.reset();
    dismissals = 0;
    open(rows(3, &sheet));
    c.act(*this);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(findOptional("sheet"), nullptr);
  }
}

TEST_F(BottomSheetTest, TheAnswerAsAFutureIsNoneWithoutOneAndWhenTheWindowGoes) {
  state::Future<std::optional<QVariant>> chosen = answerOf(open(rows(3, &sheet)));
  click("row-1");
  ASSERT_TRUE(chosen.isSettled());
  EXPECT_EQ(chosen.get(), QVariant("Row 1"));

  chosen = answerOf(open(rows(3, &sheet)));
  press(Qt::Key_Escape);
  ASSERT_TRUE(chosen.isSettled());
  EXPECT_EQ(chosen.get(), std::nullopt);

  // A sheet that goes with its window closes no more: without an answer, not broken.
  auto *other = new QWidget;
  other->resize(400, 300);
  other->show();
  chosen = answerOf(BottomSheet::open(other, rows(3)));
  settle();
  // Deleting the window deletes the sheet as its child, without close(), so only the destroyed
  // signal can settle the future.
  delete other;
  ASSERT_TRUE(chosen.isSettled());
  EXPECT_EQ(chosen.get(), std::nullopt);
}

TEST_F(BottomSheetTest, ShortDragSpringsBackAndClicksOnThePanelDoNotDismiss) {
  open(rows(3, &sheet));
  QWidget *panel = find("sheet-panel");
  const QRect resting = panel->geometry();
  QWidget *handle = find("sheet-handle");
  QPoint c = handle->rect().center();
  // A quarter of the height stays under the half needed to dismiss. The button is kept down so
  // that the moved position can be checked before release().
  drag(handle, c, c + QPoint(0, panel->height() / 4), 5, true);
  EXPECT_GT(panel->y(), resting.y());  // follows the pointer while held
  release();
  EXPECT_EQ(panel->geometry(), resting);

  // Four pixels in from the corner is inside the bottom padding of 16, where no child takes the
  // press. It passes from the panel up to the sheet, which must see that it is not on the
  // backdrop.
  click(panel, QPoint(panel->width() - 4, panel->height() - 4));
  EXPECT_EQ(dismissals, 0);
  EXPECT_NE(findOptional("sheet"), nullptr);
}

TEST_F(BottomSheetTest, NotDismissibleSheetIgnoresBackdropAndEscape) {
  BottomSheet::Options options;
  options.dismissible = false;
  open(rows(2, &sheet), options);
  click(&window(), QPoint(400, 10));
  press(Qt::Key_Escape);
  EXPECT_EQ(dismissals, 0);
  click("row-1");
  EXPECT_EQ(answer, "Row 1");
}

TEST_F(BottomSheetTest, TallContentScrollsAndTheSheetFollowsContentChanges) {
  QWidget *body = rows(3, &sheet);
  open(body);
  QWidget *panel = find("sheet-panel");
  const int shortHeight = panel->height();

  // Content that grows in place (a picker redrawing) makes the sheet taller.
  auto *extra = new QPushButton("Pick time…");
  extra->setMinimumHeight(40);
  body->layout()->addWidget(extra);
  // The sheet measures its content again in a queued call, so events must run before the new
  // height can be read.
  settle();
  EXPECT_GT(panel->height(), shortHeight);

  sheet->dismiss();
  settle();
  // Thirty rows of at least 40 pixels want 1200 or more, which brings the height cap into play.
  open(rows(30, &sheet));
  panel = find("sheet-panel");
  EXPECT_EQ(panel->y(), BottomSheet::Options().topMargin);  // capped below the top margin
  screenshot("tall");
  auto *last = find("row-29");
  EXPECT_GT(last->mapTo(panel, QPoint(0, 0)).y(), panel->height());  // beyond the fold, reached by scrolling
}

TEST_F(BottomSheetTest, TabStaysInsideTheSheet) {
  auto *field = new QLineEdit;
  field->setObjectName("page-field");
  show(field);
  open(rows(2, &sheet));
  // Five presses over two rows carry the focus past the last stop, so wrapping round is tested as
  // well.
  for (int i = 0; i < 5; ++i) {
    press(Qt::Key_Tab);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(find("sheet-panel")->isAncestorOf(focus)) << focus->objectName().toStdString();
  }
}

TEST_F(BottomSheetTest, FollowsTheWindowWhenItResizes) {
  open(rows(2, &sheet));
  window().resize(500, 400);
  settle();
  QWidget *panel = find("sheet-panel");
  // 500 is under the maximum width of 640, so the panel fills the window. QRect's bottom() is the
  // last row inside, hence 399 for a height of 400.
  EXPECT_EQ(panel->width(), 500);
  EXPECT_EQ(panel->geometry().bottom(), 399);
  window().resize(1000, 600);
  settle();
  EXPECT_EQ(panel->width(), BottomSheet::Options().maxWidth);
  // At 1000 wide the panel stops at 640 and is centred, with x at 180.
  EXPECT_EQ(panel->x(), (1000 - panel->width()) / 2);
}

TEST_F(BottomSheetTest, AnimatedSheetRisesAndLeavesLikeAnInstantOne) {
  // This container, attached to the window, overrides the motion setting to true, so the slide
  // takes time.
  state::Container moving{{motion::motionProvider.overrideWithValue(true)}};
  moving.attach(&window());
  open(rows(2, &sheet));
  QWidget *panel = find("sheet-panel");
  EXPECT_TRUE(waitUntil([&] { return panel->geometry().bottom() == window().height() - 1; }));
  click("row-0");
  EXPECT_EQ(answer, "Row 0");
  // The answer is reported at once, but the sheet goes only after it has slid out.
  EXPECT_TRUE(waitUntil([&] { return findOptional("sheet") == nullptr; }));
}

}  // namespace
}  // namespace brimgorn::kit
