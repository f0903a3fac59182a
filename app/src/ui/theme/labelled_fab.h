// An extended floating action button: an icon and a label on the accent, pill-shaped, 56 px
// high, calling its callback when pressed. The label is any view (usually a QLabel); it is
// drawn in the colour on the accent and lets clicks through to the button.
#pragma once

#include <QAbstractButton>
#include <QIcon>

#include <functional>

class QLabel;

namespace brimgorn::theme {

class LabelledFab : public QAbstractButton {
  Q_OBJECT

 public:
  LabelledFab(const QIcon &icon, QWidget *label, std::function<void()> onPressed, QWidget *parent = nullptr);

  QWidget *label() const { return _label; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool event(QEvent *event) override;

 private:
  void applyColours();

  QLabel *_icon;
  QWidget *_label;
  std::function<void()> _onPressed;
};

}  // namespace brimgorn::theme
