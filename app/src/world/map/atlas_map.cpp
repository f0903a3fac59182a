/*
 * Builds the world map page: a scrolling column of region cards that follows the world state and
 * the backend's list of regions. The constructor sets up one follower that stores the current
 * region and passes the list to show(), which rebuilds the cards if either has changed. A card's
 * kind is fixed when it is built and decides which child widgets it has, and its texts, fonts and
 * icons come later, from retranslate(). A click on a card that travels goes to the world notifier,
 * and the page closes itself once that has succeeded.
 */
#include "app/src/world/map/atlas_map.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/src/state/follow.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"
#include "app/src/world/backend.h"
#include "app/src/world/state.h"

namespace brimgorn {

namespace {

// The world's night colours.
constexpr QRgb kMapNight = 0xFF0B0D1A;
constexpr QRgb kMapPanel = 0xFF141833;
constexpr QRgb kMapInk = 0xFFF5F7FF;
constexpr QRgb kMapInkSoft = 0xFF8FB0FF;
constexpr QRgb kMapLine = 0xFF2B3A75;
constexpr QRgb kMapGlow = 0xFFFFB347;

// Decides a card's look and behaviour. Just current and travel have a progress bar, and just
// travel takes focus and clicks.
enum class CardKind { unknown, locked, current, travel };

// The order of the tests matters: availability comes first, then open, then the comparison with
// the current region. A region that is available but not open is locked, even if it is the current
// one.
CardKind kindOf(const bridge::RegionSummaryDto &summary, const QString &current) {
  if (!summary.available) return CardKind::unknown;
  if (!summary.open) return CardKind::locked;
  return summary.id == current ? CardKind::current : CardKind::travel;
}

QIcon cloudIcon(const QColor &ink) {
  return theme::paintedIcon(28, [ink](QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath cloud;
    // The shapes overlap. The default odd-even rule would leave holes where two of them cross; the
    // winding rule fills them as one cloud.
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QRectF(4, 11, 10, 10));
    cloud.addEllipse(QRectF(9, 6, 12, 12));
    cloud.addEllipse(QRectF(15, 11, 10, 10));
    cloud.addRoundedRect(QRectF(8, 14, 13, 7), 2, 2);
    p.drawPath(cloud);
  });
}

QIcon lockIcon(const QColor &ink) {
  return theme::paintedIcon(28, [ink](QPainter &p) {
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock, so this is
    // the upper half of the ellipse. It ends at y = 11, at x = 9 and x = 19, where the two
    // straight lines take over.
    p.drawArc(QRectF(9, 5, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(9, 11), QPointF(9, 13));
    p.drawLine(QPointF(19, 11), QPointF(19, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(6.5, 12.5, 15, 11), 2, 2);
  });
}

// Used for both kinds of reachable region. The current one passes the bright ink and a travel card
// the soft one, so the two differ in colour and not in shape.
QIcon landscapeIcon(const QColor &ink, const QColor &glow) {
  return theme::paintedIcon(28, [ink, glow](QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(17, 5, 6, 6));
    p.setBrush(ink);
    p.drawPolygon(QPolygonF{QPointF(3, 23), QPointF(11, 10), QPointF(16, 17), QPointF(19, 13), QPointF(25, 23)});
  });
}

QIcon chevronIcon(const QColor &ink) {
  return theme::paintedIcon(20, [ink](QPainter &p) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(7, 4), QPointF(13, 10), QPointF(7, 16)});
  });
}

// The explored share as a thin bar.
class ExploredBar final : public QWidget {
 public:
  ExploredBar() {
    setObjectName(QStringLiteral("region-progress"));
    setFixedHeight(6);
  }
  // Clamped, so that a share outside 0 to 1 cannot paint past the track or backwards.
  void setShare(double share) {
    _share = std::clamp(share, 0.0, 1.0);
    update();
  }
  double share() const { return _share; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = rect();
    p.setBrush(QColor::fromRgba(kMapLine));
    p.drawRoundedRect(track, 3, 3);
    // Without this return the minimum width below would show some progress for a region with none.
    if (_share <= 0) return;
    p.setBrush(QColor::fromRgba(kMapGlow));
    // At least 6 wide, twice the corner radius, so that a small share keeps its round ends. On a
    // track of 200, 1 percent would be 2 wide and is drawn as 6, while 30 percent is drawn as 60.
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(std::max(6.0, track.width() * _share), track.height())), 3, 3);
  }

 private:
  double _share = 0;
};

