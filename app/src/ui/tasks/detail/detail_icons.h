// The line icons of the task detail page and its time block, drawn in code in a 24 × 24 design
// box like the task row's (task_icons.h), whose glyphs they add to.
#pragma once

#include <QColor>
#include <QIcon>

namespace brimgorn::tasks {

enum class DetailGlyph {
  calendar,
  bell,
  repeat,
  flag,
  flagOutline,
  moon,
  plus,
  close,
  fire,
  fireOutline,
  receipt,
  chevron,
  info,
  more,
  back,
  trash
};

// The glyph as an icon of `size` logical pixels in `ink`.
QIcon detailIcon(DetailGlyph glyph, const QColor &ink, int size = 24);

}  // namespace brimgorn::tasks
