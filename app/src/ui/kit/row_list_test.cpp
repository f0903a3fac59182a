#include "app/src/ui/kit/row_list.h"

#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

enum RowKind { kLine, kHeader };

// Lines 40 px high and headers 24 px high, made by one pool each, counting what they make.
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
  RowList *list;
  int made = 0;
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

}  // namespace
}  // namespace brimgorn::kit
