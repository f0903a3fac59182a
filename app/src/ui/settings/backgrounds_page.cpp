/*
 * Lets the user choose the scene pictures, their layout and their motion, for the whole app or for
 * one list. The widgets hold no settings of their own: a click calls the notifier of
 * backgroundsProvider, and render() then sets the controls from _backgrounds, _lists and _chosen.
 * Those first two are copies refreshed by state::follow, while _chosen lives only in this page.
 * SceneTile paints one scene and never changes its own checked state, and SceneGrid places the
 * four tiles and works out their height.
 */
#include "app/src/ui/settings/backgrounds_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/texts/settings.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/settings/internal/rows.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/switch.h"

namespace brimgorn::settings {

using l10n::SettingsTexts;

namespace {

// Sets the order on the page: none and camp in the upper row, lake and forest in the lower.
constexpr std::array<Scene, 4> kScenes{Scene::none, Scene::camp, Scene::lake, Scene::forest};

// Null when the view has no container, so callers test the result before they use it.
std::shared_ptr<BackgroundsNotifier> notifierOf(QWidget *view) {
  state::Container *c = state::Container::of(view);
  return c ? c->notifier(backgroundsProvider) : nullptr;
}

}  // namespace

// One scene: its header picture over its name, 1.3 times as wide as high; a glow border and a
// check badge while selected; half opacity and no taps while disabled.
class SceneTile : public QAbstractButton {
 public:
  explicit SceneTile(Scene scene) : _scene(scene) {
    setObjectName(QStringLiteral("scene-") + scene::storedName(scene));
    // Needed for setChecked() to have an effect; the click itself is kept from toggling by
    // nextCheckState() below.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(0);
    _picture = new ui::PixelBackdrop(QString(), 100);
    column->addWidget(_picture, 1);
    _name = new QLabel;
    _name->setObjectName(QStringLiteral("scene-name"));
    _name->setAlignment(Qt::AlignCenter);
    // Lets a press on the name reach the tile, so the whole surface is one button.
    _name->setAttribute(Qt::WA_TransparentForMouseEvents);
    _name->setContentsMargins(0, 8, 0, 8);
    column->addWidget(_name);
  }
  Scene scene() const { return _scene; }
  void present(const l10n::AppLocalizations &l, theme::Brightness brightness) {
    const QString label = scene::label(l, _scene);
    _name->setText(label);
    // The button's own text is not painted, since paintEvent() leaves the words to the label.
    setText(label);
    setAccessibleName(label);
    _picture->setName(scene::header(_scene, brightness));
  }

 protected:
  // Empty so that a click does not toggle the tile. render() alone decides which one is checked,
  // and a click on the selected tile leaves it selected.
  void nextCheckState() override {}
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const theme::Lantern &l = theme::LanternContext::lantern(this);
    // The inset of 1.5 is half the widest border, 3, so the selected outline is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    p.fillPath(shape, l.surface);
    p.save();
    // The two fills below are plain rectangles and the clip gives them the rounded corners. It is
    // undone before the border is drawn, or the outer half of the line would be lost.
    p.setClipPath(shape);
    // The label's top edge divides picture from name, so the painted bands follow the layout when
    // the font or the size changes.
    const double band = _name->geometry().top();
    // Scene art stands on the scenes' sky colour, as on every page that shows it.
    if (_scene != Scene::none) {
      p.fillRect(QRectF(box.left(), box.top(), box.width(), band - box.top()), ui::SceneBand::skyColor(l.brightness));
    }
    p.fillRect(QRectF(box.left(), band, box.width(), box.bottom() - band), l.card);
    p.restore();
    p.setPen(QPen(isChecked() ? l.glow : l.line, isChecked() ? 3 : 1));
    p.drawPath(shape);
    if (isChecked()) {
      // The centre lies one radius, 12, plus a margin of 8 in from the top right corner. In a tile
      // 200 wide the box ends at 198.5, so the centre is at x 178.5 and y 21.5.
      const QPointF badge(box.right() - 8 - 12, box.top() + 8 + 12);
      p.setPen(Qt::NoPen);
      p.setBrush(l.glow);
      p.drawEllipse(badge, 12, 12);
      p.setPen(QPen(l.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({badge + QPointF(-5, 0), badge + QPointF(-1.5, 3.5), badge + QPointF(5, -3.5)}));
    }
  }

