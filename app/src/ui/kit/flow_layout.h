// A layout that places its items in rows, left to right (right to left in a right-to-left
// widget), wrapping to a new row when the width runs out; each row starts at the leading edge,
// or is centred. Qt has none; the chip rows need it.
#pragma once

#include <QLayout>
#include <QList>

namespace brimgorn::kit {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget *parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 4);
  ~FlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override { return int(_items.size()); }
  QLayoutItem *itemAt(int index) const override { return _items.value(index); }
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect &rect) override;
  // Centres each row in the width instead of starting it at the leading edge.
  void setCentred(bool centred) {
    _centred = centred;
    invalidate();
  }

 private:
  // Places the items (when apply) and gives the height they take.
  int arrange(const QRect &rect, bool apply) const;

  QList<QLayoutItem *> _items;
  int _hSpacing;
  int _vSpacing;
  bool _centred = false;
};

}  // namespace brimgorn::kit
