/*
 * Builds the first-run screen and stores the flag that says it is done. The page keeps the current
 * panel index: the main button and Escape move the panel view and set the index themselves, while
 * a swipe starts in the panel view and reports its landing panel through a callback. Both ways end
 * in refresh(), which derives the buttons and the indicator from the index and the busy state.
 * Skip and Start lead to finish(), which asks for the lists and sets the flag once that request
 * settles. Texts and fonts come from the follow callbacks, registered after the widgets they touch
 * exist.
 */
#include "app/src/ui/onboarding/onboarding_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/onboarding.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {
namespace {

constexpr int kSlideMs = 300;
constexpr int kPillMs = 150;
constexpr double kPictureShare = 0.56;

// ---- pictures ----

// "bg_camp" covering its area at a whole scale, anchored a fifth left of centre, cut at the edges.
class ScenePicture : public QWidget {
 public:
  ScenePicture() {
    setObjectName(QStringLiteral("onboarding-scene"));
    _art = ui::PixelImage::asset(QStringLiteral("bg_camp"));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // A null pixmap has zero width and height, which the ratios below divide by.
    if (_art.isNull() || width() <= 0 || height() <= 0) return;
    // The larger ratio, rounded up, covers both directions. Art of 100 by 50 in an area of 480 by
    // 430 gives 4.8 and 8.6, so scale 9 and a picture of 900 by 450, placed at x = -168 and y =
    // -10.
    const double cover = std::max(double(width()) / _art.width(), double(height()) / _art.height());
    const int scale = std::max(1, int(std::ceil(cover)));
    const QSize size = _art.size() * scale;
    // Alignment x = -0.2: the free space splits 40 : 60.
    const int x = int(std::lround((width() - size.width()) * 0.4));
    const int y = (height() - size.height()) / 2;
    QPainter p(this);
    p.setClipRect(rect());
    p.drawPixmap(QRect(QPoint(x, y), size), _art);
  }

 private:
  QPixmap _art;
};

// The Lamplighter at scale 6 with a padlock over its lower right corner, centred.
class KeeperPicture : public QWidget {
 public:
  KeeperPicture() {
    setObjectName(QStringLiteral("onboarding-keeper"));
    _lamplighter = new ui::Lamplighter(6, this);
    // Created after the figure, so it is stacked above it.
    _lock = new ui::PixelImage(QStringLiteral("padlock"), 12 * 4, 14 * 4, Qt::KeepAspectRatio, Qt::AlignCenter, this);
    _lock->setObjectName(QStringLiteral("onboarding-padlock"));
  }

 protected:
  void resizeEvent(QResizeEvent *) override {
    // The factor 6 repeats the scale passed to Lamplighter in the constructor; the two have to
    // change together or the figure no longer fits its rectangle.
    const QSize figure(24 * 6, 32 * 6);
    const QRect at(QPoint((width() - figure.width()) / 2, (height() - figure.height()) / 2), figure);
    _lamplighter->setGeometry(at);
    // QRect's right() and bottom() name the last pixel inside. In an area of 400 by 300 the figure
    // starts at (128, 54) and ends at (271, 245), so a lock of 48 by 56 goes to (247, 193): half
    // its width sticks out to the right and 3 pixels below.
    _lock->setGeometry(at.right() - _lock->width() / 2, at.bottom() - _lock->height() + 4, _lock->width(),
                       _lock->height());
  }