 private:
  Scene _scene;
  ui::PixelBackdrop *_picture;
  QLabel *_name;
};

namespace {

// The tiles two a row, 12 apart, each 1.3 times as wide as high: the grid takes the height its
// width asks for.
class SceneGrid : public QWidget {
 public:
  // The tiles become children but get no layout; resizeEvent() sets their places.
  explicit SceneGrid(const std::array<SceneTile *, 4> &tiles) : _tiles(tiles) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (SceneTile *tile : tiles) tile->setParent(this);
    // A starting height of 2 * 140 + 12 = 292, replaced once the first resize gives the real
    // width.
    setFixedHeight(2 * 140 + kGap);
  }

 protected:
  // Derives everything from the width. At 372 each tile is (372 - 12) / 2 = 180 wide and 180 /
  // 1.3, cut to 138, high, so the grid needs 2 * 138 + 12 = 288. The last tile, index 3, stands in
  // column 1 and row 1, at x 192 and y 150.
  void resizeEvent(QResizeEvent *) override {
    const int width = (this->width() - kGap) / 2;
    const int height = static_cast<int>(width / 1.3);
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
      _tiles[i]->setGeometry(static_cast<int>(i % 2) * (width + kGap), static_cast<int>(i / 2) * (height + kGap), width,
                             height);
    }
    // Setting the height can bring another resize event. The width is then the same, the height
    // already matches, and the exchange ends there.
    if (maximumHeight() != 2 * height + kGap) setFixedHeight(2 * height + kGap);
  }

 private:
  static constexpr int kGap = 12;
  std::array<SceneTile *, 4> _tiles;
};

}  // namespace

BackgroundsPage::BackgroundsPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("backgrounds-page"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, outer, QStringLiteral("backgrounds"));
  _title = bar.title;
  _back = bar.back;
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(10);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  _layoutCaption = new theme::BlockLabel(QString());
  column->addWidget(_layoutCaption);
  auto *layoutRow = new QHBoxLayout;
  _horizon = segment(QStringLiteral("layout-horizon"));
  _sky = segment(QStringLiteral("layout-sky"));
  layoutRow->addWidget(_horizon, 1);
  layoutRow->addWidget(_sky, 1);
  column->addLayout(layoutRow);
  // render() also runs when there is no notifier, which puts the two segments back to what
  // _backgrounds says.
  connect(_horizon, &QPushButton::clicked, this, [this] {
    if (auto n = notifierOf(this)) n->setLayout(SceneLayout::horizon);
    render();
  });
  connect(_sky, &QPushButton::clicked, this, [this] {
    if (auto n = notifierOf(this)) n->setLayout(SceneLayout::sky);
    render();
  });

  _applyCaption = new theme::BlockLabel(QString());
  column->addWidget(_applyCaption);
  _apply = new QComboBox;
  _apply->setObjectName(QStringLiteral("backgrounds-apply"));
  column->addWidget(_apply);
  // activated comes only from the user's choice, so refilling the box in render() does not lead
  // back here.
  connect(_apply, &QComboBox::activated, this, [this](int index) {
    const QVariant id = _apply->itemData(index);
    // The "all lists" entry is added without data, so its invalid QVariant becomes no choice,
    // meaning the app-wide scene.
    _chosen = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    render();
  });

  _ownRow = new QWidget;
  auto *ownLine = new QHBoxLayout(_ownRow);
  ownLine->setContentsMargins(0, 0, 0, 0);
  _appScene = segment(QStringLiteral("scene-app"));
  _ownScene = segment(QStringLiteral("scene-own"));
  ownLine->addWidget(_appScene, 1);
  ownLine->addWidget(_ownScene, 1);
  column->addWidget(_ownRow);
  connect(_appScene, &QPushButton::clicked, this, [this] {
    const std::optional<QString> list = chosenList();
    // Removes the list's own entry, after which the list shows the app's scene again.
    if (auto n = notifierOf(this); n && list) n->clearList(*list);
    render();
  });
  connect(_ownScene, &QPushButton::clicked, this, [this] {
    const std::optional<QString> list = chosenList();
    // Starts the list's own scene from the global one, so the picture does not change at the
    // switch. A list that already has its own scene is left alone, or this click would overwrite
    // it.
    if (auto n = notifierOf(this); n && list && !_backgrounds.perList.contains(*list)) {
      n->choose(_backgrounds.global, list);
    }
    render();
  });

  for (std::size_t i = 0; i < kScenes.size(); ++i) {
    _tiles[i] = new SceneTile(kScenes[i]);
    connect(_tiles[i], &QAbstractButton::clicked, this, [this, i] {
      // With a list chosen the scene goes to that list, otherwise the call carries no list.
      if (auto n = notifierOf(this)) n->choose(kScenes[i], chosenList());
      render();
    });
  }
  column->addWidget(new SceneGrid(_tiles));

  _note = new QLabel;
  _note->setObjectName(QStringLiteral("backgrounds-note"));
  _note->setWordWrap(true);
  _note->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(_note);

  _motion = new SwitchRow(QStringLiteral("backgrounds-motion"), QString(), [this](bool on) {
    if (auto n = notifierOf(this)) n->setMotion(on);
  });
  column->addWidget(new theme::LanternBlock({_motion}));
  column->addStretch(1);

  state::follow(
      this,
      [this](state::Ref ref) {
        _backgrounds = ref.watch(backgroundsProvider);
        const state::AsyncValue<QList<bridge::ListDto>> lists = ref.watch(providers::listsProvider);
        // Lists that are loading or failed count as none. _chosen is not cleared, so the choice
        // comes back when its list does.
        _lists = lists.hasValue() ? lists.value() : QList<bridge::ListDto>();
        render();
      },
      [this] { render(); });
}

