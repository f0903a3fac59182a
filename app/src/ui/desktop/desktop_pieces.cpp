/*
 * Lays out and paints the page frame of the desktop form. The column has no Qt layout: it sets its
 * children's geometry by hand whenever it is resized or shown, and one width test picks between
 * two panes and one. The sky band is a single painted widget, so its title and subtitle are drawn
 * as outlined paths over the art, in colours taken from the current theme at each paint. The
 * header stacks a band of fixed height over a row of controls and passes title changes on to the
 * band.
 */
#include "app/src/ui/desktop/desktop_pieces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/src/ui/backgrounds.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::desktop {
namespace {

theme::Brightness brightnessOf(const QWidget *view) { return theme::LanternContext::lantern(view).brightness; }

// The largest font, at most `font`'s size, in which `text` fits `width` on one line.
QFont fitted(QFont font, const QString &text, int width) {
  // Shrinks a pixel at a time and stops at 9, so a very long text may still be wider than `width`.
  // It needs a font sized in pixels: one sized in points reports -1 and leaves the loop at once.
  while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > width) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  return font;
}

}  // namespace

DesktopColumn::DesktopColumn(QWidget *content, QWidget *side, QWidget *parent)
    : QWidget(parent), _content(content), _side(side), _divider(new window_frame::Divider(this)) {
  setObjectName(QStringLiteral("desktop-column"));
  // Reparenting hides a widget, so place() shows the children explicitly.
  content->setParent(this);
  if (side != nullptr) side->setParent(this);
  _divider->setObjectName(QStringLiteral("desktop-divider"));
}

// `_side` reads as null once the side page is deleted, and the column then falls back to the
// content alone.
bool DesktopColumn::showsSide() const { return _side && width() >= kContentWidth + kSideMinimum; }

void DesktopColumn::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place();
}

void DesktopColumn::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  place();
}

// At 1000 wide the content takes 0 to 559, the divider 560, and the side page starts at 561 with
// the remaining 439.
void DesktopColumn::place() {
  if (showsSide()) {
    _content->setGeometry(0, 0, kContentWidth, height());
    _divider->setGeometry(kContentWidth, 0, 1, height());
    _side->setGeometry(kContentWidth + 1, 0, width() - kContentWidth - 1, height());
    _content->show();
    _divider->show();
    _side->show();
    return;
  }
  // At 859 wide the content stays 560 and starts at (859 - 560) / 2 = 149; below 560 it takes the
  // full width from 0.
  const int w = std::min(width(), kContentWidth);
  _content->setGeometry((width() - w) / 2, 0, w, height());
  _content->show();
  _divider->hide();
  if (_side) _side->hide();
}

DesktopSky::DesktopSky(Scene scene, QString title, std::optional<QString> subtitle, QWidget *parent)
    : QWidget(parent), _scene(scene), _title(std::move(title)), _subtitle(std::move(subtitle)) {
  setObjectName(QStringLiteral("desktop-sky"));
  // The texts are painted, not held in labels, so the accessible name has to carry them;
  // setTitle() rebuilds it for the same reason.
  setAccessibleName(_subtitle ? _title + QStringLiteral(", ") + *_subtitle : _title);
}

// Adding 49 before the integer division rounds up: 112 gives 161 / 50 = 3, and 72 gives 121 / 50 =
// 2. The lower bound matters for a height of 0, where the division gives 0.
int DesktopSky::scaleFor(int bandHeight) { return std::max(1, (bandHeight + kArtHeight - 1) / kArtHeight); }

void DesktopSky::setTitle(QString title) {
  if (title == _title) return;
  _title = std::move(title);
  setAccessibleName(_subtitle ? _title + QStringLiteral(", ") + *_subtitle : _title);
  update();
}

QString DesktopSky::artName() const { return scene::wide(_scene, brightnessOf(this)); }

void DesktopSky::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QString name = artName();
  const QPixmap art = name.isEmpty() ? QPixmap() : ui::PixelImage::asset(name);
  const bool dark = brightnessOf(this) == theme::Brightness::dark;
  if (art.isNull()) {
    p.fillRect(rect(), palette().color(QPalette::Window));
  } else {
    // Shows wherever the art does not reach, such as to its left when the band is wider than the
    // scaled picture.
    p.fillRect(rect(), dark ? QColor(0x14, 0x18, 0x33) : QColor(0xFA, 0xD2, 0xBE));
    const int k = scaleFor(height());
    const QSize size(kArtWidth * k, kArtHeight * k);
    // Square, sharp pixels, anchored at the bottom right and clipped.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // In a 700 × 101 band k is 3 and the picture 1920 × 150, so it starts at (-1220, -49) and the
    // band shows its bottom-right part.
    p.drawPixmap(QRect(QPoint(width() - size.width(), height() - size.height()), size), art);
  }
  // Title and subtitle at the bottom start, one line each, where the content below starts; over
  // art they wear the scene outline, which keeps the ink legible on every scene and time of day.
  const int room = std::max(0, width() - 2 * kTextStart);
  QFont titleFont = font();
  titleFont.setPixelSize(24);
  titleFont.setWeight(QFont::DemiBold);
  titleFont = fitted(titleFont, _title, room);
  QFont subFont = font();
  subFont.setPixelSize(14);
  if (_subtitle) subFont = fitted(subFont, *_subtitle, room);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const QColor ink = art.isNull() ? palette().color(QPalette::WindowText) : lantern.ink;
  const std::vector<backgrounds::SceneShadow> outline =
      art.isNull() ? std::vector<backgrounds::SceneShadow>() : backgrounds::sceneOutline(lantern.brightness);
  auto line = [&](const QString &text, const QFont &f, int baseline) {
    QPainterPath path;
    path.addText(QPointF(kTextStart, baseline), f, text);
    backgrounds::paintShadowed(p, path, ink, outline);
  };
  // The lines are stacked upwards from the bottom edge. Without a subtitle the title takes the
  // lowest baseline; with one it rises by the height of the fitted subtitle font plus 2.
  int baseline = height() - 14;
  if (_subtitle) {
    line(*_subtitle, subFont, baseline);
    baseline -= QFontMetrics(subFont).height() + 2;
  }
  line(_title, titleFont, baseline);
}

DesktopHeader::DesktopHeader(Scene scene, QString title, std::optional<QString> subtitle, QWidget *leading,
                             std::vector<QWidget *> actions, QWidget *parent)
    : QWidget(parent), _sky(new DesktopSky(scene, std::move(title), std::move(subtitle))) {
  setObjectName(QStringLiteral("desktop-header"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _sky->setFixedHeight(scene == Scene::none ? kSkyWithout : kSkyWithScene);
  column->addWidget(_sky);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(DesktopSky::kTextStart, 8, DesktopSky::kTextStart, 8);
  row->setSpacing(8);
  if (leading != nullptr) {
    row->addWidget(leading, 1);
  } else {
    // Without a leading control the stretch still pushes the actions to the end of the row.
    row->addStretch(1);
  }
  for (QWidget *action : actions) {
    // Short of space the actions give way before the leading control.
    action->setSizePolicy(QSizePolicy::Maximum, action->sizePolicy().verticalPolicy());
    row->addWidget(action);
  }
  if (leading != nullptr || !actions.empty()) column->addLayout(row);
}

}  // namespace brimgorn::desktop
