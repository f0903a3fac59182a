#include "app/src/ui/kit/row_list.h"

#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

enum RowKind { kLine, kHeader, kNote, kPaddedNote, kTallNote, kLazyNote };

// Lines 40 px high and headers 24 px high, made by one pool each, counting what they make; notes
// are word-wrapped labels that the list measures, padded ones have margins, tall ones a minimum
// height; lazy ones are notes estimated at one line until they come near the view.
class RowListTest : public testing::ScreenTest {
 protected:
  RowListTest() {
    list = new RowList;
    list->setKind(kLine, {[this] {
                            ++made;
                            return new QLabel;
                          },
                          [](QWidget *w, const Row &row) {
                            w->setObjectName(row.key);
                            static_cast<QLabel *>(w)->setText(row.text);
                          },
                          [](const Row &, int) { return 40; }});
    list->setKind(kHeader,
                  {[this] {
                     ++made;
                     return new QLabel;
                   },
                   [](QWidget *w, const Row &row) { w->setObjectName(row.key); }, [](const Row &, int) { return 24; }});
    list->setKind(kNote, {[] {
                            auto *label = new QLabel;
                            label->setWordWrap(true);
                            return label;
                          },
                          [](QWidget *w, const Row &row) { static_cast<QLabel *>(w)->setText(row.text); },
                          {}});
    list->setKind(kPaddedNote, {[] {
                                  auto *label = new QLabel;
                                  label->setWordWrap(true);
                                  label->setContentsMargins(0, 10, 0, 10);
                                  return label;
                                },
                                [](QWidget *w, const Row &row) { static_cast<QLabel *>(w)->setText(row.text); },
                                {}});
    list->setKind(kTallNote, {[] {
                                auto *label = new QLabel;
                                label->setWordWrap(true);
                                label->setMinimumHeight(56);
                                return label;
                              },
                              [](QWidget *w, const Row &row) { static_cast<QLabel *>(w)->setText(row.text); },
                              {}});
    list->setKind(kLazyNote, {[] {
                                auto *label = new QLabel;
                                label->setWordWrap(true);
                                return label;
                              },
                              [](QWidget *w, const Row &row) { static_cast<QLabel *>(w)->setText(row.text); },
                              {},
                              [this](const Row &, int width) { return oneLineAt(width); }});
    show(list);
  }
  static std::vector<Row> lines(int count, int headerEvery = 0) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
      const bool header = headerEvery && i % headerEvery == 0;
      rows.push_back({header ? kHeader : kLine, QStringLiteral("row-%1").arg(i), {}, QStringLiteral("Row %1").arg(i)});
    }
    return rows;
  }
  // Notes signed by their text; every `longEvery`-th one (from the middle) long enough to wrap.
  static std::vector<Row> notes(int count, int kind = kNote, int longEvery = 100) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
      const QString text = QStringLiteral("Note %1").arg(i) + (i % longEvery == longEvery / 2 ? kLong : QString());
      rows.push_back({kind, QStringLiteral("note-%1").arg(i), {}, text, qHash(text) | 1});
    }
    return rows;
  }
  // Lazily measured notes, every tenth one long (so its estimate is wrong).
  static std::vector<Row> lazyNotes(int count) { return notes(count, kLazyNote, 10); }
  int oneLineAt(int width) {
    auto [known, fresh] = oneLineByWidth.try_emplace(width, 0);
    if (fresh) known->second = noteHeight(QStringLiteral("Note"), width);
    return known->second;
  }
  static inline const QString kLong = QStringLiteral(
      ", which runs on about the winter stores, the wood to cut before the snow, the lamps to fill and the roof "
      "to mend, long enough to take several lines at any width the list is given");
  // The height a note's text takes at `width` in the list's font, by a label of its own.
  int noteHeight(const QString &text, int width) const {
    QLabel probe;
    probe.setFont(list->font());
    probe.setWordWrap(true);
    probe.setText(text);
    return probe.heightForWidth(width);
  }
  QRect rectOf(int row) const { return list->visualRect(list->model()->index(row, 0)); }
  // The rows' heights add up to what the scroll bar scrolls over, and each row has its own text's.
  void expectHeightsRight() const {
    const int width = list->viewport()->width();
    QHash<QString, int> byText;
    int total = 0;
    for (const Row &row : list->rows()) {
      auto known = byText.find(row.text);
      if (known == byText.end()) known = byText.insert(row.text, noteHeight(row.text, width));
      total += *known;
    }
    EXPECT_EQ(list->verticalScrollBar()->maximum() + list->viewport()->height(), total);
    const int count = static_cast<int>(list->rows().size());
    for (int i : {0, 50, 51, 5050, count - 1}) {
      if (i >= count) continue;
      SCOPED_TRACE(i);
      EXPECT_EQ(rectOf(i).height(), byText.value(list->rows()[static_cast<std::size_t>(i)].text));
    }
  }
  // Every row in view has its exact height.
  void expectExactInView() const {
    const int width = list->viewport()->width();
    for (int i = list->indexAt(QPoint(1, 0)).row(); i >= 0 && i < static_cast<int>(list->rows().size()); ++i) {
      if (rectOf(i).top() >= list->viewport()->height()) break;
      SCOPED_TRACE(i);
      EXPECT_TRUE(list->isExact(i));
      EXPECT_EQ(rectOf(i).height(), noteHeight(list->rows()[static_cast<std::size_t>(i)].text, width));
    }
  }
  // Moves the list by `step` (Page Down or Up, or by the scroll bar) and checks that what was in
  // view moved by exactly that much, however the estimates above and below were corrected.
  void expectSteadyStep(const std::function<void()> &step, int by) {
    const int top = list->indexAt(QPoint(1, 0)).row();
    const int y = rectOf(top).top();
    step();
    settle();
    EXPECT_EQ(rectOf(top).top(), y - by);
    expectExactInView();
  }
  RowList *list;
  int made = 0;
  std::map<int, int> oneLineByWidth;  // a one-line note's height
};

