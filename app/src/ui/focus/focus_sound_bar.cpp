/*
 * Shows the chosen track and sound on one clickable surface and opens a picker in a sheet. The
 * constructor builds the labels once and hands state::follow two callbacks: one watches the two
 * providers and keeps their values in _track and _sound, and both end in retranslate(), which
 * draws from those fields, the texts and the theme. The picker in the sheet never calls the bar:
 * it sets the providers, and the change reaches the bar through its watch.
 */
#include "app/src/ui/focus/focus_sound_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/src/services/focus_sound/focus_sound.h"
#include "app/src/state/follow.h"
#include "app/src/ui/focus/focus_sound_picker.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::focus {
namespace {

constexpr int kIconSize = 24;

// An equaliser: four bars of different heights.
QIcon soundWave(const QColor &colour) {
  return theme::paintedIcon(kIconSize, [colour](QPainter &p) {
    p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    const double heights[] = {8, 16, 11, 14};
    for (int i = 0; i < 4; ++i) {
      const double x = 5 + i * 4.7;
      // Each bar is centred on y = 12, the middle of the icon: the one 16 high runs from 4 to 20.
      // The x positions are 5, 9.7, 14.4 and 19.1, which leaves room at both sides for the pen's
      // width.
      p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
  });
}

// A music note struck through.
QIcon musicOff(const QColor &colour) {
  return theme::paintedIcon(kIconSize, [colour](QPainter &p) {
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Only the note's head is filled, as drawLine takes no brush.
    p.setBrush(colour);
    p.drawEllipse(QPointF(8.5, 17), 3, 2.4);
    p.drawLine(QPointF(11.5, 17), QPointF(11.5, 5));
    p.drawLine(QPointF(11.5, 5), QPointF(17, 7.5));
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
  });
}

QIcon chevronRight(const QColor &colour) {
  return theme::paintedIcon(kIconSize, [colour](QPainter &p) {
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(10, 6), QPointF(16, 12), QPointF(10, 18)});
  });
}

}  // namespace

// The rounded tappable surface; its children let the pointer through to it.
class FocusSoundBar::Surface : public QAbstractButton {
 public:
  explicit Surface(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("focus-sound-bar"));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab as well as by click, so the surface can be pressed with Space; paintEvent
    // draws the focused state.
    setFocusPolicy(Qt::StrongFocus);
  }
  // The size is that of the layout the bar installs on the surface. Until then there is no layout
  // and the size is an invalid QSize.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &lantern = theme::LanternContext::lantern(this);
    QPainterPath shape;
    // Half a pixel in on each side puts the 1-wide outline on pixel centres, where it is drawn
    // sharp and is not cut off at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = lantern.card;
    if (isDown()) fill = fill.darker(110);
    p.fillPath(shape, fill);
    p.setPen(QPen(hasFocus() ? lantern.accent : lantern.line.darker(100), hasFocus() ? 2 : 1));
    // Set after the fill, so the opacity fades only the outline: 35% without focus, full with it.
    if (!hasFocus()) p.setOpacity(0.35);
    p.drawPath(shape);
  }
};

FocusSoundBar::FocusSoundBar(const QString &key, QWidget *parent) : QWidget(parent) {
  // The key names the bar and not the surface, whose name is fixed. With the key "focus-sound-tip"
  // the surface is found as "focus-sound-tip/focus-sound-bar".
  if (!key.isEmpty()) setObjectName(key);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _surface = new Surface(this);
  outer->addWidget(_surface);

  auto *row = new QHBoxLayout(_surface);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  _icon = new QLabel(_surface);
  _icon->setFixedSize(kIconSize, kIconSize);
  auto *lines = new QVBoxLayout();
  lines->setSpacing(2);
  _title = new QLabel(_surface);
  _title->setObjectName(QStringLiteral("focus-sound-bar-title"));
  _hint = new QLabel(_surface);
  _hint->setObjectName(QStringLiteral("focus-sound-bar-hint"));
  _hint->setWordWrap(true);
  // Labels on a button take its text role; these keep the window's: the line in ink, the hint
  // in the soft ink.
  _title->setForegroundRole(QPalette::WindowText);
  _hint->setForegroundRole(QPalette::PlaceholderText);
  lines->addWidget(_title);
  lines->addWidget(_hint);
  _chevron = new QLabel(_surface);
  _chevron->setFixedSize(kIconSize, kIconSize);
  row->addWidget(_icon, 0, Qt::AlignVCenter);
  row->addLayout(lines, 1);
  row->addWidget(_chevron, 0, Qt::AlignVCenter);
  for (QWidget *child : {static_cast<QWidget *>(_icon), static_cast<QWidget *>(_title), static_cast<QWidget *>(_hint),
                         static_cast<QWidget *>(_chevron)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(_surface, &QAbstractButton::clicked, this, [this] { openSheet(this); });

  state::follow(
      this,
      [this](state::Ref ref) {
        // Kept in fields because the second callback gets no Ref and still has to draw the choice
        // when only the language or the theme changes.
        _track = ref.watch(focusTrackProvider);
        _sound = ref.watch(focusSoundProvider);
        retranslate();
      },
      [this] { retranslate(); });
}

void FocusSoundBar::retranslate() {
  const l10n::FocusTexts &t = l10n::FocusTexts::of(this);
  const theme::Theme &look = theme::of(this);
  // The track goes in before the sound. join() puts its separator only between entries, so a
  // single choice shows its bare name, and an empty list means that nothing is chosen.
  QStringList names;
  if (_track) names << trackName(t, *_track);
  if (_sound) names << soundName(t, *_sound);
  const bool chosen = !names.isEmpty();
  _title->setText(chosen ? names.join(t.soundJoin) : t.noSound);
  _title->setFont(look.text.bodyLarge.font(font()));
  _hint->setText(chosen ? t.changeSound : t.chooseSound);
  _hint->setFont(look.text.bodySmall.font(font()));
  // The button has no text of its own, so assistive tools are given the title's, again after each
  // change.
  _surface->setAccessibleName(_title->text());
  // A pixmap keeps the colours it was drawn with, so both icons are made anew on each run to suit
  // the current theme.
  const QIcon icon = chosen ? soundWave(look.lantern.glow) : musicOff(look.lantern.inkSoft);
  _icon->setPixmap(icon.pixmap(kIconSize, kIconSize));
  _chevron->setPixmap(chevronRight(look.lantern.inkSoft).pixmap(kIconSize, kIconSize));
}

void FocusSoundBar::openSheet(QWidget *anchor) {
  auto *content = new QWidget();
  auto *padding = new QVBoxLayout(content);
  padding->setContentsMargins(16, 0, 16, 16);
  // The picker is a child of the content and is deleted with it. `true` asks for the full form,
  // with the level sliders.
  padding->addWidget(new FocusSoundPicker(true, content));
  kit::BottomSheet *sheet = kit::BottomSheet::open(anchor, content);
  sheet->setObjectName(QStringLiteral("focus-sound-sheet"));
  // Applied to the sheet and not to the anchor's window, so the picker is dark while the page
  // behind keeps its own theme.
  theme::lantern::alwaysDark(sheet);
}

}  // namespace brimgorn::focus
