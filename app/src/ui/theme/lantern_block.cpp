/*
 * Draws a rounded card holding a column of rows with thin lines between them. setRows() takes
 * ownership of the rows and watches them through eventFilter(), which either repaints the card or
 * has placeDividers() decide again which lines show. Divider i - 1 belongs to row i, so the two
 * lists must be filled and cleared together. The rows paint on top of the card and of the hover
 * and press feedback that paintEvent() draws.
 */
#include "app/src/ui/theme/lantern_block.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr double kBlockRadius = 16;

class Divider : public QWidget {
 public:
  explicit Divider(QWidget *parent) : QWidget(parent) {
    setObjectName("block-divider");
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QColor c = LanternContext::lantern(this).accent;
    c.setAlphaF(0.25f);
    QPainter(this).fillRect(rect(), c);
  }
};

}  // namespace

LanternBlock::LanternBlock(const QList<QWidget *> &rows, bool highlighted, QWidget *parent)
    : QWidget(parent), _layout(new QVBoxLayout(this)), _highlighted(highlighted) {
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setRows(rows);
}

void LanternBlock::setRows(const QList<QWidget *> &rows) {
  // Old rows still in the layout are deleted, so the new list must not contain one of them. A row
  // given another parent beforehand has left the layout and survives.
  while (QLayoutItem *item = _layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _rows = rows;
  _tracked.clear();
  _dividers.clear();
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      auto *divider = new Divider(this);
      _dividers.append(divider);
      _layout->addWidget(divider);
    }
    rows[i]->setParent(this);
    rows[i]->installEventFilter(this);
    _tracked.append(rows[i]);
    _layout->addWidget(rows[i]);
  }
  placeDividers();
  update();
}

void LanternBlock::childEvent(QChildEvent *event) {
  QWidget::childEvent(event);
  if (event->removed()) placeDividers();
}

void LanternBlock::placeDividers() {
  // A divider stands before each shown row that follows another shown row. A row may have been
  // taken out (or deleted) by its owner before the next setRows: it counts as hidden.
  bool before = false;
  // With rows shown, hidden, shown, the first divider is hidden and the second visible, leaving
  // one line between the two shown rows. isHidden() is used because isVisible() would be false for
  // all rows while the block itself is off screen.
  for (qsizetype i = 0; i < _tracked.size(); ++i) {
    const QWidget *row = _tracked[i].data();
    const bool shown = row && row->parentWidget() == this && !row->isHidden();
    if (i > 0 && _dividers[i - 1]) _dividers[i - 1]->setVisible(shown && before);
    before = before || shown;
  }
}

void LanternBlock::setHighlighted(bool highlighted) {
  _highlighted = highlighted;
  update();
}

bool LanternBlock::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::EnabledChange:
      // The filter runs before the row handles the event, but update() only schedules a paint, so
      // isDown() is current by the time it is read.
      update();
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      placeDividers();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void LanternBlock::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Lantern &l = LanternContext::lantern(this);
  // The half-pixel inset puts the 1 px border exactly on the outermost pixels instead of across
  // the widget's edge.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(frame, kBlockRadius, kBlockRadius);
  p.fillPath(shape, l.card);
  // Row feedback, clipped to the card so the first and last rows keep its round corners.
  p.save();
  p.setClipPath(shape);
  for (const QPointer<QWidget> &row : _tracked) {
    auto *button = qobject_cast<QAbstractButton *>(row.data());
    if (!button || !button->isEnabled() || !button->isVisible()) continue;
    QColor feedback = l.ink;
    if (button->isDown()) {
      feedback.setAlphaF(0.10f);
    } else if (button->underMouse()) {
      feedback.setAlphaF(0.05f);
    } else {
      continue;
    }
    p.fillRect(row->geometry(), feedback);
  }
  // The clip runs along the middle of the border, so it must be lifted first or the outer half
  // would be cut off.
  p.restore();
  if (_highlighted) {
    QColor border = l.glow;
    border.setAlphaF(0.4f);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);
  }
}

}  // namespace brimgorn::theme
