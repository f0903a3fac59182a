/*
 * Keeps the scene settings in the device's preferences, turns a scene and a brightness into
 * picture names, and builds the widgets that show or make room for a scene. A change made through
 * the notifier copies the current state, writes the changed part to QSettings and then publishes
 * the copy, so a later build() reads back what was published. The shadow code stands apart:
 * sceneOutline() yields a list that paintShadowed() draws under a path, blurring the soft entries
 * in an off-screen image.
 */
#include "app/src/ui/backgrounds.h"

#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/l10n/texts/settings.h"
#include "app/src/core/local_flag.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

// An entry in perList wins even when it is Scene::none, so one list can be bare while the global
// scene is lake.
Scene Backgrounds::forList(const std::optional<QString> &listId) const {
  if (!listId) return global;
  return perList.value(*listId, global);
}

namespace {

constexpr const char *kScene = "gornbrim.bg";
constexpr const char *kLists = "gornbrim.bg_lists";
constexpr const char *kLayout = "gornbrim.bg_layout";
constexpr const char *kMotion = "gornbrim.bg_motion";

// sceneNamed() searches just these, so a scene left out here would be stored by name but read back
// as camp.
constexpr Scene kScenes[] = {Scene::none, Scene::camp, Scene::lake, Scene::forest};

// Unknown names read as camp, as the preferences' default does.
Scene sceneNamed(const QString &name) {
  for (Scene s : kScenes) {
    if (scene::storedName(s) == name) return s;
  }
  return Scene::camp;
}

}  // namespace

// Starts from the defaults of Backgrounds and replaces only what the preferences hold.
Backgrounds BackgroundsNotifier::build(state::Ref) {
  const QSettings stored;
  Backgrounds b;
  if (const QVariant scene = stored.value(QString::fromLatin1(kScene)); scene.isValid()) {
    b.global = sceneNamed(scene.toString());
  }
  // Missing or malformed text parses to a null document, whose object() is empty, so no list gets
  // a scene of its own. A value that is not a string turns into an empty one and reads as camp.
  const QJsonDocument lists = QJsonDocument::fromJson(stored.value(QString::fromLatin1(kLists)).toString().toUtf8());
  const QJsonObject map = lists.object();
  for (auto it = map.begin(); it != map.end(); ++it) b.perList.insert(it.key(), sceneNamed(it.value().toString()));
  if (stored.value(QString::fromLatin1(kLayout)).toString() == QLatin1String("sky")) b.layout = SceneLayout::sky;
  // The condition tests whether a flag was read, not its value, so a stored false gets through and
  // an empty result keeps the default.
  if (std::optional<bool> motion = LocalFlag::read(stored.value(QString::fromLatin1(kMotion)))) b.motion = *motion;
  return b;
}

void BackgroundsNotifier::choose(Scene scene, const std::optional<QString> &listId) {
  Backgrounds next = state();
  if (!listId) {
    next.global = scene;
    QSettings().setValue(QString::fromLatin1(kScene), scene::storedName(scene));
    setState(std::move(next));
    return;
  }
  // Picking the scene that is already global still makes an entry, and the list then keeps it when
  // the global scene changes.
  next.perList.insert(*listId, scene);
  // Must come before the move below, which gives the hash away.
  storeLists(next);
  setState(std::move(next));
}

void BackgroundsNotifier::clearList(const QString &listId) {
  Backgrounds next = state();
  next.perList.remove(listId);
  storeLists(next);
  setState(std::move(next));
}

void BackgroundsNotifier::setLayout(SceneLayout layout) {
  Backgrounds next = state();
  next.layout = layout;
  QSettings().setValue(QString::fromLatin1(kLayout),
                       layout == SceneLayout::sky ? QStringLiteral("sky") : QStringLiteral("horizon"));
  setState(std::move(next));
}

void BackgroundsNotifier::setMotion(bool motion) {
  Backgrounds next = state();
  next.motion = motion;
  QSettings().setValue(QString::fromLatin1(kMotion), motion);
  setState(std::move(next));
}