 private:
  ui::Lamplighter *_lamplighter;
  ui::PixelImage *_lock;
};

// The Lamplighter at scale 5 beside the campfire, bottoms aligned, centred.
class CampfirePicture : public QWidget {
 public:
  CampfirePicture() {
    setObjectName(QStringLiteral("onboarding-campfire"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new ui::Lamplighter(5), 0, Qt::AlignBottom);
    row->addWidget(new ui::PixelImage(QStringLiteral("campfire_0"), 16 * 5, 16 * 5), 0, Qt::AlignBottom);
    row->addStretch(1);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
  }
};

// ---- the language choice ----

class LanguagePicker : public QWidget {
 public:
  LanguagePicker() {
    setObjectName(QStringLiteral("onboarding-language"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _caption = new QLabel;
    column->addWidget(_caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // The order is relied on elsewhere: retranslate() labels the buttons by index, and the page
    // builds its tab order from it.
    const std::array<std::pair<const char *, AppLanguage>, 3> choices{
        {{"language-system", AppLanguage::system}, {"language-en", AppLanguage::en}, {"language-vi", AppLanguage::vi}}};
    for (std::size_t i = 0; i < choices.size(); ++i) {
      auto *button = new QPushButton;
      button->setObjectName(QString::fromLatin1(choices[i].first));
      button->setCursor(Qt::PointingHandCursor);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      const AppLanguage language = choices[i].second;
      connect(button, &QPushButton::clicked, this, [this, language] {
        // The container is looked up at the click, and without one the click does nothing. The
        // buttons are not restyled here: that follows when the provider's new value arrives in the
        // callback below.
        if (state::Container *container = state::Container::of(this)) {
          container->notifier(language::languageProvider)->set(language);
        }
      });
      row->addWidget(button);
      _buttons[i] = {button, language};
    }
    column->addLayout(row);
    // Registered last because the callbacks use the caption and the filled button array. The first
    // follows the chosen language, the second the texts and the look.
    state::follow(
        this,
        [this](state::Ref ref) {
          _chosen = ref.watch(language::languageProvider);
          refresh();
        },
        [this] { retranslate(); });
  }

 private:
  void refresh() {
    // The chosen language is the one button without the outline style: with vi chosen, system and
    // en are outlined.
    for (auto &[button, language] : _buttons) theme::lantern::setOutlined(button, language != _chosen);
  }
  void retranslate() {
    const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(this);
    _caption->setText(t.languageCaption);
    _caption->setFont(theme::of(this).text.labelLarge.font());
    _buttons[0].first->setText(t.languageSystem);
    _buttons[1].first->setText(t.languageEn);
    _buttons[2].first->setText(t.languageVi);
  }

 public:
  std::array<QWidget *, 3> buttons() const { return {_buttons[0].first, _buttons[1].first, _buttons[2].first}; }

 private:
  QLabel *_caption;
  std::array<std::pair<QPushButton *, AppLanguage>, 3> _buttons{};
  AppLanguage _chosen = AppLanguage::system;
};

// ---- a panel ----

// A picture over 56% of the panel's height, then the eyebrow, headline, body and extra control.
// It scrolls when the window is too low and is at least as high as it is given.
class Panel : public QScrollArea {
 public:
  // The picture and the optional extra control are handed over: the layout makes them children of
  // the scrolled content. A null extra leaves the texts alone.
  Panel(int n, QWidget *picture, QWidget *extra) : _picture(picture) {
    setObjectName(QStringLiteral("onboarding-panel-") + QString::number(n));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(picture);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(32, 20, 32, 0);
    texts->setSpacing(10);
    // Makes one word-wrapped label with the panel number in its object name and appends it, so the
    // order of the calls below is the order on screen.
    auto label = [&](const char *key) {
      auto *l = new QLabel;
      l->setObjectName(QString::fromLatin1(key) + QString::number(n));
      l->setWordWrap(true);
      texts->addWidget(l);
      return l;
    };
    eyebrow = label("onboarding-eyebrow-");
    headline = label("onboarding-headline-");
    body = label("onboarding-body-");
    if (extra != nullptr) {
      texts->addSpacing(14);
      texts->addWidget(extra);
    }
    // Attaching the nested layout is what gives the labels and the extra control their parent
    // widget.
    column->addLayout(texts);
    // Takes up the spare height, so the texts stay directly under the picture when the panel is
    // tall.
    column->addStretch(1);
    setWidget(content);
  }

  // Called from the page's retranslate() on each change of look or language. The headline gets a
  // font but no colour of its own.
  void restyle(const theme::Theme &look) {
    QFont small = look.text.labelMedium.font();
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    eyebrow->setFont(small);
    headline->setFont(look.text.headlineSmall.font());
    body->setFont(look.text.bodyLarge.font());
    // A style sheet's colour holds when the window hands its palette back on a reparenting.
    eyebrow->setStyleSheet(QStringLiteral("color: %1;").arg(look.lantern.glow.name()));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(look.lantern.inkSoft.name()));
  }

  QLabel *eyebrow;
  QLabel *headline;
  QLabel *body;

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QScrollArea::resizeEvent(event);
    // Measured on the viewport and not on the content, so long texts that make the content taller
    // don't enlarge the picture. A viewport 505 high gives a picture of 282, the fraction being
    // cut off.
    const int height = viewport()->height();
    widget()->setMinimumHeight(height);
    _picture->setFixedHeight(int(height * kPictureShare));
  }

 private:
  QWidget *_picture;
};

// ---- the panels side by side ----

// Lays the panels out next to each other at a position (0 to 2, fractional while moving) and
// turns a horizontal drag or a horizontal wheel or touchpad swipe into a change of panel.
class PanelView : public QWidget {
 public:
  PanelView(std::array<Panel *, 3> panels, std::function<void(int)> landed)
      : _panels(panels), _landed(std::move(landed)) {
    setObjectName(QStringLiteral("onboarding-panels"));
    for (Panel *panel : _panels) {
      // The view takes the panels as children. The filter sits on each viewport because that is
      // where a scroll area receives mouse and wheel events.
      panel->setParent(this);
      panel->viewport()->installEventFilter(this);
    }
    _slide = new kit::motion::Tween(
        this, kSlideMs, [this](double at) { setPosition(at); }, QEasingCurve::OutCubic);
  }

