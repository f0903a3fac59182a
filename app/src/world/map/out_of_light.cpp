/*
 * Builds the sheet's content and turns its closing into what happens next. showOutOfLight hands an
 * OutOfLightSheet to a BottomSheet; a click on either button goes through answer, which finishes
 * that sheet with true or false, and the continuation on the sheet's answer either settles or goes
 * on to quick add. Widgets are created once in the constructor, while texts, fonts and
 * theme-coloured icons are set in retranslate alone, so that a change of look needs no rebuilding.
 */
#include "app/src/world/map/out_of_light.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "app/l10n/texts/world.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"
#include "app/src/world/map/assets.h"
#include "app/src/world/map/sprite_icon.h"

namespace brimgorn::world {

namespace {

// The flame's curves below are laid out for a 40 × 40 square, so size and coordinates belong
// together.
constexpr int kFireSize = 40;
constexpr int kAddIconSize = 18;

// A plus centred on 9, half the icon's size. The round caps add 1 to each end, so the strokes
// reach from 2.5 to 15.5. The ink is captured by value, so the drawing function does not depend on
// the caller's colour staying alive.
QIcon addIcon(const QColor &ink) {
  return theme::paintedIcon(kAddIconSize, [ink](QPainter &p) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
    p.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
  });
}

// The fire before the world art is loaded: a flame in the theme's glow over a warmer core.
QIcon fireIcon(const QColor &glow, const QColor &core) {
  return theme::paintedIcon(kFireSize, [glow, core](QPainter &p) {
    QPainterPath flame;
    // From the tip down the right side to the base at (20, 37), up the left side to a notch at
    // (15, 10), and back to the tip.
    flame.moveTo(20, 4);
    flame.cubicTo(24, 12, 33, 17, 32, 26);
    flame.cubicTo(31, 33, 26, 37, 20, 37);
    flame.cubicTo(14, 37, 9, 33, 8, 26);
    flame.cubicTo(8, 19, 14, 16, 15, 10);
    flame.cubicTo(18, 14, 19, 16, 20, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawPath(flame);
    QPainterPath inner;
    inner.moveTo(20, 18);
    inner.cubicTo(23, 23, 26, 26, 25, 30);
    inner.cubicTo(24, 34, 16, 34, 15, 30);
    inner.cubicTo(14, 26, 18, 23, 20, 18);
    // Drawn second, or the glow would cover it.
    p.setBrush(core);
    p.drawPath(inner);
  });
}

}  // namespace

OutOfLightSheet::OutOfLightSheet(std::shared_ptr<const WorldAssets> art, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("out-of-light"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(24, 8, 24, 24);
  column->setSpacing(12);

  auto *head = new QHBoxLayout;
  head->setSpacing(12);
  QWidget *fire = nullptr;
  // Decided once, when the sheet is built: art that finishes loading later shows the next time the
  // sheet is opened.
  if (art) {
    fire = new SpriteIcon(std::move(art), QStringLiteral("campfire_0"), kFireSize, false, this);
  } else {
    // Kept as a member because the drawn flame takes its colours from the theme and is painted
    // again in retranslate; with the sprite it stays null.
    _fallbackFire = new QLabel(this);
    _fallbackFire->setFixedSize(kFireSize, kFireSize);
    fire = _fallbackFire;
  }
  // The same key for either widget, so a lookup by name works with and without the art.
  fire->setObjectName(QStringLiteral("out-of-light-fire"));
  head->addWidget(fire, 0, Qt::AlignVCenter);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("out-of-light-title"));
  _title->setWordWrap(true);
  head->addWidget(_title, 1, Qt::AlignVCenter);
  column->addLayout(head);

  _body = new QLabel(this);
  _body->setObjectName(QStringLiteral("out-of-light-body"));
  _body->setWordWrap(true);
  column->addWidget(_body);
  column->addSpacing(4);

  _add = new QPushButton(this);
  _add->setObjectName(QStringLiteral("out-of-light-add"));
  _add->setCursor(Qt::PointingHandCursor);
  column->addWidget(_add);
  _rest = new QPushButton(this);
  _rest->setObjectName(QStringLiteral("out-of-light-rest"));
  _rest->setFlat(true);
  _rest->setCursor(Qt::PointingHandCursor);
  column->addWidget(_rest);

  connect(_add, &QPushButton::clicked, this, [this] { answer(true); });
  connect(_rest, &QPushButton::clicked, this, [this] { answer(false); });
  // Comes last, because retranslate uses the labels and buttons made above.
  state::followLook(this, [this] { retranslate(); });
}

void OutOfLightSheet::retranslate() {
  const l10n::WorldTexts &t = l10n::WorldTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const theme::TextTheme &text = theme::of(this).text;
  _title->setFont(text.titleLarge.font(_title->font()));
  _title->setText(t.outOfLightTitle);
  _body->setFont(text.bodyMedium.font(_body->font()));
  _body->setText(t.outOfLightBody);
  _add->setText(t.outOfLightAdd);
  theme::setLeadingIcon(_add, addIcon(lantern.onAccent), kAddIconSize);
  _rest->setText(t.outOfLightRest);
  if (_fallbackFire) _fallbackFire->setPixmap(fireIcon(lantern.glow, lantern.star).pixmap(kFireSize, kFireSize));
}

// The content holds no pointer to its sheet, so it climbs its parents to the nearest BottomSheet.
// Outside a sheet a click does nothing.
void OutOfLightSheet::answer(bool addTask) {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<kit::BottomSheet *>(w)) {
      sheet->finish(addTask);
      return;
    }
  }
}

state::Future<void> showOutOfLight(QWidget *context) {
  state::Container *container = state::Container::of(context);
  // Without a container there is no art to ask for, and the null leads to the drawn flame.
  auto *content = new OutOfLightSheet(container ? WorldAssets::loaded(*container) : nullptr);
  kit::BottomSheet::Options options;
  // In a window 800 high the margin is 120, which leaves the sheet 680.
  options.topMargin = static_cast<int>(std::lround(context->window()->height() * 0.15));
  kit::BottomSheet *sheet = kit::BottomSheet::open(context, content, options);
  // The caller may be deleted while the sheet is open, so it is held by a QPointer and tested
  // before use. Returning quick add's future makes the whole call wait for that sheet too.
  return kit::answerOf(sheet).then([caller = QPointer<QWidget>(context)](const std::optional<QVariant> &answer) {
    // Dismissed (the backdrop, Escape, the sheet dragged away) counts as resting.
    if (!answer || !answer->toBool() || !caller) return state::Future<void>::ready();
    return quick_add_sheet::showQuickAdd(caller);
  });
}

}  // namespace brimgorn::world
