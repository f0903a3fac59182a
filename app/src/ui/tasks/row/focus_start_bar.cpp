/*
 * Builds a bar for one task that shows the minutes already focused on it, a button for choosing
 * the session length, and a button that starts focusing. The constructor lays out the widgets
 * without text, then follow() subscribes to the providers. Values from them are copied into
 * members, and bind() is the one place that turns those members into texts, colours and
 * visibility. Switching to another task drops the old minutes and subscribes again.
 */
#include "app/src/ui/tasks/row/focus_start_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/l10n/texts/focus.h"
#include "app/l10n/texts/tasks.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/focus/focus_values.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::tasks {
FocusStartBar::FocusStartBar(const QString &taskId, QWidget *parent) : QWidget(parent), _taskId(taskId) {
  setObjectName(QStringLiteral("focus-start-bar"));
  auto *column = new QVBoxLayout(this);
  // The foot of a desktop window has no system inset to keep clear of.
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(0);
  _minutesLine = new QLabel(this);
  _minutesLine->setObjectName(QStringLiteral("focus-minutes"));
  _minutesLine->setProperty(theme::lantern::kOwnPalette, true);
  column->addWidget(_minutesLine);
  column->addSpacing(8);

  auto *row = new QHBoxLayout;
  row->setSpacing(8);
  _lengthButton = new QPushButton(this);
  _lengthButton->setObjectName(QStringLiteral("focus-length"));
  _lengthButton->setProperty("variant", "outlined");
  _lengthButton->setCursor(Qt::PointingHandCursor);
  _lengthButton->setIconSize(QSize(18, 18));
  _lengthButton->setMinimumHeight(44);
  connect(_lengthButton, &QPushButton::clicked, this, &FocusStartBar::openLengths);
  // The lambda reads _taskId at the moment of the click, so setTaskId() needs no reconnecting
  // here.
  _start = new theme::WarmButton(
      QString(), [this] { focus_page::focusOnTask(this, _taskId); }, this);
  _start->setObjectName(QString::fromLatin1(TipTargets::focusStart));
  _start->setProperty(TipTargets::kProperty, QString::fromLatin1(TipTargets::focusStart));
  row->addWidget(_lengthButton);
  row->addWidget(_start, 1);
  column->addLayout(row);

  _lightGap = new QWidget(this);
  _lightGap->setFixedHeight(4);
  column->addWidget(_lightGap);
  _lightLine = new QLabel(this);
  _lightLine->setObjectName(QStringLiteral("focus-light-line"));
  _lightLine->setAlignment(Qt::AlignCenter);
  _lightLine->setWordWrap(true);
  _lightLine->setProperty(theme::lantern::kOwnPalette, true);
  column->addWidget(_lightLine);
  // Comes last because bind(), which the follower calls, writes to all the widgets created above.
  follow();
}

FocusStartBar::~FocusStartBar() = default;

void FocusStartBar::setTaskId(const QString &taskId) {
  if (taskId == _taskId) return;
  _taskId = taskId;
  // Cleared before following again, so a bind() that runs before the new task's minutes arrive
  // cannot show the previous task's number.
  _minutes.reset();
  // Another task's minutes: followed anew.
  follow();
}

void FocusStartBar::follow() {
  // The old follower goes first, since its provider was chosen with the former task id; the member
  // is already null while the delete runs.
  delete std::exchange(_follower, nullptr);
  _follower = state::follow(
      this,
      [this](state::Ref ref) {
        _length = ref.watch(focus::focusLengthProvider);
        const state::AsyncValue<int> minutes = ref.watch(focus::focusMinutesProvider(_taskId));
        // Minutes without a value become nullopt, which bind() words the same way as zero.
        _minutes = minutes.hasValue() ? std::optional<int>(minutes.value()) : std::nullopt;
        _worldOn = ref.watch(vevaraOnProvider);
        bind();
      },
      [this] { bind(); });
}

void FocusStartBar::bind() {
  const l10n::TasksTexts &t = l10n::TasksTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const theme::TextTheme &text = theme::of(this).text;
  // Nothing known, or 0, gives the "no focus yet" text; from 1 upwards the number is filled in.
  _minutesLine->setText(!_minutes || *_minutes < 1 ? t.noFocusYet : t.focusSpent.arg(*_minutes));
  for (QLabel *label : {_minutesLine, _lightLine}) {
    label->setFont(text.bodySmall.font(label->font()));
    theme::setInk(label, lantern.inkSoft, {QPalette::WindowText});
  }
  _lengthButton->setText(l10n::FocusTexts::of(this).minutes.arg(_length));
  _lengthButton->setIcon(glyphIcon(Glyph::timer, lantern.ink, 18));
  _start->setText(t.focusFor.arg(_length));
  _start->setProperty("tipText", _worldOn ? t.focusTipWorld : t.focusTip);
  _lightLine->setText(t.focusLight);
  // The gap hides together with the line, otherwise 4 pixels of empty space would stay under the
  // buttons.
  _lightGap->setVisible(_worldOn);
  _lightLine->setVisible(_worldOn);
}

// Nothing is returned from the sheet to this bar: the length on both buttons changes only when the
// watched focusLengthProvider delivers a new one.
void FocusStartBar::openLengths() {
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("focus-length-sheet"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(new focus::FocusLengthChips(body));
  kit::BottomSheet::open(this, body);
}

}  // namespace brimgorn::tasks