  double position() const { return _position; }
  kit::motion::Tween *slide() const { return _slide; }

  // Starts from the present position, so a new target given in mid-slide, say at 0.6, carries on
  // from there without a jump.
  void moveTo(int panel) { _slide->run(_position, panel); }

 protected:
  // Panel geometry is in pixels while the position is in panels, so a new size means laying out
  // again at the same position.
  void resizeEvent(QResizeEvent *) override { setPosition(_position); }

  // Returning false lets the panel handle the event as well; returning true keeps it from the
  // scroll area.
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // The drag takes over from wherever a running slide stands; otherwise both would set the
        // position.
        _slide->stop();
        // Global coordinates are needed because the viewport itself moves during the drag, which
        // would shift local ones.
        _dragFrom = mouse->globalPosition().x();
        _dragStart = _position;
        _dragging = true;
        return false;
      }
      case QEvent::MouseMove: {
        if (!_dragging || width() <= 0) return false;
        const double dx = static_cast<QMouseEvent *>(event)->globalPosition().x() - _dragFrom;
        // Dragging left raises the position: 120 pixels to the left in a view 480 wide goes from 0
        // to 0.25. The clamp stops the drag at the first and last panels.
        setPosition(std::clamp(_dragStart - dx / width(), 0.0, 2.0));
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!_dragging) return false;
        _dragging = false;
        // A fifth of the width is enough to turn the page.
        const double moved = _position - _dragStart;
        // Counted from the panel nearest to where the drag began, and changed by at most one. From
        // 0, a move to 0.25 lands on 1, and so does a move to 1.5; a move to 0.1 slides back to 0.
        // A plain press and release also lands, which completes a slide that the press had
        // stopped.
        int target = int(std::lround(_dragStart));
        if (moved > 0.2) target += 1;
        if (moved < -0.2) target -= 1;
        land(std::clamp(target, 0, 2));
        return false;
      }
      case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // Mainly vertical or evenly diagonal scrolling is left to the panel, which may need to
        // scroll its content.
        if (std::abs(delta.x()) <= std::abs(delta.y())) return false;
        // Touchpads send many small deltas, so they are summed until they reach 120: four events
        // of -30 make one step.
        _wheel += delta.x();
        if (std::abs(_wheel) >= 120) {
          // A negative sum means the next panel, a positive one the panel before. Whatever exceeds
          // 120 is dropped with the reset.
          const int step = _wheel < 0 ? 1 : -1;
          _wheel = 0;
          // The step counts from the panel nearest to the present position, not from the slide's
          // target: at 0.3 on the way to 1, a step forward lands on 1.
          land(std::clamp(int(std::lround(_position)) + step, 0, 2));
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // The one place that moves the panels, shared by slide, drag and resize. At position 0.25 and
  // width 480 their left edges are at -120, 360 and 840.
  void setPosition(double at) {
    _position = at;
    for (std::size_t i = 0; i < _panels.size(); ++i) {
      _panels[i]->setGeometry(int(std::lround((double(i) - at) * width())), 0, width(), height());
    }
  }
  // For swipes only. The landing is reported as the slide starts, so the buttons and the indicator
  // change without waiting for it to end.
  void land(int panel) {
    moveTo(panel);
    _landed(panel);
  }

  std::array<Panel *, 3> _panels;
  std::function<void(int)> _landed;
  kit::motion::Tween *_slide;
  double _position = 0;
  bool _dragging = false;
  double _dragFrom = 0;
  double _dragStart = 0;
  // Horizontal wheel delta collected since the last step.
  int _wheel = 0;
};

// ---- the page indicator ----

// Three pills 8 high: the current one 22 wide in the accent, the others 8 wide in the line
// colour; widths move over 150 ms.
class PageIndicator : public QWidget {
 public:
  PageIndicator() {
    setObjectName(QStringLiteral("onboarding-indicator"));
    setFixedSize(22 + 8 + 8 + 2 * kGap, 8);
    _grow = new kit::motion::Tween(this, kPillMs, [this](double t) {
      // Blends each width from where it stood to its target: halfway from the first pill to the
      // second the widths are 15, 15 and 8. The sum is 38 at both ends and so in between, which is
      // why the fixed widget width suffices.
      for (std::size_t i = 0; i < _widths.size(); ++i) _widths[i] = _from[i] + (target(i) - _from[i]) * t;
      update();
    });
  }

