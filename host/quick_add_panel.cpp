/*
 * Carries a typed line from the field to the submit callback and back. Return reaches submit(),
 * which notes the draft number and passes the text on; the reply goes to answered(), which hides
 * the panel or beeps. show() on a hidden panel also raises that number, so a late reply cannot
 * wipe newer text.
 */
#include "host/quick_add_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace brimgorn::host {
QuickAddPanel::QuickAddPanel(Beep beep)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _field(new QLineEdit(this)),
      _beep(std::move(beep)) {
  setObjectName(QStringLiteral("quick-add-panel"));
  setWindowTitle(QStringLiteral("Brimgorn"));
  setFixedSize(kSize);

  _field->setObjectName(QStringLiteral("quick-add-field"));
  _field->setFrame(false);
  // The panel draws the background; the field is only its text.
  _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
  _field->setAttribute(Qt::WA_MacShowFocusRect, false);
  QFont font = _field->font();
  font.setPointSizeF(kFieldPointSize);
  _field->setFont(font);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(kMargin, 0, kMargin, 0);
  layout->addWidget(_field, 1, Qt::AlignVCenter);

  connect(_field, &QLineEdit::returnPressed, this, &QuickAddPanel::submit);
}

// For 1920 × 1055 at the origin, x is (1920 - 520) / 2 = 700, the bottom is 1055 / 4 = 263 rounded
// down, and the top is 263 - 60 = 203.
QRect QuickAddPanel::placement(const QRect &available, QSize size) {
  const int x = available.x() + (available.width() - size.width()) / 2;
  const int bottom = available.y() + available.height() / 4;
  return {QPoint(x, bottom - size.height()), size};
}

void QuickAddPanel::show(const QString &placeholder) {
  _field->setPlaceholderText(placeholder);
  if (!isVisible()) {
    _field->clear();
    ++_draft;
    if (QScreen *screen = QGuiApplication::primaryScreen()) setGeometry(placement(screen->availableGeometry()));
  }
  QWidget::show();
  raise();
  activateWindow();
  _field->setFocus(Qt::ActiveWindowFocusReason);
}

void QuickAddPanel::submit() {
  if (_sending) return;
  const QString text = _field->text().trimmed();
  if (text.isEmpty()) {
    clearAndHide();
    return;
  }
  // Set before the callback runs, because it may reply at once; set afterwards, it would undo the
  // reset in answered() and block later lines.
  _sending = true;
  const int draft = _draft;
  if (!_onSubmit) {
    answered(draft, false);
    return;
  }
  // QPointer turns null when the panel is destroyed, so a reply may outlive it.
  _onSubmit(text, [panel = QPointer<QuickAddPanel>(this), draft](bool added) {
    if (panel) panel->answered(draft, added);
  });
}

void QuickAddPanel::beep() const {
  if (_beep) {
    _beep();
  } else {
    QApplication::beep();
  }
}

void QuickAddPanel::answered(int draft, bool added) {
  // Reset ahead of the draft check, since a stale reply still ends its submission; otherwise
  // submit() would keep returning early.
  _sending = false;
  if (draft != _draft) return;
  if (added) {
    clearAndHide();
  } else {
    // The text stays in the field for another try.
    beep();
  }
}

void QuickAddPanel::clearAndHide() {
  _field->clear();
  ++_draft;
  hide();
}

void QuickAddPanel::keyPressEvent(QKeyEvent *event) {
  // The field leaves Escape to its window.
  if (event->key() == Qt::Key_Escape) {
    clearAndHide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QuickAddPanel::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
    windowHandle()->startSystemMove();
    return;
  }
  QWidget::mousePressEvent(event);
}

void QuickAddPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel pen paints one pixel past the rectangle's width and height, so 519 × 59 keeps the
  // right and bottom edges inside.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace brimgorn::host