TEST_F(RowListTest, OnlyRowsInViewAndTheMarginHaveWidgetsWhereverTheListIsScrolled) {
  list->setRows(lines(5000, 10));
  settle();
  const int bound = (list->viewport()->height() + 2 * RowList::kMargin) / 24 + 2;
  EXPECT_LE(list->widgetCount(), bound);
  for (int value : {1000, 50000, list->verticalScrollBar()->maximum(), 0}) {
    list->verticalScrollBar()->setValue(value);
    settle();
    EXPECT_LE(list->widgetCount(), bound);
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    QWidget *w = list->widgetAt(top.row());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->objectName(), list->rows()[static_cast<std::size_t>(top.row())].key);
    EXPECT_EQ(w->geometry().top(), list->visualRect(top).top());
  }
  EXPECT_LE(made, bound + 4);  // widgets are reused, not made anew while scrolling
  // The model speaks for the rows.
  EXPECT_EQ(list->model()->data(list->model()->index(3, 0), Qt::DisplayRole).toString(), "Row 3");
}

// Also from a row's widget that has the focus and lets the keys through, as a task row does.
TEST_F(RowListTest, PageDownAndPageUpScrollByTheViewportsHeight) {
  list->setRows(lines(500, 10));
  settle();
  QScrollBar *bar = list->verticalScrollBar();
  const int page = list->viewport()->height();
  ASSERT_GT(bar->maximum(), 3 * page);
  list->setFocus();
  press(Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), page);
  QWidget *row = list->widgetAt(list->indexAt(QPoint(1, 1)).row());
  ASSERT_TRUE(row);
  row->setFocusPolicy(Qt::StrongFocus);
  row->setFocus();
  press(Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), 2 * page);
  press(Qt::Key_PageUp, {}, list);
  press(Qt::Key_PageUp, {}, list);
  press(Qt::Key_PageUp, {}, list);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(RowListTest, ARowKeepsItsWidgetAcrossNewRowsWithTheSameKey) {
  list->setRows(lines(20));
  settle();
  QWidget *before = list->widgetAt(2);
  std::vector<Row> again = lines(20);
  again.erase(again.begin());  // row-2 moves up one place
  list->setRows(again);
  settle();
  EXPECT_EQ(list->widgetAt(1), before);
}

