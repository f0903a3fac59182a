/*
 * Builds the rows and small pieces the settings screens are put together from. A settings row is a
 * button whose look comes wholly from its child labels, which let the mouse through so that a
 * press reaches the row and runs its action. The switch row adds a switch that never keeps a flip
 * by itself: it reports the wanted value and waits for the owner to set it.
 */
#include "app/src/ui/settings/internal/rows.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/l10n/texts/settings.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/switch.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::settings {
double textScale() { return theme::textScale(); }

OneLine::OneLine(QWidget *parent) : QLabel(parent) {
  setObjectName(QStringLiteral("row-subtitle"));
  // Decided once, when the label is made: at a scale of 1.2 the size is 14.4 and the text stays on
  // one line, at 1.4 it is 16.8 and wraps.
  setWordWrap(12 * textScale() > 16);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Width 0 lets the layout squeeze the label below its text; paintEvent then shortens the text to
// the room left.
QSize OneLine::minimumSizeHint() const {
  if (wordWrap()) return QLabel::minimumSizeHint();
  return {0, fontMetrics().height()};
}

void OneLine::paintEvent(QPaintEvent *event) {
  if (wordWrap()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QRect box = contentsRect();
  p.drawText(box, Qt::AlignLeading | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}

// The row starts without focus, as it has no action yet; setAction turns focus on. The subtitle
// stays hidden until setTexts gets one that is not empty.
SettingsRow::SettingsRow(const QString &key, const QString &icon, bool oneLine, QWidget *parent)
    : QAbstractButton(parent) {
  setObjectName(key);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _line = new QHBoxLayout(this);
  _line->setContentsMargins(16, 10, 12, 10);
  _line->setSpacing(14);
  _icon = new QLabel(this);
  _icon->setObjectName(QStringLiteral("row-icon"));
  QFont glyph;
  glyph.setPixelSize(20);
  _icon->setFont(glyph);
  _icon->setFixedWidth(26);
  _icon->setAlignment(Qt::AlignCenter);
  _icon->setForegroundRole(QPalette::PlaceholderText);
  _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  _line->addWidget(_icon);
  setIconText(icon);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("row-title"));
  _title->setWordWrap(true);
  _title->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(_title);
  _subtitle = oneLine ? new OneLine(this) : new QLabel(this);
  if (!oneLine) {
    _subtitle->setObjectName(QStringLiteral("row-subtitle"));
    _subtitle->setWordWrap(true);
  }
  _subtitle->setForegroundRole(QPalette::PlaceholderText);
  _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont small = _subtitle->font();
  small.setPixelSize(static_cast<int>(std::lround(13 * textScale())));
  _subtitle->setFont(small);
  _subtitle->hide();
  texts->addWidget(_subtitle);
  _line->addLayout(texts, 1);
  // The action is looked up at the click, so setAction may replace it later without connecting
  // again.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_action) _action();
  });
}

void SettingsRow::setTexts(const QString &title, const QString &subtitle) {
  _title->setText(title);
  _subtitle->setText(subtitle);
  _subtitle->setVisible(!subtitle.isEmpty());
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
}

void SettingsRow::setIconText(const QString &icon) {
  _icon->setText(icon);
  _icon->setVisible(!icon.isEmpty());
}

void SettingsRow::setIcon(const QIcon &icon) {
  _icon->setPixmap(icon.pixmap(QSize(22, 22), devicePixelRatioF()));
  _icon->setVisible(true);
}

// An invalid colour clears the style sheet and brings back the palette role set in the
// constructor. The name is written as #rrggbb, so alpha is lost.
void SettingsRow::setIconColor(const QColor &color) {
  _icon->setStyleSheet(color.isValid() ? QStringLiteral("color: %1;").arg(color.name()) : QString());
}

// Appends after the texts; a second call adds another end part and does not replace the first.
void SettingsRow::setEnd(QWidget *end) {
  end->setParent(this);
  _line->addWidget(end, 0, Qt::AlignVCenter);
}

void SettingsRow::setAction(std::function<void()> action) {
  _action = std::move(action);
  setFocusPolicy(_action ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize SettingsRow::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(200, 56)); }
QSize SettingsRow::minimumSizeHint() const { return layout()->minimumSize().expandedTo(QSize(120, 48)); }

SwitchRow::SwitchRow(const QString &key, const QString &icon, std::function<void(bool)> onChange, bool oneLine,
                     bool world, QWidget *parent)
    : SettingsRow(key, icon, oneLine, parent) {
  if (world) {
    _switch = new theme::WorldSwitch(false, onChange);
  } else {
    auto *plain = new theme::Switch;
    // Shows what it is given: a flip reports the new value and puts the shown one back.
    connect(plain, &QAbstractButton::clicked, plain, [plain, onChange](bool now) {
      // The button has already flipped when clicked arrives. Shown off and tapped, now is true:
      // the switch goes back to off, then onChange(true) runs. Restoring comes first, because
      // onChange may lead straight to setValue, which a later restore would overwrite.
      plain->setChecked(!now);
      onChange(now);
    });
    _switch = plain;
  }
  _switch->setObjectName(key + QStringLiteral("-switch"));
  // Keyboard focus stops at the row only, not a second time at its switch.
  _switch->setFocusPolicy(Qt::NoFocus);
  setEnd(_switch);
  setAction([this, onChange] {
    if (_switch->isEnabled()) onChange(!_switch->isChecked());
  });
}

void SwitchRow::setValue(bool on) { _switch->setChecked(on); }
bool SwitchRow::value() const { return _switch->isChecked(); }

// Accepts null, since a page without a title bar has no back button. Can be called again to follow
// a new theme or language.
void dressBack(QToolButton *back) {
  if (!back) return;
  back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, theme::LanternContext::lantern(back).ink, 22));
  back->setToolTip(l10n::SettingsTexts::of(back).back);
  back->setAccessibleName(back->toolTip());
}

QPushButton *segment(const QString &key) {
  auto *b = new QPushButton;
  b->setObjectName(key);
  b->setCheckable(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(40);
  setSegmentChecked(b, false);
  return b;
}

// A checkable button flips itself on a click but its outline does not follow, so the owner writes
// the state through here after each change.
void setSegmentChecked(QPushButton *button, bool checked) {
  button->setChecked(checked);
  theme::lantern::setOutlined(button, !checked);
}

// The layout makes the caption and the block children of the returned widget, which has no parent
// until the caller places it.
QWidget *captioned(const QString &name, QLabel *caption, QWidget *block) {
  auto *piece = new QWidget;
  piece->setObjectName(QStringLiteral("settings-block-") + name);
  auto *column = new QVBoxLayout(piece);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  caption->setObjectName(QStringLiteral("settings-caption-") + name);
  column->addWidget(caption);
  column->addWidget(block);
  return piece;
}

}  // namespace brimgorn::settings
