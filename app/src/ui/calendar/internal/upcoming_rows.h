// The upcoming view's own rows besides the occurrences: for the view and its tests only (other
// folders may not include this header). Each is made once and re-bound as the list recycles it;
// each follows its language and theme. Event-loop thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include "bridge_client/dto.h"

namespace brimgorn::tasks::upcoming {

// A section's heading, announced to screen readers as a heading: a medium title 24 px below the
// row before it for a month, else a small title 16 px below it; 16 px at the sides, 4 below.
class Heading : public QLabel {
  Q_OBJECT

 public:
  explicit Heading(QWidget *parent = nullptr);
  void bind(const bridge::UpcomingSectionDto &section, bool firstRow);

 private:
  void retext();

  bridge::UpcomingSectionDto _section;
  bool _first = false;
};

// "Nothing coming up yet" in small muted text.
class NothingYet : public QLabel {
  Q_OBJECT

 public:
  explicit NothingYet(QWidget *parent = nullptr);
};

// A deadline: an outlined flag in the error colour, "Deadline: " and the title, and in a month
// section the date under it. A tap opens the task.
class DeadlineRow : public QWidget {
  Q_OBJECT

 public:
  explicit DeadlineRow(QWidget *parent = nullptr);
  void bind(const bridge::DeadlineDto &deadline, bool showDate);
  const bridge::DeadlineDto &deadline() const { return _deadline; }

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void retext();
  void open();

  bridge::DeadlineDto _deadline;
  bool _showDate = false;
  bool _pressed = false;
  QLabel *_flag;
  QLabel *_title;
  QLabel *_date;
};

}  // namespace brimgorn::tasks::upcoming