TEST_F(RowListTest, AHandleDragMovesOnlyOverMovableRowsAndReportsTheDrop) {
  list->setRows(lines(8));
  settle();
  std::vector<std::pair<int, int>> drops;
  // Row 0 is a fixed header-like row; the others move.
  list->setReorder([](int i) { return i >= 1; }, [&](int from, int to) { drops.emplace_back(from, to); });
  auto at = [&](int row) {
    return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).center());
  };
  list->beginReorder(5, at(5));
  list->reorderTo(at(5) - QPoint(0, 5 * 40));  // past the top: stops below the fixed row
  list->endReorder();
  list->beginReorder(3, at(3));
  list->endReorder();  // dropped where it was
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], std::make_pair(5, 1));
  EXPECT_EQ(list->rows()[1].key, "row-5");
  list->beginReorder(0, at(0));
  EXPECT_FALSE(list->isReordering());
}

TEST_F(RowListTest, AReReadMeasuresOnlyTheRowsWhoseSignatureIsNew) {
  const std::vector<Row> base = notes(10'000);
  list->setRows(base);
  settle();
  // Each note once, at the width the list keeps beside the scroll bar it comes to need, and a
  // screenful at the width it had before.
  ASSERT_TRUE(list->verticalScrollBar()->isVisible());
  EXPECT_GE(list->measureCount(), 10'000);
  EXPECT_LE(list->measureCount(), 10'000 + list->viewport()->height() / 10);
  expectHeightsRight();
  struct Case {
    const char *name;
    std::function<void(std::vector<Row> &)> change;
    int measured;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](std::vector<Row> &) {}, 0},
      {"one text changed",
       [](std::vector<Row> &rows) {
         rows[5000].text += kLong;
         rows[5000].signature = qHash(rows[5000].text) | 1;
       },
       1},
      {"one row gone, one new, the rest shifted",
       [](std::vector<Row> &rows) {
         rows.erase(rows.begin() + 10);
         rows.insert(rows.begin() + 20, Row{kNote, "fresh", {}, "Fresh note", 7});
       },
       1},
      {"a row without a signature", [](std::vector<Row> &rows) { rows[3].signature = 0; }, 1},
      {"a row of a kind with a fixed height", [](std::vector<Row> &rows) { rows[4].kind = kLine; }, 0},
      {"a row of another measured kind under the same key", [](std::vector<Row> &rows) { rows[4].kind = kPaddedNote; },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> changed = base;
    c.change(changed);
    const int before = list->measureCount();
    list->setRows(changed);
    settle();
    EXPECT_EQ(list->measureCount() - before, c.measured);
    list->setRows(base);
    settle();
  }
}

TEST_F(RowListTest, ARowWhoseTextGrowsGetsItsNewHeightAndTheRowsBelowMove) {
  std::vector<Row> rows = notes(20);
  list->setRows(rows);
  settle();
  const int width = list->viewport()->width();
  const int oneLine = rectOf(2).height();
  EXPECT_EQ(oneLine, noteHeight(rows[2].text, width));
  rows[2].text += kLong;
  rows[2].signature = qHash(rows[2].text) | 1;
  list->setRows(rows);
  settle();
  EXPECT_GT(rectOf(2).height(), oneLine);
  EXPECT_EQ(rectOf(2).height(), noteHeight(rows[2].text, width));
  EXPECT_EQ(rectOf(3).top(), rectOf(2).bottom() + 1);
  EXPECT_EQ(list->widgetAt(3)->geometry().top(), rectOf(3).top());
}

// New rows keep the scroll value: an edited row at the top that grows stays at the top and pushes
// the rows below it down, whether its kind is measured at once or lazily.
TEST_F(RowListTest, AnEditedTopRowThatGrowsStaysAtTheTopAndTheRowsBelowMove) {
  for (const int kind : {int(kNote), int(kLazyNote)}) {
    SCOPED_TRACE(kind);
    std::vector<Row> rows = notes(10'000, kind, 10);
    list->setRows(rows);
    settle();
    const int width = list->viewport()->width();
    list->verticalScrollBar()->setValue(rectOf(5021).top());
    settle();
    ASSERT_EQ(rectOf(5021).top(), 0);
    const int value = list->verticalScrollBar()->value(), oneLine = rectOf(5021).height();
    rows[5021].text += kLong;
    rows[5021].signature = qHash(rows[5021].text) | 1;
    list->setRows(rows);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), value);
    EXPECT_EQ(rectOf(5021).top(), 0);
    EXPECT_GT(rectOf(5021).height(), oneLine);
    EXPECT_EQ(rectOf(5021).height(), noteHeight(rows[5021].text, width));
    EXPECT_EQ(rectOf(5022).top(), rectOf(5021).bottom() + 1);
    EXPECT_EQ(list->widgetAt(5022)->geometry().top(), rectOf(5022).top());
    expectExactInView();
    list->setRows({});
    settle();
  }
}

TEST_F(RowListTest, AMeasuredRowIsNeverLowerThanItsMinimumHeight) {
  const QString longText = QStringLiteral("Note") + kLong + kLong + kLong;
  list->setRows({{kTallNote, "short", {}, "Note", 1}, {kTallNote, "long", {}, longText, 2}});
  settle();
  const int width = list->viewport()->width();
  ASSERT_LT(noteHeight("Note", width), 56);
  ASSERT_GT(noteHeight(longText, width), 56);
  EXPECT_EQ(rectOf(0).height(), 56);
  EXPECT_EQ(rectOf(1).height(), noteHeight(longText, width));
}

TEST_F(RowListTest, AWidthOrFontChangeMeasuresAgainAndKeepsHeightsAndTheScrollRangeRight) {
  list->setRows(notes(10'000));
  settle();
  expectHeightsRight();
  // Scrolled deep into the list, the row at the top stays there while the rows above rewrap.
  list->verticalScrollBar()->setValue(rectOf(5020).top() + 7);
  settle();
  const int wide = window().width();
  window().resize(wide / 2, window().height());
  settle();
  expectHeightsRight();
  EXPECT_EQ(rectOf(5020).top(), -7);
  // Back to the width before: its heights were kept.
  const int before = list->measureCount();
  window().resize(wide, window().height());
  settle();
  EXPECT_EQ(list->measureCount(), before);
  expectHeightsRight();
  QFont larger = list->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  list->setFont(larger);
  settle();
  expectHeightsRight();
}

TEST_F(RowListTest, PullingPastTheTopRefreshesOnceUntilTheRefreshEnds) {
  list->setRows(lines(50));
  settle();
  int refreshes = 0;
  state::Promise<void> running;
  list->setRefresh(
      [&] {
        ++refreshes;
        return running.future();
      },
      12);
  list->verticalScrollBar()->setValue(200);
  wheel(list->viewport(), 3);  // scrolls back up: no pull yet
  EXPECT_EQ(refreshes, 0);
  list->verticalScrollBar()->setValue(0);
  drag(list->viewport(), QPoint(200, 300), QPoint(200, 300 + RowList::kPullDistance / 2));
  EXPECT_EQ(refreshes, 0);
  drag(list->viewport(), QPoint(200, 300), QPoint(200, 300 + RowList::kPullDistance + 10));
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(list->refreshIndicator()->isVisible());
  EXPECT_GE(list->refreshIndicator()->y(), 0);
  wheel(list->viewport(), 5);
  EXPECT_EQ(refreshes, 1);
  running.resolve();
  settle();
  EXPECT_FALSE(list->isRefreshing());
  EXPECT_FALSE(list->refreshIndicator()->isVisible());
}

TEST_F(RowListTest, ALazyKindIsExactNearTheViewAndAtTheEndOnly) {
  const std::vector<Row> rows = lazyNotes(10'000);
  list->setRows(rows);
  settle();
  const int width = list->viewport()->width();
  const int near = (list->viewport()->height() + RowList::kMargin) / oneLineAt(width) + 2;
  EXPECT_LE(list->measureCount(), 2 * near);
  EXPECT_TRUE(list->isExact(0));
  EXPECT_FALSE(list->isExact(5000));
  EXPECT_TRUE(list->isExact(9999));
  expectExactInView();
  // Jumping to the end by the scroll bar shows the last row fully, at the bottom, exact.
  QScrollBar *bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  settle();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(rectOf(9999).bottom(), list->viewport()->height() - 1);
  expectExactInView();
  // A re-read of the same rows keeps what was measured, and so the scroll position.
  const int measured = list->measureCount(), value = bar->value();
  list->setRows(rows);
  settle();
  EXPECT_EQ(list->measureCount(), measured);
  EXPECT_EQ(bar->value(), value);
  EXPECT_EQ(rectOf(9999).bottom(), list->viewport()->height() - 1);
}

TEST_F(RowListTest, PagingALazyListToItsEndKeepsTheViewSteadyAndEndsExact) {
  list->setRows(lazyNotes(10'000));
  settle();
  QScrollBar *bar = list->verticalScrollBar();
  list->setFocus();
  while (bar->value() < bar->maximum()) {
    const int before = bar->value();
    const int top = list->indexAt(QPoint(1, 0)).row(), y = rectOf(top).top();
    press(Qt::Key_PageDown, {}, list);
    ASSERT_GT(bar->value(), before);
    // No row above the view changed, so the view moved by what the scroll bar did.
    ASSERT_EQ(rectOf(top).top(), y - (bar->value() - before));
  }
  // Every row has been near the view: the range is the sum of the exact heights.
  expectHeightsRight();
  EXPECT_EQ(rectOf(9999).bottom(), list->viewport()->height() - 1);
}

TEST_F(RowListTest, AJumpToAFarLazyRowLandsOnItAndCorrectionsAboveDoNotMoveTheView) {
  const std::vector<Row> rows = lazyNotes(10'000);
  list->setRows(rows);
  settle();
  const int width = list->viewport()->width();
  QScrollBar *bar = list->verticalScrollBar();
  struct Case {
    const char *name;
    int row;
    QAbstractItemView::ScrollHint hint;
  };
  for (const Case &c : {Case{"at the top", 7055, QAbstractItemView::PositionAtTop},
                        Case{"ensured visible below", 8055, QAbstractItemView::EnsureVisible},
                        Case{"ensured visible above", 3055, QAbstractItemView::EnsureVisible}}) {
    SCOPED_TRACE(c.name);
    list->scrollTo(list->model()->index(c.row, 0), c.hint);
    settle();
    EXPECT_TRUE(list->isExact(c.row));
    EXPECT_EQ(rectOf(c.row).height(), noteHeight(rows[static_cast<std::size_t>(c.row)].text, width));
    EXPECT_GE(rectOf(c.row).top(), 0);
    EXPECT_LT(rectOf(c.row).bottom(), list->viewport()->height());
    if (c.hint == QAbstractItemView::PositionAtTop) {
      EXPECT_EQ(rectOf(c.row).top(), 0);
    }
    expectExactInView();
  }
  // Upwards from there the rows coming in were estimated at one line; their corrections move the
  // scroll bar, not what is in view.
  const int start = bar->value();
  constexpr int kStep = 150, kSteps = 30;
  for (int i = 0; i < kSteps; ++i) {
    expectSteadyStep([&] { bar->setValue(bar->value() - kStep); }, -kStep);
  }
  EXPECT_NE(bar->value(), start - kSteps * kStep);  // corrections did happen
  // Page Up likewise.
  list->setFocus();
  for (int i = 0; i < 5; ++i) expectSteadyStep([&] { press(Qt::Key_PageUp, {}, list); }, -list->viewport()->height());
}

TEST_F(RowListTest, ALazyRowDraggedFarKeepsItsHeightAndTheDropIsReported) {
  std::vector<Row> rows = lazyNotes(40);
  list->setRows(rows);
  settle();
  std::vector<std::pair<int, int>> drops;
  list->setReorder([](int) { return true; }, [&](int from, int to) { drops.emplace_back(from, to); });
  const int width = list->viewport()->width();
  const int tall = rectOf(5).height();
  ASSERT_EQ(tall, noteHeight(rows[5].text, width));
  const auto at = [&](int row) { return list->viewport()->mapToGlobal(rectOf(row).center()); };
  list->beginReorder(5, at(5));
  list->reorderTo(at(8));
  list->endReorder();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], std::make_pair(5, 8));
  EXPECT_EQ(list->rows()[8].key, "note-5");
  EXPECT_EQ(rectOf(8).height(), tall);
  EXPECT_EQ(rectOf(9).top(), rectOf(8).bottom() + 1);
}

// The dragged row is carried far down, over rows that were only estimated when the drag began:
// it keeps its height, the drop is where it lands, and the rows in view there are exact.
TEST_F(RowListTest, ALazyRowCarriedOverEstimatedRowsKeepsItsHeightAndTheDropIsReported) {
  list->setRows(lazyNotes(3'000));
  settle();
  std::vector<std::pair<int, int>> drops;
  list->setReorder([](int) { return true; }, [&](int from, int to) { drops.emplace_back(from, to); });
  const int width = list->viewport()->width();
  const int tall = rectOf(5).height();
  ASSERT_EQ(tall, noteHeight(list->rows()[5].text, width));
  ASSERT_FALSE(list->isExact(1500));
  list->beginReorder(5, list->viewport()->mapToGlobal(rectOf(5).center()));
  QScrollBar *bar = list->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  settle();
  const QPoint middle(10, list->viewport()->height() / 2);
  const int under = list->indexAt(middle).row();
  ASSERT_GT(under, 1000);
  list->reorderTo(list->viewport()->mapToGlobal(middle));
  const std::vector<Row> &rows = list->rows();
  const auto landed = std::find_if(rows.begin(), rows.end(), [](const Row &row) { return row.key == "note-5"; });
  ASSERT_NE(landed, rows.end());
  const int at = static_cast<int>(landed - rows.begin());
  EXPECT_GT(at, 1000);
  EXPECT_EQ(rectOf(at).height(), tall);
  list->endReorder();
  settle();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], std::make_pair(5, at));
  EXPECT_EQ(list->rows()[static_cast<std::size_t>(at)].key, "note-5");
  EXPECT_EQ(rectOf(at).height(), tall);
  EXPECT_EQ(list->widgetAt(at)->geometry(), QRect(0, rectOf(at).top(), width, tall));
  expectExactInView();
}

// A hidden list lays its rows out once shown: each row measured once, at the width it keeps with
// the scroll bar, and new rows set while hidden keep the scroll value and are bound once shown.
TEST_F(RowListTest, RowsSetWhileHiddenAreLaidOutOnceShownAtTheScrollValue) {
  list->hide();
  settle();
  const int before = list->measureCount();
  list->setRows(notes(2'000));
  settle();
  list->show();
  settle();
  const int screenful = list->viewport()->height() / oneLineAt(list->viewport()->width()) + 1;
  EXPECT_LE(list->measureCount() - before, 2'000 + screenful);
  expectHeightsRight();

  std::vector<Row> rows = lazyNotes(10'000);
  list->setRows(rows);
  settle();
  list->verticalScrollBar()->setValue(rectOf(5021).top() + 7);
  settle();
  ASSERT_EQ(rectOf(5021).top(), -7);
  list->hide();
  settle();
  rows[5022].text += QStringLiteral(" changed");
  rows[5022].signature = qHash(rows[5022].text) | 1;
  list->setRows(rows);
  settle();
  list->show();
  settle();
  EXPECT_EQ(rectOf(5021).top(), -7);
  expectExactInView();
  auto *shown = qobject_cast<QLabel *>(list->widgetAt(5022));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text(), rows[5022].text);
  EXPECT_EQ(shown->geometry().top(), rectOf(5022).top());
}

}  // namespace
}  // namespace brimgorn::kit
