#include "app/src/ui/theme/lantern_block.h"

#include <QAbstractButton>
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
  while (QLayoutItem *item = _layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _rows = rows;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) _layout->addWidget(new Divider(this));
    rows[i]->setParent(this);
    rows[i]->installEventFilter(this);
    _layout->addWidget(rows[i]);
  }
  placeDividers();
  update();
}

void LanternBlock::placeDividers() {
  // A divider stands before each shown row that follows another shown row.
  bool before = false;
  for (qsizetype i = 0; i < _rows.size(); ++i) {
    const bool shown = !_rows[i]->isHidden();
    if (i > 0) {
      if (QWidget *divider = _layout->itemAt(static_cast<int>(2 * i - 1))->widget())
        divider->setVisible(shown && before);
    }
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
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(frame, kBlockRadius, kBlockRadius);
  p.fillPath(shape, l.card);
  // Row feedback, clipped to the card so the first and last rows keep its round corners.
  p.save();
  p.setClipPath(shape);
  for (QWidget *row : _rows) {
    auto *button = qobject_cast<QAbstractButton *>(row);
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
  p.restore();
  if (_highlighted) {
    QColor border = l.glow;
    border.setAlphaF(0.4f);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);
  }
}

}  // namespace brimgorn::theme
