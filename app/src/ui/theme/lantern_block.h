// A rounded card in the palette's raised fill that groups rows (settings rows, list rows): the
// rows stand in a column at full width with a thin divider (accent at 25 %) between two
// neighbours, and the hover and press feedback of rows that are buttons shows inside the
// card's rounded shape. A hidden row takes its divider with it. Highlighted, it has a thin border in the flame colour
// at 40 %.
//
// Keys: each divider is "block-divider".
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace brimgorn::theme {

class LanternBlock : public QWidget {
  Q_OBJECT

 public:
  explicit LanternBlock(const QList<QWidget *> &rows = {}, bool highlighted = false, QWidget *parent = nullptr);

  // Replaces the rows; the block owns them and deletes the ones it had.
  void setRows(const QList<QWidget *> &rows);
  const QList<QWidget *> &rows() const { return _rows; }
  void setHighlighted(bool highlighted);
  bool isHighlighted() const { return _highlighted; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void childEvent(QChildEvent *event) override;

 private:
  void placeDividers();

  QVBoxLayout *_layout;
  QList<QWidget *> _rows;
  QList<QPointer<QWidget>> _tracked;   // the rows, null once deleted
  QList<QPointer<QWidget>> _dividers;  // the one before each row but the first
  bool _highlighted;
};

}  // namespace brimgorn::theme
