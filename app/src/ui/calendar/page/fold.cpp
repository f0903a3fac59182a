/*
 * Computes the folding header's part heights from screen size, backgrounds and text heights, and
 * turns a scroll offset into a fold progress.
 */
#include "app/src/ui/calendar/page/fold.h"

#include <algorithm>
#include <cmath>

namespace brimgorn::calendar {

double Fold::progressAt(double offset) const {
  const int s = span();
  // Also keeps the division below away from zero.
  if (s <= 0) return 1.0;
  return std::clamp(offset / s, 0.0, 1.0);
}

Fold Fold::of(QSize screen, int safeTop, const Backgrounds &backgrounds, double smallText, double bodyText,
              int selectedRow, int rows) {
  const int k = std::max(static_cast<int>(std::ceil(screen.width() / 130.0)), 1);
  const bool isShort = screen.height() < kShortScreen;
  const bool scene = backgrounds.layout == SceneLayout::horizon && backgrounds.global != Scene::none;
  Fold fold;
  fold.top = safeTop + kTitleBar;
  fold.gap = isShort ? 0 : ui::SceneBand::gap(backgrounds, screen.width());
  // The ridge grows in steps of 18: width 390 gives k = 3 and 54, while 400 gives k = 4 and the
  // cap of 72.
  fold.sky = scene && !isShort ? std::min(k * 18, 72) : 0;
  if (rows > 0) {
    fold.label = static_cast<int>(std::ceil(smallText + 12));
    fold.row = static_cast<int>(std::ceil(std::max(bodyText + 8, 48.0) + 4));
  }
  fold.rows = std::max(rows, 0);
  fold.selectedRow = std::clamp(selectedRow, 0, std::max(fold.rows - 1, 0));
  return fold;
}

}  // namespace brimgorn::calendar