// Rewrites the whole object under one key, so `next` has to hold the scenes of all lists, not just
// the changed one.
void BackgroundsNotifier::storeLists(const Backgrounds &next) {
  QJsonObject map;
  for (auto it = next.perList.begin(); it != next.perList.end(); ++it)
    map.insert(it.key(), scene::storedName(it.value()));
  QSettings().setValue(QString::fromLatin1(kLists),
                       QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

const state::NotifierProvider<BackgroundsNotifier> backgroundsProvider([] {
  return std::make_shared<BackgroundsNotifier>();
});

}  // namespace brimgorn

namespace brimgorn::scene {

QString name(Scene scene) {
  switch (scene) {
    case Scene::camp:
      return QStringLiteral("camp");
    case Scene::lake:
      return QStringLiteral("lake");
    case Scene::forest:
      return QStringLiteral("forest");
    case Scene::none:
      break;
  }
  return {};
}

// none needs a word of its own because name() is empty for it; with an empty stored form, a list
// value that is not a string would match none instead of reading as camp.
QString storedName(Scene scene) { return scene == Scene::none ? QStringLiteral("none") : name(scene); }

QString label(const l10n::AppLocalizations &l, Scene scene) {
  const l10n::SettingsTexts &t = l10n::SettingsTexts::of(l);
  switch (scene) {
    case Scene::camp:
      return t.sceneCamp;
    case Scene::lake:
      return t.sceneLake;
    case Scene::forest:
      return t.sceneForest;
    case Scene::none:
      break;
  }
  return t.sceneNone;
}

namespace {

QString timeOfDay(theme::Brightness brightness) {
  return brightness == theme::Brightness::dark ? QStringLiteral("_night") : QStringLiteral("_dawn");
}

// Joins the parts, as in "band_" + "lake" + "_night". none leaves early, or it would yield a name
// such as "band__night".
QString picture(const char *prefix, Scene scene, theme::Brightness brightness) {
  if (scene == Scene::none) return {};
  return QString::fromLatin1(prefix) + name(scene) + timeOfDay(brightness);
}

}  // namespace

QString header(Scene scene, theme::Brightness brightness) { return picture("hz_", scene, brightness); }
QString band(Scene scene, theme::Brightness brightness) { return picture("band_", scene, brightness); }
QString wide(Scene scene, theme::Brightness brightness) { return picture("wide_", scene, brightness); }
QString ridge(Scene scene, theme::Brightness brightness) { return picture("ridge_", scene, brightness); }
QString sky(theme::Brightness brightness) { return QStringLiteral("sky") + timeOfDay(brightness); }

}  // namespace brimgorn::scene

namespace brimgorn::backgrounds {
namespace {

// The widths of three box blurs that together come within a few per cent of a Gaussian.
std::array<int, 3> boxWidths(double sigma) {
  constexpr int n = 3;
  // A box w wide has variance (w² - 1) / 12, so three equal ones reach sigma² at w = sqrt(12
  // sigma² / 3 + 1). A sigma of 7.43 gives 14.9, floored to 14.
  int lower = static_cast<int>(std::floor(std::sqrt(12 * sigma * sigma / n + 1)));
  // Only an odd box centres on a pixel and has width / 2 as its radius, so 14 drops to 13.
  if (lower % 2 == 0) --lower;
  lower = std::max(lower, 1);
  // How many of the three passes take the narrower width for the summed variance to come closest
  // to sigma². For 7.43 this is about 0.2, rounded to 0, giving 15, 15, 15; for 14.86 it is 2,
  // giving 29, 29, 31.
  const long lowerCount =
      std::lround((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4));
  std::array<int, n> widths{};
  for (int i = 0; i < n; ++i) widths[static_cast<std::size_t>(i)] = i < lowerCount ? lower : lower + 2;
  return widths;
}

// One box blur along every row (or column) of premultiplied pixels; beyond the edges is clear.
void boxBlur(QImage &image, int radius, bool rows) {
  const int lines = rows ? image.height() : image.width();
  const int length = rows ? image.width() : image.height();
  const qsizetype stride = image.bytesPerLine() / 4;
  const qsizetype lineStep = rows ? stride : 1;
  const qsizetype pixelStep = rows ? 1 : stride;
  const int width = 2 * radius + 1;
  auto *bits = reinterpret_cast<QRgb *>(image.bits());
  std::vector<QRgb> source(static_cast<std::size_t>(length));
  for (int l = 0; l < lines; ++l) {
    QRgb *line = bits + l * lineStep;
    // The line is overwritten in place while the window still has to subtract its old pixels,
    // hence the copy.
    for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = line[i * pixelStep];
    std::array<int, 4> sum{};
    auto add = [&](int i, int sign) {
      const QRgb px = source[static_cast<std::size_t>(i)];
      sum[0] += sign * qAlpha(px);
      sum[1] += sign * qRed(px);
      sum[2] += sign * qGreen(px);
      sum[3] += sign * qBlue(px);
    };
    // Primes the window with the pixels before `radius`; the loop below adds one pixel and drops
    // one per step, so the cost does not grow with the radius.
    for (int i = 0; i < std::min(radius, length); ++i) add(i, 1);
    for (int i = 0; i < length; ++i) {
      if (i + radius < length) add(i + radius, 1);
      if (i - radius - 1 >= 0) add(i - radius - 1, -1);
      // Divides by the full width even where the window hangs over an edge, which makes the
      // outside count as clear. Alpha and colours round alike, so no colour exceeds its alpha, as
      // premultiplied pixels require.
      auto mean = [&](int c) { return (sum[static_cast<std::size_t>(c)] + width / 2) / width; };
      line[i * pixelStep] = qRgba(mean(1), mean(2), mean(3), mean(0));
    }
  }
}

}  // namespace

std::vector<SceneShadow> sceneOutline(theme::Brightness brightness) {
  const QColor outline = QColor::fromRgba(brightness == theme::Brightness::dark ? 0xFF0B0D1Au : 0xFFF5F7FFu);
  std::vector<SceneShadow> shadows;
  for (const QPoint step : {QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1), QPoint(-1, 0), QPoint(1, 0), QPoint(-1, 1),
                            QPoint(0, 1), QPoint(1, 1)}) {
    shadows.push_back({outline, QPointF(step) * 1.5, 0});
  }
  QColor glow = outline;
  // Translucent, and last in the list, so it is painted over the eight sharp copies.
  glow.setAlphaF(0.7f);
  shadows.push_back({glow, QPointF(), 12});
  return shadows;
}

void paintShadowed(QPainter &p, const QPainterPath &path, const QColor &ink, const std::vector<SceneShadow> &shadows) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (const SceneShadow &shadow : shadows) {
    if (shadow.blurRadius <= 0) {
      p.fillPath(path.translated(shadow.offset), shadow.color);
      continue;
    }
    // A blur radius means a deviation of 0.57735 r + 0.5, the usual reading of the two.
    const double sigma = shadow.blurRadius * 0.57735 + 0.5;
    // Room for the blur to spread: radius 12 gives sigma 7.43 and a pad of 23, while three passes
    // of radius 7 reach 21 pixels.
    const int pad = static_cast<int>(std::ceil(3 * sigma));
    const QRect box = path.boundingRect().toAlignedRect().adjusted(-pad, -pad, pad, pad);
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels, with the ratio set on the image so that it is still drawn at its
    // logical size.
    QImage glow(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    glow.setDevicePixelRatio(ratio);
    glow.fill(Qt::transparent);
    {
      // The enclosing block ends this painter before boxBlur() writes to the pixels directly.
      QPainter g(&glow);
      g.setRenderHint(QPainter::Antialiasing);
      g.translate(-box.topLeft());
      g.fillPath(path, shadow.color);
    }
    // The blur counts device pixels, so sigma is scaled by the ratio. A row pass followed by a
    // column pass equals a square box.
    for (int width : boxWidths(sigma * ratio)) {
      boxBlur(glow, width / 2, true);
      boxBlur(glow, width / 2, false);
    }
    p.drawImage(QPointF(box.topLeft()) + shadow.offset, glow);
  }
  p.fillPath(path, ink);
  p.restore();
}

}  // namespace brimgorn::backgrounds