// One region: icon, title, subtitle, and for a reachable region its progress. A button, so that
// the tappable ones are announced as such; the others take no pointer and are read as text
// (cardAccessible).
class RegionCard final : public QAbstractButton {
 public:
  // Creates the child widgets this kind needs but gives them no text or icon; the card stays blank
  // until retranslate() runs.
  RegionCard(const bridge::RegionSummaryDto &summary, CardKind kind) : _summary(summary), _kind(kind) {
    setObjectName(QStringLiteral("region-") + summary.id);
    setFocusPolicy(kind == CardKind::travel ? Qt::StrongFocus : Qt::NoFocus);
    // Together with NoFocus this keeps the card from being pressed by pointer or keyboard, so it
    // never needs a disabled state, which would change its look.
    if (kind != CardKind::travel) setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kind == CardKind::travel) setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    _icon = new QLabel;
    _icon->setObjectName(QStringLiteral("region-icon"));
    _icon->setFixedSize(28, 28);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("region-title"));
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("region-subtitle"));
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    if (kind == CardKind::current || kind == CardKind::travel) {
      _bar = new ExploredBar;
      // The percentage is divided by a floating-point 100.0 so that 30 becomes 0.3; a whole-number
      // division could give 0.
      _bar->setShare(summary.percent / 100.0);
      texts->addSpacing(4);
      texts->addWidget(_bar);
    }
    if (kind == CardKind::current) {
      _explored = new QLabel;
      _explored->setObjectName(QStringLiteral("region-explored"));
      texts->addWidget(_explored);
    }
    // The labels in the nested layout get the card as their parent here, which is what makes the
    // card delete them.
    row->addLayout(texts, 1);
    if (kind == CardKind::travel) {
      _chevron = new QLabel;
      _chevron->setObjectName(QStringLiteral("region-chevron"));
      _chevron->setFixedSize(20, 20);
      row->addWidget(_chevron, 0, Qt::AlignVCenter);
    }
    if (kind == CardKind::unknown) {
      // The effect applies to the card with its children, so icon and texts fade along with the
      // panel. The card owns it.
      auto *faded = new QGraphicsOpacityEffect(this);
      faded->setOpacity(0.45);
      setGraphicsEffect(faded);
    }
  }

  // Sets all that depends on language or theme, and may run any number of times on one card. The
  // position counts cards from 0 and matters just for regions without a name of their own.
  void retranslate(const l10n::WorldTexts &t, const theme::TextTheme &text, int position) {
    const QColor ink = QColor::fromRgba(kMapInk);
    const QColor soft = QColor::fromRgba(kMapInkSoft);
    const QString explored = t.mapExplored.arg(_summary.percent);
    _title->setFont(text.titleMedium.font(_title->font()));
    _subtitle->setFont(text.bodyMedium.font(_subtitle->font()));
    QPalette inks = palette();
    inks.setColor(QPalette::WindowText, ink);
    _title->setPalette(inks);
    // From here on the palette holds the soft ink. The explored label of the current card reuses
    // it below, so moving this line would change that label's colour.
    inks.setColor(QPalette::WindowText, soft);
    _subtitle->setPalette(inks);
    QIcon icon;
    switch (_kind) {
      case CardKind::unknown:
        _title->setText(t.mapUnknown);
        _subtitle->setText(t.mapUnknownNote);
        icon = cloudIcon(soft);
        break;
      case CardKind::locked:
        _title->setText(regionName(t, _summary.id, position));
        _subtitle->setText(t.mapNotReached);
        icon = lockIcon(soft);
        break;
      case CardKind::current:
        _title->setText(regionName(t, _summary.id, position));
        _subtitle->setText(t.mapHere);
        // This label exists for the current kind alone, as the chevron does for travel; using
        // either in another branch would dereference null.
        _explored->setFont(text.bodySmall.font(_explored->font()));
        _explored->setPalette(inks);
        _explored->setText(explored);
        icon = landscapeIcon(ink, QColor::fromRgba(kMapGlow));
        break;
      case CardKind::travel:
        _title->setText(regionName(t, _summary.id, position));
        _subtitle->setText(explored);
        icon = landscapeIcon(soft, QColor::fromRgba(kMapGlow));
        _chevron->setPixmap(chevronIcon(soft).pixmap(20, 20));
        break;
    }
    _icon->setPixmap(icon.pixmap(28, 28));
    // The name follows the title, so a screen reader says what the card shows, including the
    // unknown text for a region that is not available.
    setAccessibleName(_title->text());
    // Set to an empty string for the other kinds, so that no card promises a journey it does not
    // make.
    setAccessibleDescription(_kind == CardKind::travel ? t.mapTravel : QString());
    setToolTip(_kind == CardKind::travel ? t.mapTravel : QString());
  }

  const bridge::RegionSummaryDto &summary() const { return _summary; }
  bool travels() const { return _kind == CardKind::travel; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool here = _kind == CardKind::current;
    const qreal border = here ? 2 : 1;
    p.setPen(QPen(QColor::fromRgba(here ? kMapGlow : kMapLine), border));
    p.setBrush(QColor::fromRgba(kMapPanel));
    // The stroke is centred on its path, so the rect is moved in by half the pen width. With a
    // border of 2 the inset is 1 and the line covers the outermost two pixels instead of being
    // clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
    // Of the cards, those that travel are the ones whose policy takes focus, so the dashed ring
    // marks a card the keyboard can press.
    if (hasFocus()) {
      p.setPen(QPen(QColor::fromRgba(kMapInkSoft), 1, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 11, 11);
    }
  }

 private:
  bridge::RegionSummaryDto _summary;
  CardKind _kind;
  QLabel *_icon;
  QLabel *_title;
  QLabel *_subtitle;
  // These three stay null where the kind has no use for them: the bar is for current and travel,
  // the explored label for current, the chevron for travel.
  ExploredBar *_bar = nullptr;
  QLabel *_explored = nullptr;
  QLabel *_chevron = nullptr;
};

