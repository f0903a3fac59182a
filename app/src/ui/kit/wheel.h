// Wheel pickers. A Wheel is one turning column of items with the chosen one in a band at its
// middle: dragged, turned with the mouse wheel or the arrow keys, or clicked on a row above or
// below; it settles on whole rows and may loop round. A TimeWheel puts an hour and a minute
// wheel side by side (and an AM/PM wheel in 12-hour form).
//
// Keys: a TimeWheel's parts are "hour", "minute" and "period" inside it.
#pragma once

#include <QStringList>
#include <QTime>
#include <QWidget>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {

class Wheel : public QWidget {
  Q_OBJECT

 public:
  explicit Wheel(QWidget *parent = nullptr);

  void setItems(const QStringList &items);
  const QStringList &items() const { return _items; }
  // Whether turning past the last item comes round to the first.
  void setLooping(bool looping);
  int currentIndex() const;
  QString currentText() const;
  void setCurrentIndex(int index);
  int rowHeight() const { return _rowHeight; }

  QSize sizeHint() const override;

 signals:
  // Each time another row comes into the band, also during a drag.
  void currentIndexChanged(int index);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  // Moves the band to a (fractional) row position, telling when the chosen row changes.
  void moveTo(double position);
  void settleAt(double position);
  void step(int rows);
  int indexAt(double position) const;

  QStringList _items;
  bool _looping = false;
  double _position = 0;  // rows from item 0 to the band's centre
  int _rowHeight = 36;
  int _lastIndex = 0;
  int _pressY = 0;
  double _pressPosition = 0;
  bool _dragging = false;
  bool _pressed = false;
  int _wheelRemainder = 0;
  motion::Tween *_settle;
};

class TimeWheel : public QWidget {
  Q_OBJECT

 public:
  explicit TimeWheel(QWidget *parent = nullptr, bool use24Hour = true);

  QTime time() const;
  void setTime(const QTime &time);
  void setUse24Hour(bool use24Hour);
  bool uses24Hour() const { return _use24Hour; }
  // The names of the two halves of the day in 12-hour form (from the locale by default).
  void setPeriodLabels(const QString &am, const QString &pm);

  QSize sizeHint() const override { return {220, 200}; }

 signals:
  void timeChanged(const QTime &time);

 private:
  void fill(const QTime &keep);

  bool _use24Hour;
  Wheel *_hour;
  Wheel *_minute;
  Wheel *_period;
};

}  // namespace brimgorn::kit
