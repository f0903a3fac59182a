// The current day on a vertical time axis from 06:00 to 24:00: timed tasks and timed device
// events as blocks side by side in lanes, a line at the present moment, and the day's open
// untimed one-off tasks as chips below. Dragging a chip, a block or a row of the morning plan
// onto the axis gives the task that time of day, on the quarter hour; a drop inside an event
// writes nothing. A placed untimed task without reminders gets one at its time; reminders it has
// stay. A refused placement shows its notice.
//
// The page keeps no state of its own: it follows the current day, the day's occurrences and the
// day's device events (none on this platform: the host serves no calendar).
//
// Keys: "blocks-page", "blocks-title", "blocks-scroll", "blocks-axis", "blocks-now" (the now
// line), "block-" + task id (a task block), "block-event" (an event block), "block-overlaps" and
// "block-range" (inside a block), "blocks-hint", "blocks-chips", "block-chip-" + task id.
// Event-loop thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "app/src/state/future.h"
#include "bridge_client/dto.h"

namespace brimgorn::plan {

struct OccurrenceDrag;

class DayBlocksProbe;

class DayBlocksPage : public QWidget {
  Q_OBJECT

 public:
  // The axis: a gutter for the hour labels on the left, a margin on the right.
  static constexpr int kGutter = 52;
  static constexpr int kMargin = 16;
  static constexpr int kMinimumBlock = 24;

  explicit DayBlocksPage(QWidget *parent = nullptr);
  ~DayBlocksPage() override;

 private:
  friend class DayBlocksProbe;
  struct Parts;

  void render();
  void retranslate();
  // A drop whose dragged image's top edge is at `y` on the axis.
  void dropped(const OccurrenceDrag &drag, double y);
  state::Future<void> place(const bridge::OccurrenceDto &occurrence, int minutes);
  // The width of one lane now (the probe's).
  double laneWidth() const;

  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn::plan