// The short path mark between two cards.
QWidget *pathMark() {
  // Returned without a parent; it belongs to the page's list once it has been inserted into the
  // layout.
  auto *holder = new QWidget;
  holder->setObjectName(QStringLiteral("region-path"));
  auto *layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 4, 0, 4);
  auto *bar = new QWidget;
  bar->setFixedSize(4, 20);
  // A plain QWidget does not paint its Window colour unless this is set, and the mark would be
  // invisible.
  bar->setAutoFillBackground(true);
  bar->setProperty(theme::lantern::kOwnPalette, true);
  QPalette colours = bar->palette();
  colours.setColor(QPalette::Window, QColor::fromRgba(kMapLine));
  bar->setPalette(colours);
  layout->addWidget(bar, 0, Qt::AlignHCenter);
  return holder;
}

}  // namespace

const state::AsyncFamily<std::monostate, QList<bridge::RegionSummaryDto>> regionsProvider([](state::Ref ref,
                                                                                             const std::monostate &) {
  // The value is thrown away: watching it is what makes the list be read again. Selecting the
  // count keeps other changes of the world from causing a read.
  ref.watch(worldProvider.select([](const WorldState &s) { return s.revealed.size(); }));
  return ref.watch(worldBackendProvider)->regions();
});

// The position is used for unlisted ids alone and counts from 0, so "six" at position 6 reads as
// region 7.
QString regionName(const l10n::WorldTexts &t, const QString &id, int position) {
  if (id == QLatin1String("one")) return t.regionOne;
  if (id == QLatin1String("two")) return t.regionTwo;
  if (id == QLatin1String("three")) return t.regionThree;
  if (id == QLatin1String("five")) return t.regionFive;
  if (id == QLatin1String("four_b")) return t.regionFourB;
  if (id == QLatin1String("four_a")) return t.regionFourA;
  return t.regionOther.arg(position + 1);
}

// A card that does not travel is read out as text, not as a button that does nothing.
QAccessibleInterface *cardAccessible(const QString &className, QObject *object) {
  // Asked for every object that is read out: the cheap test first (a card has no meta-object of
  // its own, so it goes by its base's name).
  if (className != QLatin1String("QAbstractButton")) return nullptr;
  // Other buttons without a meta-object of their own report the same class name, so the type is
  // checked as well. Returning null leaves the object to Qt's usual handling, which is how a
  // travel card stays a button.
  auto *card = dynamic_cast<RegionCard *>(object);
  if (!card || card->travels()) return nullptr;
  return new QAccessibleWidget(card, QAccessible::StaticText);
}

