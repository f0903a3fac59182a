// The main call to action of a page, usually as wide as its column: a warm gradient from
// FFF1B8 down to FFB347 with a dark label (0B0D1A), centred; a long label takes less side
// padding to stay on one line, and wraps when even that is not enough. It is enabled exactly
// when it has a press callback; without one it shows the palette's raised fill with the label
// in soft ink and ignores presses.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace brimgorn::theme {

class WarmButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit WarmButton(const QString &label, std::function<void()> onPressed = {}, QWidget *parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  // The label's side padding at a width: less than the usual when that keeps it on one line.
  int padFor(int width) const;
  QRect labelRect(const QRect &within) const;

  std::function<void()> _onPressed;
};

}  // namespace brimgorn::theme
