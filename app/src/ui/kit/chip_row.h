// One row of chips that scrolls sideways when it is wider than its place (the list chips of a
// narrow tasks page). A vertical mouse wheel scrolls it sideways too.
#pragma once

#include <QScrollArea>

class QHBoxLayout;

namespace brimgorn::kit {

class ChipRow : public QScrollArea {
  Q_OBJECT

 public:
  explicit ChipRow(QWidget *parent = nullptr, int height = 56);

  // Appends a widget (usually a Chip) to the row; the row owns it.
  void add(QWidget *widget);
  // Removes and deletes every widget of the row.
  void clear();
  // Scrolls so that `widget` is fully visible.
  void reveal(QWidget *widget);

 protected:
  void wheelEvent(QWheelEvent *event) override;

 private:
  QWidget *_strip;
  QHBoxLayout *_layout;
};

}  // namespace brimgorn::kit