WorldMapPage::WorldMapPage(QWidget *parent) : QWidget(parent) {
  // A static local, so the factory is installed with the first page and not again for later ones.
  static const bool spoken = (QAccessible::installFactory(cardAccessible), true);
  (void)spoken;
  setObjectName(QStringLiteral("world-map"));
  theme::lantern::alwaysDark(this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("world-map"));
  _back = bar.back;
  _title = bar.title;

  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Gives the list the width of the viewport, so that long subtitles wrap.
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("world-map-scroll"));
  // The night of the page shows through.
  scroll->setStyleSheet(QStringLiteral("#world-map-scroll, #world-map-scroll > QWidget { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  _list = new QWidget;
  _list->setObjectName(QStringLiteral("world-map-list"));
  _list->setAutoFillBackground(false);
  _cards = new QVBoxLayout(_list);
  _cards->setContentsMargins(20, 12, 20, 24);
  _cards->setSpacing(0);
  // This stretch stays the last item for the page's whole life. It pushes the cards to the top,
  // and show() counts on it when it clears and inserts.
  _cards->addStretch(1);
  scroll->setWidget(_list);
  column->addWidget(scroll, 1);

  state::follow(
      this,
      [this](state::Ref ref) {
        // Stored before show() is called below, since show() takes the current region from this
        // field and not as an argument.
        _current = ref.watch(worldProvider.select([](const WorldState &s) { return s.region.id; }));
        // While the world has no region id, region "one" counts as the current one.
        if (_current.isEmpty()) _current = QStringLiteral("one");
        const state::AsyncValue<QList<bridge::RegionSummaryDto>> regions = ref.watch(regionsProvider({}));
        // Nothing while loading for the first time or after a failure.
        show(regions.hasValue() && !regions.hasError() ? regions.value() : QList<bridge::RegionSummaryDto>{});
      },
      [this] { retranslate(); });
}

WorldMapPage::~WorldMapPage() = default;

void WorldMapPage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(kMapNight));
}

void WorldMapPage::retranslate() {
  const l10n::WorldTexts &t = l10n::WorldTexts::of(this);
  const theme::TextTheme &text = theme::of(this).text;
  _back->setIcon(theme::backIcon(QColor::fromRgba(kMapInk)));
  _back->setToolTip(t.statsBack);
  _back->setAccessibleName(t.statsBack);
  _title->setFont(text.titleLarge.font(_title->font()));
  _title->setText(t.mapTitle);
  int position = 0;
  // Path marks fail the cast, and the stretch has no widget, so position counts cards alone. In
  // card, mark, card, mark, card the third card is item 4 but has position 2.
  for (int i = 0; i < _cards->count(); ++i) {
    if (auto *card = dynamic_cast<RegionCard *>(_cards->itemAt(i)->widget())) card->retranslate(t, text, position++);
  }
}

void WorldMapPage::show(const QList<bridge::RegionSummaryDto> &regions) {
  const QString current = _current;
  // The current region is compared too, because after a journey the list may be the same while two
  // cards have to change their kind. _shownCurrent is kept apart from _current, which the follower
  // has already overwritten by now.
  if (regions == _regions && current == _shownCurrent) return;
  _regions = regions;
  _shownCurrent = current;
  // The cards follow the list: rebuilt when it changes, which is rare (a reveal, a travel).
  while (_cards->count() > 1) {
    // takeAt() just detaches the item. The widget and the item are separate objects, and both have
    // to be deleted here.
    QLayoutItem *item = _cards->takeAt(0);
    delete item->widget();
    delete item;
  }
  int index = 0;
  for (const bridge::RegionSummaryDto &summary : regions) {
    // A mark goes before each card but the first, so four cards get three marks. Inserting at
    // count() - 1 keeps the stretch last.
    if (index > 0) _cards->insertWidget(_cards->count() - 1, pathMark());
    auto *card = new RegionCard(summary, kindOf(summary, current));
    if (kindOf(summary, current) == CardKind::travel) {
      // The id is copied into the lambda, because summary refers into a list that may be gone by
      // the time of the click.
      connect(card, &QAbstractButton::clicked, this, [this, id = summary.id] { travel(id); });
    }
    _cards->insertWidget(_cards->count() - 1, card);
    ++index;
  }
  // The new cards have no texts yet, and nothing else here would give them any.
  retranslate();
}

void WorldMapPage::travel(const QString &regionId) {
  state::Container *container = state::Container::of(this);
  if (!container) return;
  // The journey settles later, and the page may have been closed and deleted by then.
  QPointer<WorldMapPage> self(this);
  container->notifier(worldProvider)->travel(regionId).onSettled([self](const state::Future<void> &done) {
    // After a failed journey the page stays open, so the player can choose again.
    if (!self || done.hasError()) return;
    kit::Navigator *navigator = kit::Navigator::of(self);
    // Pops just when this page is still on top; otherwise it would close whatever page had been
    // opened over it.
    if (navigator && navigator->isCurrent(self)) navigator->pop();
  });
}

}  // namespace brimgorn