  void setCurrent(int current) {
    // refresh() also calls this for busy and text changes, which must not restart the animation.
    if (current == _current) return;
    _current = current;
    // The widths as they are now, perhaps in mid-animation, become the new start. _current is set
    // before the run because target() reads it on each tick.
    _from = _widths;
    _grow->run(0, 1);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const theme::Lantern &lantern = theme::of(this).lantern;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    for (std::size_t i = 0; i < _widths.size(); ++i) {
      p.setBrush(int(i) == _current ? lantern.accent : lantern.line);
      p.drawRoundedRect(QRectF(x, 0, _widths[i], 8), 4, 4);
      // Advancing by the animated width lets the later pills slide along as the earlier ones grow
      // or shrink.
      x += _widths[i] + kGap;
    }
  }

 private:
  static constexpr int kGap = 6;
  double target(std::size_t i) const { return int(i) == _current ? 22 : 8; }

  int _current = 0;
  std::array<double, 3> _widths{22, 8, 8};
  std::array<double, 3> _from{22, 8, 8};
  kit::motion::Tween *_grow;
};

}  // namespace

// Holds the page's widgets so that the header needs none of the types above. The pointers don't
// own: the widgets belong to the page through Qt's parent tree.
struct OnboardingPage::Parts {
  QPushButton *skip = nullptr;
  QPushButton *main = nullptr;
  PageIndicator *indicator = nullptr;
  PanelView *view = nullptr;
  std::array<Panel *, 3> panels{};
};

// ---- the onboarded flag ----

std::optional<std::optional<bool>> OnboardingNotifier::decode(const QVariant &stored) const {
  // The outer optional is always filled here. A string is accepted too, since text-based settings
  // can give a boolean back as one; only the exact "true" counts, so "True" or "1" gives false.
  if (stored.typeId() == QMetaType::Bool) return std::optional<bool>(stored.toBool());
  if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true")) {
    return std::optional<bool>(true);
  }
  // Everything else counts as not onboarded, an invalid variant included.
  return std::optional<bool>(false);
}

