// The focus bar at the foot of the task detail page, for an open top-level task: the minutes
// of focus already spent on it, a button that opens the focus-length chips, and the main
// "Focus · 25 min" button that starts focus on the task (the anchor of the focus-start tip).
// With the world on, a line on the extra light a finished focus earns. It reads the focus
// length, the task's focus minutes (re-read when the world counter moves) and the world flag.
//
// Keys: "focus-start-bar", "focus-minutes", "focus-length", "tip-focus-start" (the main
// button), "focus-light-line"; the length sheet's body "focus-length-sheet". The tip's text is
// the anchor's "tipText" property. Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace brimgorn::state {
class Follower;
}
namespace brimgorn::theme {
class WarmButton;
}

namespace brimgorn::tasks {

class FocusStartBar : public QWidget {
  Q_OBJECT

 public:
  explicit FocusStartBar(const QString &taskId, QWidget *parent = nullptr);
  ~FocusStartBar() override;

  const QString &taskId() const { return _taskId; }
  void setTaskId(const QString &taskId);

 private:
  void follow();
  void bind();
  void openLengths();

  QString _taskId;
  int _length = 25;
  std::optional<int> _minutes;
  bool _worldOn = false;
  QLabel *_minutesLine;
  QPushButton *_lengthButton;
  theme::WarmButton *_start;
  QWidget *_lightGap;
  QLabel *_lightLine;
  state::Follower *_follower = nullptr;
};

}  // namespace brimgorn::tasks
