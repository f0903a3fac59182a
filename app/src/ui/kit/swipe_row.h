// A row that the user swipes sideways to act on it: from the start edge, or from the end
// edge (start and end follow the layout direction). While it is dragged the row slides over a
// background that shows what the swipe will do. Released past the direction's threshold
// (a fraction of the row's width) it slides out and asks its owner whether to go: yes
// collapses and hides the row (dismissed()), no brings it back. Released short of the
// threshold it slides back. A press that does not move far enough to count as a swipe is left
// to the row's content (a click stays a click).
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <array>
#include <functional>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {

class SwipeRow : public QWidget {
  Q_OBJECT

 public:
  enum class Direction { StartToEnd, EndToStart };
  Q_ENUM(Direction)

  // What the background shows for one direction; the icon sits 24 px in from that side.
  struct Look {
    QColor fill;
    QIcon icon;
    QColor iconColor;  // the icon drawn in this colour; invalid: as it is
  };
  // Asked when a release passed the threshold; the owner calls answer(true) to let the row
  // go, answer(false) to keep it, now or later.
  using Decide = std::function<void(Direction direction, double releaseProgress, std::function<void(bool)> answer)>;

  static constexpr double kDefaultThreshold = 0.4;

  explicit SwipeRow(QWidget *content, QWidget *parent = nullptr);

  QWidget *content() const { return _content; }
  void setDirectionEnabled(Direction direction, bool enabled);
  void setThreshold(Direction direction, double fraction);
  double threshold(Direction direction) const { return _threshold[index(direction)]; }
  // A change while the row is open cross-fades to the new look over 150 ms.
  void setLook(Direction direction, const Look &look);
  const Look &look(Direction direction) const { return _look[index(direction)]; }
  void setDecision(Decide decide) { _decide = std::move(decide); }

  // The drag so far as a fraction of the width, and its direction.
  // Back to rest at once, whatever it was doing: in place, no drag or decision under way (a
  // late answer is ignored), shown at its full height. For a row that is re-used.
  void reset();

  double progress() const;
  Direction direction() const;
  bool isDeciding() const { return _deciding; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 signals:
  // On every move of a drag.
  void progressChanged(Direction direction, double progress);
  void released(Direction direction, double progress);
  void dismissed(Direction direction);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  static int index(Direction d) { return d == Direction::StartToEnd ? 0 : 1; }
  Direction directionOf(int offset) const;
  void watch(QObject *object);
  // Mouse handling shared by the row and its content; true when the event was taken.
  bool handleMouse(QObject *receiver, QEvent *event);
  void setOffset(int offset);
  void animateOffset(int to, std::function<void()> done);
  void decide(Direction direction, double progress);
  void finishDismiss(Direction direction);

  QWidget *_content;
  int _offset = 0;  // + moves the content right
  std::array<bool, 2> _enabled{true, true};
  std::array<double, 2> _threshold{kDefaultThreshold, kDefaultThreshold};
  std::array<Look, 2> _look;
  std::array<Look, 2> _fadingFrom;
  double _fade = 1.0;  // 0: the previous look, 1: the current one
  Decide _decide;
  bool _pressed = false;
  bool _swiping = false;
  bool _deciding = false;
  bool _cancelling = false;
  bool _dismissed = false;  // hidden by a dismissal
  QPointF _pressAt;
  int _pressOffset = 0;
  motion::Tween *_slide;
  motion::Tween *_lookFade;
  motion::Tween *_collapse = nullptr;
};

}  // namespace brimgorn::kit