const state::NotifierProvider<OnboardingNotifier> onboardedProvider([] {
  return std::make_shared<OnboardingNotifier>();
});

// ---- the page ----

OnboardingPage::OnboardingPage(QWidget *parent) : QWidget(parent), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("onboarding"));
  setFocusPolicy(Qt::StrongFocus);
  theme::lantern::alwaysDark(this);
  setAutoFillBackground(true);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 20);
  column->setSpacing(0);

  auto *top = new QHBoxLayout;
  top->setContentsMargins(16, 0, 16, 0);
  _parts->skip = new QPushButton;
  _parts->skip->setObjectName(QStringLiteral("onboarding-skip"));
  _parts->skip->setFlat(true);
  _parts->skip->setCursor(Qt::PointingHandCursor);
  connect(_parts->skip, &QPushButton::clicked, this, [this] { finish(); });
  top->addStretch(1);
  top->addWidget(_parts->skip);
  // Holds the row's height on panel 2, where Skip goes.
  auto *topHolder = new QWidget;
  topHolder->setLayout(top);
  topHolder->setFixedHeight(40);
  column->addWidget(topHolder);

  // Kept in a local variable because the tab order below needs its buttons.
  auto *picker = new LanguagePicker;
  _parts->panels = {new Panel(0, new ScenePicture, nullptr), new Panel(1, new KeeperPicture, nullptr),
                    new Panel(2, new CampfirePicture, picker)};
  // A swipe goes to settleOn() and not to goTo(): the view has already started its own slide.
  _parts->view = new PanelView(_parts->panels, [this](int panel) { settleOn(panel); });
  column->addWidget(_parts->view, 1);

  auto *bottom = new QHBoxLayout;
  bottom->setContentsMargins(32, 16, 24, 0);
  _parts->indicator = new PageIndicator;
  bottom->addWidget(_parts->indicator, 0, Qt::AlignVCenter);
  bottom->addStretch(1);
  _parts->main = new QPushButton;
  _parts->main->setObjectName(QStringLiteral("onboarding-main"));
  _parts->main->setCursor(Qt::PointingHandCursor);
  _parts->main->setMinimumWidth(120);
  connect(_parts->main, &QPushButton::clicked, this, [this] { next(); });
  bottom->addWidget(_parts->main);
  column->addLayout(bottom);

  // The keyboard starts on the main button and goes round: Skip, the languages, the main button.
  setFocusProxy(_parts->main);
  // setTabOrder() needs both widgets in the same window, so this comes after the layouts are
  // attached. The chain is Skip, system, en, vi, main button and back to Skip.
  QWidget *before = _parts->skip;
  for (QWidget *language : picker->buttons()) {
    setTabOrder(before, language);
    before = language;
  }
  setTabOrder(before, _parts->main);
  setTabOrder(_parts->main, _parts->skip);

  // Comes last because retranslate() touches every part created above.
  state::followLook(this, [this] { retranslate(); });
}

OnboardingPage::~OnboardingPage() = default;

