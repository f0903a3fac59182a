#include "app/src/ui/tasks/row/focus_start_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/state/container.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/focus/focus_values.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::tasks {
namespace {

using l10n::AppLocalizations;
using l10n::pick;

QString t8(const char *text) { return QString::fromUtf8(text); }

QString minutesWord(const AppLocalizations &l) { return pick(l, t8(" min"), t8(" phút")); }

}  // namespace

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
  _start = new theme::WarmButton(
      QString(), [this] { focus_page::focusOnTask(this, _taskId); }, this);
  _start->setObjectName(QStringLiteral("tip-focus-start"));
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
  bind();
}

FocusStartBar::~FocusStartBar() = default;

void FocusStartBar::setTaskId(const QString &taskId) {
  if (taskId == _taskId) return;
  _taskId = taskId;
  _minutes.reset();
  if (_values) {
    _values.reset();
    follow();
  }
  bind();
}

void FocusStartBar::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!_values) follow();
}

void FocusStartBar::follow() {
  state::Container *container = state::Container::of(this);
  if (!container) return;
  _values = std::make_unique<state::Consumer>(*container, [this](state::Ref ref) {
    _length = ref.watch(focus::focusLengthProvider);
    const state::AsyncValue<int> minutes = ref.watch(focus::focusMinutesProvider(_taskId));
    _minutes = minutes.hasValue() ? std::optional<int>(minutes.value()) : std::nullopt;
    _worldOn = ref.watch(vevaraOnProvider);
    bind();
  });
}

void FocusStartBar::bind() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const theme::TextTheme &text = theme::lantern::lanternTheme(lantern.brightness).text;
  if (!_minutes || *_minutes < 1) {
    _minutesLine->setText(pick(l, t8("No focus on this task yet"), t8("Chưa tập trung cho việc này")));
  } else {
    _minutesLine->setText(pick(l, QString::number(*_minutes) + t8(" min of focus on this task"),
                               t8("Đã tập trung ") + QString::number(*_minutes) + t8(" phút cho việc này")));
  }
  for (QLabel *label : {_minutesLine, _lightLine}) {
    label->setFont(text.bodySmall.font(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, lantern.inkSoft);
    label->setPalette(palette);
  }
  _lengthButton->setText(QString::number(_length) + minutesWord(l));
  _lengthButton->setIcon(glyphIcon(Glyph::timer, lantern.ink, 18));
  _start->setText(pick(l, t8("Focus · "), t8("Tập trung · ")) + QString::number(_length) + minutesWord(l));
  _start->setProperty("tipText", _worldOn ? pick(l, t8("Ready to start on this task? Tap Focus to earn extra light."),
                                                 t8("Bắt tay vào việc này nhé? Bấm Tập trung để có thêm ánh sáng."))
                                          : pick(l, t8("Ready to start on this task? Tap Focus."),
                                                 t8("Bắt tay vào việc này nhé? Bấm Tập trung.")));
  _lightLine->setText(pick(l, t8("Focus for at least 15 minutes and finish this task to earn extra light."),
                           t8("Tập trung ít nhất 15 phút và làm xong việc này để nhận thêm ánh sáng.")));
  _lightGap->setVisible(_worldOn);
  _lightLine->setVisible(_worldOn);
}

void FocusStartBar::openLengths() {
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("focus-length-sheet"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(new focus::FocusLengthChips(body));
  kit::BottomSheet::open(this, body);
}

void FocusStartBar::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) bind();
  QWidget::changeEvent(event);
}

}  // namespace brimgorn::tasks
