// How an occurrence travels from the day plan's rows and the time axis's blocks and chips to the
// axis: a QDrag of a private MIME type carrying the OccurrenceDto and where the pointer holds the
// dragged image (its hot spot), so that a drop can place the image's top edge. Event-loop thread
// only.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "bridge_client/dto.h"

class QDrag;
class QMimeData;

namespace brimgorn::plan {

struct OccurrenceDrag {
  bridge::OccurrenceDto occurrence;
  QPoint hotSpot;  // the pointer's place on the dragged image
  bool operator==(const OccurrenceDrag &) const = default;

  static constexpr const char *kMimeType = "application/x-brimgorn-occurrence";
  QMimeData *toMime() const;
  // None for data of any other kind or shape.
  static std::optional<OccurrenceDrag> fromMime(const QMimeData *mime);
};

// Makes a widget the source of an occurrence's drag: after a press of `pressMs` (0: as soon as
// the pointer moves with the button held) the pointer carries `image()`, and the widget stays in
// place at 40 % opacity until the drag ends. A source without an occurrence starts nothing.
class OccurrenceDragSource : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLongPressMs = 150;
  static constexpr double kFadedOpacity = 0.4;

  // The image and the pointer's place on it, given the press's place in the widget.
  using Image = std::function<std::pair<QPixmap, QPoint>(QPoint pressedAt)>;

  OccurrenceDragSource(QWidget *widget, int pressMs, Image image);

  void setOccurrence(std::optional<bridge::OccurrenceDto> occurrence) { _occurrence = std::move(occurrence); }
  bool enabled() const { return _occurrence.has_value(); }
  bool faded() const;
  // Runs a started drag; by default QDrag::exec. Tests look at the drag instead.
  void setExecForTesting(std::function<void(QDrag *)> exec) { _exec = std::move(exec); }
  // Starts the drag as a press at `pressedAt` held long enough would.
  void start(QPoint pressedAt);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QWidget *_widget;
  int _pressMs;
  Image _image;
  std::optional<bridge::OccurrenceDto> _occurrence;
  QTimer _press;
  QPoint _pressedAt;
  bool _held = false;
  std::function<void(QDrag *)> _exec;
};

}  // namespace brimgorn::plan
