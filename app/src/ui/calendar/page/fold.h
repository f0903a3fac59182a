// The geometry of the narrow calendar page's folding header: unfolded it shows the sky, the mode
// switch and every week row; folded only a low ridge and the selected day's week. The page keeps
// the last value and compares by value, so that the scroll offset is reset only when a size
// really changes. A plain value; `of` is pure.
#pragma once

#include <QSize>

#include "app/src/ui/backgrounds.h"

namespace brimgorn::calendar {

struct Fold {
  static constexpr int kTitleBar = 56;
  static constexpr int kModesRow = 52;
  static constexpr int kGrip = 16;
  // Below this screen height the header shows no band and no ridge.
  static constexpr int kShortScreen = 500;

  int top = 0;          // safe-area top + the title bar
  int gap = 0;          // the scene band, 0 without one
  int sky = 0;          // the ridge left when folded, 0 without one
  int label = 0;        // the weekday row, 0 without a grid
  int row = 0;          // one week row, 0 without a grid
  int rows = 0;         // week rows, 0 without a grid
  int selectedRow = 0;  // 0 to rows - 1

  int maxExtent() const { return top + gap + kModesRow + label + rows * row + kGrip; }
  int minExtent() const { return top + sky + label + (rows > 0 ? row : 0) + kGrip; }
  int span() const { return maxExtent() - minExtent(); }
  // The fold progress at a scroll offset: 0 open, 1 folded; folded when there is nothing to fold.
  double progressAt(double offset) const;
  bool operator==(const Fold &) const = default;

  // The text heights are those of "28" on one line in the small body style (`smallText`) and the
  // body-medium style (`bodyText`) at the current text scale.
  static Fold of(QSize screen, int safeTop, const Backgrounds &backgrounds, double smallText, double bodyText,
                 int selectedRow, int rows);
};

}  // namespace brimgorn::calendar
