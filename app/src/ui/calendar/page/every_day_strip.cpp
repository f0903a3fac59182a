/*
 * Lays out a repeat mark, a label and one chip per task in a flow, painted over a translucent
 * rounded card. bind stores the tasks and fits the chip labels to them, then calls retranslate for
 * the fonts, colors and label text. The constructor also hands retranslate to followLook, so
 * restyling works from the stored chips and needs no new task list.
 */
#include "app/src/ui/calendar/page/internal/every_day_strip.h"

#include <QLabel>
#include <QPainter>

#include "app/l10n/texts/calendar.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::calendar {

namespace {

// The repeat mark before "Every day": two arrows chasing round.
class RepeatMark : public QWidget {
 public:
  explicit RepeatMark(QWidget *parent) : QWidget(parent) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::of(this).lantern.inkSoft, 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(3, 3, 10, 10);
    // drawArc counts sixteenths of a degree, counter-clockwise from three o'clock. The arcs cover
    // 30 to 180 and 210 to 360 degrees, leaving two 30 degree gaps for the arrow ends.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.drawLine(QPointF(12.3, 3.2), QPointF(12.6, 5.6));
    p.drawLine(QPointF(3.7, 12.8), QPointF(3.4, 10.4));
  }
};

}  // namespace

QString everyDayChipText(const bridge::TaskDto &task) {
  if (task.due && task.due->time) return task.title + QStringLiteral(" · ") + *task.due->time;
  return task.title;
}

EveryDayStrip::EveryDayStrip(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("every-day-strip"));
  auto *flow = new kit::FlowLayout(this, 8, 4);
  // The strip's outer margins (8, 0, 8, 8) and inner spacing (12, 8).
  flow->setContentsMargins(20, 8, 20, 16);
  _icon = new RepeatMark(this);
  flow->addWidget(_icon);
  _label = new QLabel(this);
  _label->setObjectName(QStringLiteral("every-day-label"));
  flow->addWidget(_label);
  state::followLook(this, [this] { retranslate(); });
}

void EveryDayStrip::bind(const QList<bridge::TaskDto> &tasks) {
  _tasks = tasks;
  auto *flow = static_cast<kit::FlowLayout *>(layout());
  // Chips are added but not removed, so going from five tasks to two leaves three hidden labels to
  // reuse.
  while (_chips.size() < static_cast<std::size_t>(tasks.size())) {
    auto *chip = new QLabel(this);
    chip->setContentsMargins(10, 3, 10, 3);
    flow->addWidget(chip);
    _chips.push_back(chip);
  }
  for (std::size_t i = 0; i < _chips.size(); ++i) {
    QLabel *chip = _chips[i];
    const bool shown = i < static_cast<std::size_t>(tasks.size());
    chip->setVisible(shown);
    // A hidden chip drops its name, so a lookup by task id cannot find a stale one.
    chip->setObjectName(shown ? QStringLiteral("every-day-chip-") + tasks[static_cast<qsizetype>(i)].id : QString());
    if (shown) chip->setText(everyDayChipText(tasks[static_cast<qsizetype>(i)]));
  }
  // Runs after the loop above because newly made chips have no font or style sheet yet.
  retranslate();
}

QStringList EveryDayStrip::chipTexts() const {
  QStringList texts;
  for (const bridge::TaskDto &task : _tasks) texts << everyDayChipText(task);
  return texts;
}

void EveryDayStrip::retranslate() {
  const theme::Theme &theme = theme::of(this);
  _label->setText(l10n::CalendarTexts::of(this).everyDay);
  _label->setFont(theme.text.bodySmall.font());
  theme::setInk(_label, theme.lantern.inkSoft, {QPalette::WindowText}, theme::Ink::own);
  for (QLabel *chip : _chips) {
    chip->setFont(theme.text.bodySmall.font());
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }")
                            .arg(theme.lantern.card.name(), theme.lantern.ink.name()));
  }
  update();
}

void EveryDayStrip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor card = theme::of(this).lantern.card;
  card.setAlphaF(0.6F);
  p.setPen(Qt::NoPen);
  p.setBrush(card);
  // The insets match the outer margins given above, so the card ends 8 px short of the widget at
  // left, right and bottom.
  p.drawRoundedRect(QRectF(rect()).adjusted(8, 0, -8, -8), 12, 12);
}

}  // namespace brimgorn::calendar