namespace brimgorn::ui {

SceneHeader::SceneHeader(const Backgrounds &, std::optional<QString>, const QString &title,
                         std::vector<QWidget *> actions, QWidget *bottom, bool, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("scene-header"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *row = new QWidget;
  row->setFixedHeight(kRowHeight);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(16, 0, 8, 0);
  line->setSpacing(4);
  _title = new QLabel(title);
  _title->setObjectName(QStringLiteral("scene-title"));
  QFont font = theme::lantern::lanternText(theme::Lantern::light()).headlineMedium.font(_title->font());
  font.setWeight(QFont::DemiBold);
  _title->setFont(font);
  _title->setMinimumWidth(0);
  // Ignoring the text's own width lets a long title shrink instead of pushing the actions out; the
  // stretch of 1 then hands it the space they leave.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(_title, 1);
  for (QWidget *action : actions) line->addWidget(action);
  column->addWidget(row);
  if (bottom) {
    bottom->setFixedHeight(kRowHeight);
    column->addWidget(bottom);
  }
}

SceneSky::SceneSky(std::optional<QString>, QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  setObjectName(QStringLiteral("scene-sky"));
}

SceneGround::SceneGround(std::optional<QString>, QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  setObjectName(QStringLiteral("scene-ground"));
  // Publishing 0 is not the same as publishing nothing: it ends the climb in bottomOf() here.
  setProperty(kInset, 0);
}

int SceneGround::bottomOf(const QWidget *view) {
  // Begins at the view itself, and the first widget with the property wins, even over a larger
  // inset further out.
  for (const QWidget *w = view; w; w = w->parentWidget()) {
    const QVariant inset = w->property(kInset);
    if (inset.isValid()) return inset.toInt();
  }
  return 0;
}

int SceneInset::of(const QWidget *) { return 0; }

SceneBand::SceneBand(const Backgrounds &backgrounds, bool, QWidget *parent)
    : QWidget(parent), _backgrounds(backgrounds) {
  setObjectName(QStringLiteral("scene-band"));
  // Clicks on the band go to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

int SceneBand::gap(const Backgrounds &backgrounds, int width) {
  if (backgrounds.layout != SceneLayout::horizon || backgrounds.global == Scene::none) return 0;
  // Up to three times the scale gives 96 and from four on 128: a width of 390 gives 3 × 32 = 96,
  // 520 gives 4 × 32 = 128.
  return std::clamp(PixelBackdrop::scaleFor(width) * 32, 96, 128);
}

QColor SceneBand::skyColor(theme::Brightness brightness) {
  return brightness == theme::Brightness::dark ? QColor(0x0B, 0x0D, 0x1A) : QColor(0x8F, 0xB0, 0xFF);
}

void SceneBand::setBackgrounds(const Backgrounds &backgrounds) {
  _backgrounds = backgrounds;
  update();
}

void SceneBand::paintEvent(QPaintEvent *) {
  // The same test as in gap(), so the band is blank exactly when its gap is 0. Past it the scene
  // is not none, so the picture name below is never empty.
  if (_backgrounds.layout != SceneLayout::horizon || _backgrounds.global == Scene::none) return;
  const theme::Brightness brightness = theme::LanternContext::lantern(this).brightness;
  QPainter p(this);
  // Goes under the art, so the sky colour shows wherever the picture leaves the band uncovered.
  p.fillRect(rect(), skyColor(brightness));
  PixelBackdrop::paint(p, PixelImage::asset(scene::band(_backgrounds.global, brightness)), kArtHeight, rect(),
                       Qt::AlignBottom | Qt::AlignHCenter, layoutDirection());
}

}  // namespace brimgorn::ui
