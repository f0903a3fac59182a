// Chips: small rounded buttons for choices, filters, actions and recognised input parts.
//
//   Choice  one of a set; a click asks for it (clicked()) and the owner decides what is
//           selected (setSelected), since a screen keeps the selection in its own state.
//   Filter  toggles itself on click (toggled(bool)).
//   Action  a plain action (clicked()).
//   Input   a recognised part with a delete button (removeRequested()).
//
// A chip may lead with an icon or a coloured dot; a selected Filter chip shows a check mark
// unless turned off. Keys: the chip's own objectName; an Input chip's delete button is that
// name followed by "-delete".
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

class QToolButton;

namespace brimgorn::kit {

class Chip : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { Choice, Filter, Action, Input };

  Chip(Kind kind, const QString &label, QWidget *parent = nullptr);

  Kind kind() const { return _kind; }
  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected) { setChecked(selected); }
  void setShowCheckmark(bool show);
  void setLeadingIcon(const QIcon &icon);
  // A filled dot in front of the label (a list's colour); an invalid colour removes it.
  void setLeadingDot(const QColor &color);
  // The delete button's tooltip (Input chips).
  void setRemoveTooltip(const QString &tooltip);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  int leadingWidth() const;

  Kind _kind;
  bool _checkmark;
  QIcon _icon;
  QColor _dot;
  QToolButton *_remove = nullptr;
};

}  // namespace brimgorn::kit
