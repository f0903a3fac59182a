// The strip above the wide calendar's grid that names, once, the tasks repeating every day (the
// cells leave them out of their lines): "Every day" and one chip per task, its title and, for a
// due with a time, " · " and the time. Keys: "every-day-strip", "every-day-chip-<task id>".
// Event-loop thread only.
#pragma once

#include <QList>
#include <QWidget>

#include <vector>

#include "bridge_client/dto.h"

class QLabel;

namespace brimgorn::calendar {

class EveryDayStrip : public QWidget {
  Q_OBJECT

 public:
  explicit EveryDayStrip(QWidget *parent = nullptr);
  void bind(const QList<bridge::TaskDto> &tasks);
  QStringList chipTexts() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  QList<bridge::TaskDto> _tasks;
  QWidget *_icon;
  QLabel *_label;
  std::vector<QLabel *> _chips;
};

// The text of a task's chip.
QString everyDayChipText(const bridge::TaskDto &task);

}  // namespace brimgorn::calendar