// Checks the remembered id against the current lists, so a deleted list is treated as "all lists".
// Handlers go through this rather than _chosen and so do not write settings for a list that is
// gone.
std::optional<QString> BackgroundsPage::chosenList() const {
  if (!_chosen) return std::nullopt;
  for (const bridge::ListDto &list : _lists) {
    if (list.id == *_chosen) return _chosen;
  }
  return std::nullopt;
}

// Sets every control anew from the page's state, so it can be called at any time and in any
// number. The box is refilled each time because list names and the language may have changed.
void BackgroundsPage::render() {
  const SettingsTexts &t = SettingsTexts::of(this);
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _title->setText(t.sceneBackgrounds);
  dressBack(_back);
  _layoutCaption->setText(t.layout);
  _horizon->setText(t.sceneTop);
  _sky->setText(t.sceneBottom);
  setSegmentChecked(_horizon, _backgrounds.layout == SceneLayout::horizon);
  setSegmentChecked(_sky, _backgrounds.layout == SceneLayout::sky);
  _applyCaption->setText(t.applyTo);

  const std::optional<QString> list = chosenList();
  {
    // Clearing and refilling moves the current index; the signals are held back so that this does
    // not pass for a change by the user.
    const QSignalBlocker quiet(_apply);
    _apply->clear();
    _apply->addItem(t.allLists);
    for (const bridge::ListDto &each : _lists) _apply->addItem(each.name, each.id);
    // chosenList() has just found the id in _lists, so findData() finds it too. Entry 0 is "all
    // lists", so the second list is entry 2.
    _apply->setCurrentIndex(list ? _apply->findData(*list) : 0);
  }
  const bool own = list && _backgrounds.perList.contains(*list);
  _ownRow->setVisible(list.has_value());
  _appScene->setText(t.appScene);
  _ownScene->setText(t.ownScene);
  setSegmentChecked(_appScene, !own);
  setSegmentChecked(_ownScene, own);

  // With camp as the global scene and lake stored for one list, that list shows lake and any other
  // list shows camp.
  const Scene shown = own ? _backgrounds.perList.value(*list) : _backgrounds.global;
  const theme::Brightness brightness = theme::LanternContext::lantern(this).brightness;
  for (SceneTile *tile : _tiles) {
    tile->present(l, brightness);
    // No button group is involved: only the tile that equals the shown scene is checked, which
    // keeps the selection single.
    tile->setChecked(tile->scene() == shown);
    // The tiles are locked while a list follows the app's scene. The user first switches to the
    // list's own scene, so a tap cannot create one by accident.
    tile->setEnabled(!list || own);
  }
  _note->setText(t.sceneNote);
  _motion->setTexts(t.motion, t.motionAbout);
  _motion->setValue(_backgrounds.motion);
}

}  // namespace brimgorn::settings