void OnboardingPage::retranslate() {
  const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(this);
  const theme::Theme &look = theme::of(this);
  // Only the weight is set on this font, so family and size still come from the inherited one.
  QFont semiBold;
  semiBold.setWeight(QFont::DemiBold);
  _parts->skip->setFont(semiBold);
  // One row per panel with eyebrow, headline and body. The pointers refer to the texts object and
  // are used only within this call.
  const std::array<std::array<const QString *, 3>, 3> texts{{
      {&t.sceneEyebrow, &t.sceneHeadline, &t.sceneBody},
      {&t.keeperEyebrow, &t.keeperHeadline, &t.keeperBody},
      {&t.campfireEyebrow, &t.campfireHeadline, &t.campfireBody},
  }};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Panel *panel = _parts->panels[i];
    panel->eyebrow->setText(*texts[i][0]);
    panel->headline->setText(*texts[i][1]);
    panel->body->setText(*texts[i][2]);
    panel->restyle(look);
  }
  // The texts of Skip, the main button and the indicator depend on the panel as well, so refresh()
  // sets them.
  refresh();
}

// Derives the controls from _panel and _busy alone, so it can be called at any time and
// repeatedly.
void OnboardingPage::refresh() {
  const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(this);
  const bool last = _panel == kPanels - 1;
  _parts->skip->setText(t.skip);
  _parts->skip->setVisible(!last);
  _parts->skip->setEnabled(!_busy);
  _parts->main->setText(last ? t.start + QStringLiteral("  ✓") : t.next + QStringLiteral("  →"));
  _parts->main->setEnabled(!_busy);
  _parts->indicator->setCurrent(_panel);
  // The index starts at 0 and the reading at 1: panel 0 reads "Page 1 of 3" in English.
  _parts->indicator->setAccessibleName(t.pageOf.arg(_panel + 1).arg(kPanels));
}

void OnboardingPage::next() {
  if (_panel == kPanels - 1) {
    finish();
    return;
  }
  goTo(_panel + 1);
}

void OnboardingPage::back() {
  if (_panel > 0) goTo(_panel - 1);
}

void OnboardingPage::goTo(int panel) {
  _parts->view->moveTo(panel);
  // moveTo() doesn't call the landed callback, so the index is set here.
  settleOn(panel);
}

void OnboardingPage::settleOn(int panel) {
  // A short drag lands on the panel it started from, which changes nothing.
  if (panel == _panel) return;
  _panel = panel;
  refresh();
}

double OnboardingPage::slidePosition() const { return _parts->view->position(); }

bool OnboardingPage::sliding() const { return _parts->view->slide()->running(); }

void OnboardingPage::setBusy(bool busy) {
  _busy = busy;
  refresh();
}

void OnboardingPage::finish() {
  // Guards calls that don't come through the disabled buttons.
  if (_busy) return;
  state::Container *container = state::Container::of(this);
  if (container == nullptr) return;
  // Set before the request starts, so a second press finds the page busy.
  setBusy(true);
  const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(this);
  // Fixed at the press: a language change while the request runs doesn't alter the names.
  const QStringList names{t.personal, t.work};
  providers::ListsCreator create = container->read(providers::createListsProvider);
  // Held by the callback itself, so the flag can be set even if the page is gone by then.
  auto flag = container->notifier(onboardedProvider);
  QPointer<OnboardingPage> self(this);
  // Onboarding ends whatever became of the lists; a failure has shown its notice.
  actions::run(this, [create, names] { return create(names); }).onSettled([self, flag](const auto &) {
    // The flag goes first, and self is tested afterwards, because whoever watches the flag may
    // remove the page in response.
    flag->finish();
    if (self) self->setBusy(false);
  });
}

// Back shows the panel before; on the first panel it leaves the page as usual.
void OnboardingPage::keyPressEvent(QKeyEvent *event) {
  // Escape with a modifier, Escape on panel 0 and other keys go to QWidget, which lets the parent
  // have them.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && _panel > 0) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The page is returned without a parent, so the caller has to place or delete it.
QWidget *onboarding::onboardingPage() { return new OnboardingPage; }

}  // namespace brimgorn
