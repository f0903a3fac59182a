/*
 * Remembers which tips a user has seen and lays the next unseen one over the control it explains.
 * The seen set is published by one provider; both hosts follow it, and each new set, page change
 * or show restarts their single-shot delay. When the delay ends, the host picks a tip, looks up
 * its target's rectangle in the window and puts up the overlay with a dismissal callback.
 * Dismissal runs back the other way: the host removes the overlay first and then records the tip,
 * which publishes a new set. Overlays are children of the window, not of their host, so the hosts
 * must remove them themselves.
 */
#include "app/src/ui/onboarding/coach_marks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/onboarding.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {
namespace {

constexpr int kHoleGrowth = 8;
constexpr qreal kHoleRadius = 20;
constexpr double kFogOpacity = 0.84;
// Also the end of the scale on which fadeTo reads its argument, so the fog and card ramps move
// with it.
constexpr int kFadeMs = 300;
constexpr int kSide = 24;
constexpr int kCardGap = 16;
constexpr int kCardWidth = 320;

// Assistive technology reads the fog as a button ("Click anywhere to skip").
QAccessibleInterface *fogAsButton(const QString &className, QObject *object) {
  // Qt asks installed factories about classes of every kind; null passes the question on. The name
  // is the one in the meta-object, namespace included, so renaming the class or the namespace must
  // be matched here.
  if (className != QLatin1String("brimgorn::CoachMark") || !object->isWidgetType()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Button);
}

// The fog's shape over `window` (the window, or a part of it around the hole): less the rounded
// hole.
QPainterPath fogClipper(const QRect &window, const QRect &hole) {
  QPainterPath fog;
  // Under this rule a point inside both shapes counts as outside, which is what cuts the hole out
  // of the rectangle.
  fog.setFillRule(Qt::OddEvenFill);
  fog.addRect(window);
  fog.addRoundedRect(QRectF(hole), kHoleRadius, kHoleRadius);
  return fog;
}

// The tips that readSeen looks for. A tip left out here would still be stored by markSeen but
// dropped on the next read, and so would show again in the next run.
constexpr Tip kTips[] = {Tip::addTask, Tip::swipe, Tip::calendar, Tip::focusStart, Tip::focusSound, Tip::focusDone};

std::set<Tip> readSeen() {
  const QStringList names = QSettings().value(QString::fromLatin1(SeenTipsNotifier::kKey)).toStringList();
  std::set<Tip> seen;
  for (Tip tip : kTips) {
    // Walking the known tips instead of the stored names makes duplicates harmless. The match is
    // case-sensitive.
    if (names.contains(coach_marks::tipName(tip))) seen.insert(tip);
  }
  return seen;
}

}  // namespace

// These strings are the storage format: after a change to one, lists stored earlier no longer
// count that tip as seen.
QString coach_marks::tipName(Tip tip) {
  switch (tip) {
    case Tip::addTask:
      return QStringLiteral("addTask");
    case Tip::swipe:
      return QStringLiteral("swipe");
    case Tip::calendar:
      return QStringLiteral("calendar");
    case Tip::focusStart:
      return QStringLiteral("focusStart");
    case Tip::focusSound:
      return QStringLiteral("focusSound");
    case Tip::focusDone:
      return QStringLiteral("focusDone");
  }
  return {};
}

// Answers "unknown" at once and queues the read. The queued call belongs to the application
// object, so it still runs if this notifier has been destroyed meanwhile; the weak pointer to
// _life tells it so.
std::optional<std::set<Tip>> SeenTipsNotifier::build(state::Ref) {
  std::weak_ptr<int> life = _life;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, life] {
        // The life test must come first, because _changed is read through `this`.
        if (life.expired() || _changed) return;
        setState(readSeen());
      },
      Qt::QueuedConnection);
  return std::nullopt;
}

void SeenTipsNotifier::markSeen(Tip tip) {
  _changed = true;
  // Before the stored set is read this starts from nothing and then overwrites the preference:
  // with "swipe" stored, an early markSeen(Tip::calendar) leaves only "calendar".
  std::set<Tip> seen = state().value_or(std::set<Tip>());
  seen.insert(tip);
  QStringList names;
  // The set iterates in the enum's order, so the stored list has that order whatever the order of
  // marking.
  for (Tip t : seen) names.append(coach_marks::tipName(t));
  QSettings().setValue(QString::fromLatin1(kKey), names);
  setState(std::move(seen));
}

void SeenTipsNotifier::reset() {
  _changed = true;
  QSettings().remove(QString::fromLatin1(kKey));
  // An empty set, not nullopt: the hosts take nullopt as "not read yet" and would show nothing.
  setState(std::set<Tip>());
}

const state::NotifierProvider<SeenTipsNotifier> seenTipsProvider([] { return std::make_shared<SeenTipsNotifier>(); });

QString tipText(l10n::Language language, Tip tip) {
  const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(language);
  switch (tip) {
    case Tip::addTask:
      return t.tipAddTask;
    case Tip::swipe:
      return t.tipSwipe;
    case Tip::calendar:
      return t.tipCalendar;
    case Tip::focusStart:
      return t.tipFocusStart;
    case Tip::focusSound:
      return t.tipFocusSound;
    case Tip::focusDone:
      return t.tipFocusDone;
  }
  return {};
}

// Inside this struct addTask, focusStart and the like name the key strings, not the enumerators.
// The swipe tip has no key of its own name: it points at the first task's row.
const char *TipTargets::of(Tip tip) {
  switch (tip) {
    case Tip::addTask:
      return addTask;
    case Tip::swipe:
      return firstTask;
    case Tip::calendar:
      return calendarTab;
    case Tip::focusStart:
      return focusStart;
    case Tip::focusSound:
      return focusSound;
    case Tip::focusDone:
      return focusDone;
  }
  return "";
}

std::optional<QRect> TipTargets::rectIn(const QWidget *window, const char *key) {
  if (window == nullptr) return std::nullopt;
  const QString wanted = QString::fromLatin1(key);
  for (QWidget *control : window->findChildren<QWidget *>()) {
    if (control->property(kProperty).toString() != wanted) continue;
    // A hidden or empty control with the key is passed over and the search goes on, so a second
    // control may carry the same key.
    if (!control->isVisible() || control->size().isEmpty()) continue;
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    // Strict on every side: a control that only touches the window's edge is off screen.
    const bool overlaps = rect.x() < window->width() && rect.x() + rect.width() > 0 && rect.y() < window->height() &&
                          rect.y() + rect.height() > 0;
    // The first shown match decides: when it lies outside the window, no further control is tried.
    if (!overlaps) return std::nullopt;
    return rect;
  }
  return std::nullopt;
}

// ---- the overlay ----

// The glow and line around the hole, drawn into a picture that is made again only when the hole
// or the colour changes: the fade repaints the fog many times over, the ring never moves.
class CoachMark::RingPainter {
 public:
  void paint(QPainter &p, const QRect &hole, const QColor &accent) {
    if (hole != _hole || accent != _accent || _picture.isNull()) make(hole, accent, p.device()->devicePixelRatioF());
    // The picture is kGlow larger than the hole on each side, hence the shift back.
    p.drawPixmap(hole.topLeft() - QPoint(kGlow, kGlow), _picture);
  }

 private:
  // Room for the glow: the widest pen, 24, reaches 12 beyond a line that runs 1 outside the hole,
  // 13 in all, which leaves 1 for the smoothed edge.
  static constexpr int kGlow = 14;

  void make(const QRect &hole, const QColor &accent, qreal ratio) {
    _hole = hole;
    _accent = accent;
    const QSize size = hole.size() + QSize(2 * kGlow, 2 * kGlow);
    // Sized in device pixels, then drawn in logical ones: a 136 by 48 hole gives 164 by 76, which
    // at ratio 2 is a picture of 328 by 152.
    _picture = QPixmap(size * ratio);
    _picture.setDevicePixelRatio(ratio);
    _picture.fill(Qt::transparent);
    QPainter p(&_picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(kGlow, kGlow, hole.width(), hole.height()).adjusted(-1, -1, 1, 1);
    // The strokes lie on top of each other, so the glow thins outwards: within 5 of the line all
    // three add up to about 0.32 opacity (1 - 0.88³), up to 8 two give about 0.23, and up to 12
    // one gives 0.12.
    for (int width : {24, 16, 10}) {
      QColor faint = accent;
      faint.setAlphaF(0.12F);
      p.setPen(QPen(faint, width));
      p.drawRoundedRect(ring, kHoleRadius, kHoleRadius);
    }
    p.setPen(QPen(accent, 2));
    p.drawRoundedRect(ring, kHoleRadius, kHoleRadius);
  }

  QRect _hole;
  QColor _accent;
  QPixmap _picture;
};

// Builds the card, then hooks up events and look, then shows. That order matters: place and
// retranslate write to the row and its labels, so these must exist before the filters and
// followLook can call them.
CoachMark::CoachMark(QWidget *window, std::optional<QString> text, std::optional<Tip> tip, QRect target,
                     std::function<void()> dismiss)
    : QWidget(window),
      _text(std::move(text)),
      _tip(tip),
      _hole(target.adjusted(-kHoleGrowth, -kHoleGrowth, kHoleGrowth, kHoleGrowth)),
      _dismiss(std::move(dismiss)),
      _ring(std::make_unique<RingPainter>()) {
  setObjectName(QStringLiteral("coach-mark"));
  setFocusPolicy(Qt::StrongFocus);
  // A function-local static, so the factory is installed once per process however many marks are
  // made.
  static const bool readAsButton = [] {
    QAccessible::installFactory(&fogAsButton);
    return true;
  }();
  (void)readAsButton;
  theme::lantern::alwaysDark(this);

  _row = new QWidget(this);
  _row->setObjectName(QStringLiteral("coach-card-row"));
  auto *row = new QHBoxLayout(_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto *sprite = new ui::Lamplighter(3);
  sprite->setAccessibleName(QString());
  // A click on the sprite goes to the row behind it, which does not handle it, and so ends up at
  // the fog and dismisses. The hint below is set up the same way.
  sprite->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(sprite, 0, Qt::AlignBottom);
  auto *column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto *card = new QFrame;
  card->setObjectName(QStringLiteral("coach-card"));
  card->setProperty("card", true);
  card->setMaximumWidth(kCardWidth);
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  auto *inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 14, 16, 12);
  inCard->setSpacing(6);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("coach-title"));
  _body = new QLabel;
  _body->setObjectName(QStringLiteral("coach-text"));
  _body->setWordWrap(true);
  _gotIt = new QPushButton;
  _gotIt->setObjectName(QStringLiteral("coach-got-it"));
  _gotIt->setCursor(Qt::PointingHandCursor);
  connect(_gotIt, &QPushButton::clicked, this, [this] { dismissNow(); });
  inCard->addWidget(_title);
  inCard->addWidget(_body);
  inCard->addWidget(_gotIt, 0, Qt::AlignRight);
  _hint = new QLabel;
  _hint->setObjectName(QStringLiteral("coach-hint"));
  _hint->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(card, 0, Qt::AlignRight);
  column->addWidget(_hint, 0, Qt::AlignRight);
  row->addLayout(column);
  row->addStretch(1);
  _rowFade = new QGraphicsOpacityEffect(_row);
  _row->setGraphicsEffect(_rowFade);

  window->installEventFilter(this);
  // The application-wide filter sees the clicks that go to the control in the hole, and Escape
  // while some other widget has the focus. Qt drops both filters when the mark is destroyed.
  qApp->installEventFilter(this);
  state::followLook(this, [this] { retranslate(); });
  // Placed before it is shown, so the first frame is already right. Taking the focus last moves
  // the keyboard away from the page below.
  place();
  raise();
  show();
  setFocus(Qt::OtherFocusReason);

  // An alert lets a screen reader speak the card although the focus is on the fog.
  QAccessibleEvent announce(card, QAccessible::Alert);
  QAccessible::updateAccessibility(&announce);

  const int ms = kit::motion::duration(this, kFadeMs);
  if (ms <= 0) {
    // Without motion the end of the scale is applied directly: fog and card fully there, and _fade
    // stays null.
    fadeTo(kFadeMs);
  } else {
    // _fog starts at 1, so without this the first frame could show the full fog before the
    // animation begins.
    fadeTo(0);
    _fade = new QVariantAnimation(this);
    // The value runs over the fixed scale 0 to kFadeMs whatever the duration is, so the two ramps
    // keep their proportions if duration() returns another length.
    _fade->setStartValue(0.0);
    _fade->setEndValue(double(kFadeMs));
    _fade->setDuration(ms);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { fadeTo(v.toDouble()); });
    _fade->start();
  }
}

// Defined here because the unique_ptr needs the complete RingPainter to delete it.
CoachMark::~CoachMark() = default;

void CoachMark::retranslate() {
  const l10n::OnboardingTexts &t = l10n::OnboardingTexts::of(this);
  const l10n::Language language = l10n::languageOf(l10n::AppLocalizations::of(this));
  const theme::Theme &look = theme::of(this);
  _title->setText(t.lamplighter);
  _title->setFont(look.text.titleSmall.font());
  // A given text wins even when it is empty. Without one the tip's text is looked up on each call,
  // so it follows the language.
  _body->setText(_text ? *_text : (_tip ? tipText(language, *_tip) : QString()));
  _gotIt->setText(t.gotIt);
  _hint->setText(t.skipTips);
  QFont small = look.text.labelMedium.font();
  _hint->setFont(small);
  setAccessibleName(t.skipTips);
  // New text or fonts can change the card's height, and a card above its hole is placed by that
  // height.
  place();
}

// Fits the fog to the window, cuts the click-through hole and puts the card on the side with more
// room. In a window 600 high, a hole at y 52 with height 48 has its centre above 300, so the card
// starts at 52 + 48 + 16 = 116; for a hole at y 472 the card ends at 456.
void CoachMark::place() {
  if (QWidget *host = parentWidget()) setGeometry(host->rect());
  QPainterPath hole;
  // The mask leaves the hole out a pixel inside its rounded edge, so that the fog's smoothed
  // edge stays drawn while clicks inside reach the control below.
  hole.addRoundedRect(QRectF(_hole).adjusted(1, 1, -1, -1), kHoleRadius, kHoleRadius);
  setMask(QRegion(rect()) - QRegion(hole.toFillPolygon().toPolygon()));

  // A window narrower than both margins together would give a negative width.
  const int width = std::max(0, this->width() - 2 * kSide);
  QLayout *layout = _row->layout();
  // The body wraps, so the height depends on the width; the plain size hint would not take the
  // real width into account.
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : _row->sizeHint().height();
  const bool upper = _hole.center().y() < this->height() / 2;
  const int top = upper ? _hole.y() + _hole.height() + kCardGap : _hole.y() - kCardGap - height;
  _row->setGeometry(kSide, top, width, height);
  update();
}

// `ms` is a point on the 0 to kFadeMs scale. The fog ramp ends at 300 * 0.6 = 180 and the card's
// runs from 150 to 300: at 90 the fog is at 0.5 and the card at 0; at 180 the fog is at 1 and the
// card at 30 / 150 = 0.2.
void CoachMark::fadeTo(double ms) {
  _fog = std::clamp(ms / (kFadeMs * 0.6), 0.0, 1.0);
  _rowFade->setOpacity(std::clamp((ms - kFadeMs / 2.0) / (kFadeMs / 2.0), 0.0, 1.0));
  update();
}

void CoachMark::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const theme::Lantern &lantern = theme::of(this).lantern;
  QColor fog = lantern.surface;
  fog.setAlphaF(static_cast<float>(kFogOpacity * _fog));
  // Smoothing the whole window's edge costs a frame at large sizes: plain rectangles around the
  // hole, the smoothed shape only over the hole's box.
  const QRect box = _hole.adjusted(-1, -1, 1, 1) & rect();
  for (const QRect &part : QRegion(rect()) - QRegion(box)) p.fillRect(part, fog);
  p.setRenderHint(QPainter::Antialiasing);
  // The box and the rectangles above do not overlap; where they did, the translucent fog would be
  // laid twice and look darker.
  p.fillPath(fogClipper(box, _hole), fog);
  // Set only now, for the ring: the fog's colour already carries _fog, which would otherwise count
  // twice.
  p.setOpacity(_fog);
  _ring->paint(p, _hole, lantern.accent);
}

// A press on the fog is taken, so that it reaches nothing below; the release dismisses.
void CoachMark::mousePressEvent(QMouseEvent *event) { event->accept(); }

void CoachMark::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
  // Must stay last: the callback may delete this object.
  dismissNow();
}

bool CoachMark::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
    return false;
  }
  // As an application filter this sees events of every object. The widget test must come before
  // the cast, and the window test leaves dialogs and other windows alone.
  if (_done || !isVisible() || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != window()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      // The control in the hole gets its click first; the tip goes after this frame.
      const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
      QPainterPath hole;
      hole.addRoundedRect(QRectF(_hole), kHoleRadius, kHoleRadius);
      if (hole.contains(at)) dismissLater();
      return false;
    }
    // Qt sends ShortcutOverride ahead of the key press; accepting it keeps Escape from firing a
    // shortcut, so that it arrives as a KeyPress. Only that second event dismisses.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      auto *key = static_cast<QKeyEvent *>(event);
      if (key->key() != Qt::Key_Escape) return false;
      // Back dismisses the tip instead of leaving the page.
      key->accept();
      if (event->type() == QEvent::KeyPress) dismissNow();
      return true;
    }
    default:
      return false;
  }
}

// _done is set before the call, so a repeated release or a second key press finds nothing to do.
// The callback is moved to a local because it may delete this object, and with it the member
// function that would still be running.
void CoachMark::dismissNow() {
  if (_done) return;
  _done = true;
  std::function<void()> dismiss = std::move(_dismiss);
  if (dismiss) dismiss();
}

void CoachMark::dismissLater() {
  QPointer<CoachMark> self(this);
  // Zero delay means once the current event has been handled. With `this` as context the timer is
  // dropped if the mark goes first.
  QTimer::singleShot(0, this, [self] {
    if (self) self->dismissNow();
  });
}

namespace {

// Removes a coach mark at once, without animation.
void removeMark(QPointer<CoachMark> &mark) {
  if (!mark) return;
  // Hidden first: eventFilter ignores a mark that is not visible, so it no longer reacts while it
  // waits to be deleted.
  mark->hide();
  // Until the deferred deletion a search for "coach-mark" would still find this one.
  mark->setObjectName(QString());
  // Deferred because the call usually comes from the mark's own event handlers, which are still on
  // the stack.
  mark->deleteLater();
  mark = nullptr;
}

// ---- the hosts ----

bool coveredOrGone(const QWidget *host) {
  if (host == nullptr || !host->isVisible()) return true;
  const kit::Navigator *navigator = kit::Navigator::of(host);
  // A host outside a navigator cannot be covered by another page.
  return navigator != nullptr && !navigator->isCurrent(host);
}

QTimer *delayTimer(QObject *owner) {
  auto *timer = new QTimer(owner);
  timer->setSingleShot(true);
  timer->setInterval(coach_marks::kDelayMs);
  return timer;
}

}  // namespace

TipHost::TipHost(QWidget *child, QWidget *parent) : ChildHost(child, parent), _timer(delayTimer(this)) {
  connect(_timer, &QTimer::timeout, this, [this] { tryShow(); });
  state::follow(this, [this](state::Ref ref) {
    _seen = ref.watch(seenTipsProvider);
    schedule();
  });
}

// The mark is the window's child and its callback holds `this`, so it must not outlive the host in
// use.
TipHost::~TipHost() { removeMark(_mark); }

void TipHost::setEnabled(bool enabled) {
  // An unchanged value must not restart the delay.
  if (enabled == _enabled) return;
  _enabled = enabled;
  schedule();
}

void TipHost::showEvent(QShowEvent *event) {
  ChildHost::showEvent(event);
  // Looked up on show, when the host has its place in the widget tree. The flag is set only once a
  // navigator is found, so a later show tries again, and the signal is connected just once.
  if (!_watching) {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) {
      _watching = true;
      connect(navigator, &kit::Navigator::currentChanged, this, [this] { schedule(); });
    }
  }
  schedule();
}

void TipHost::schedule() {
  if (_shownOnce) return;
  // start() on a running timer begins it anew, so each call pushes the tip back by the full delay.
  _timer->start();
}

void TipHost::tryShow() {
  // A failed condition is not polled; the next schedule() brings the next attempt.
  if (_shownOnce || _mark || !_enabled || coveredOrGone(this) || !_seen) return;
  std::optional<Tip> next;
  for (Tip tip : {Tip::addTask, Tip::swipe, Tip::calendar}) {
    if (!_seen->contains(tip)) {
      next = tip;
      break;
    }
  }
  if (!next) return;
  const std::optional<QRect> target = TipTargets::rectIn(window(), TipTargets::of(*next));
  // _shownOnce is still false here, so a missing target does not use up the host's one showing.
  if (!target) return;
  _shownOnce = true;
  _current = next;
  // For people reading the log (and the end-to-end test).
  qInfo("brimgorn: the %s tip shows", qUtf8Printable(coach_marks::tipName(*next)));
  _mark = new CoachMark(window(), std::nullopt, *next, *target, [this] { dismiss(); });
}

void TipHost::dismiss() {
  removeMark(_mark);
  // _current is cleared before markSeen publishes the new set, so current() already reports no tip
  // by then.
  const std::optional<Tip> tip = std::exchange(_current, std::nullopt);
  state::Container *container = state::Container::of(this);
  if (tip && container != nullptr) container->notifier(seenTipsProvider)->markSeen(*tip);
  if (tip) qInfo("brimgorn: the %s tip was seen", qUtf8Printable(coach_marks::tipName(*tip)));
}

PageTips::PageTips(std::vector<Tip> tips, TextFunction text, QWidget *parent)
    : QWidget(parent), _tips(std::move(tips)), _textFunction(std::move(text)), _timer(delayTimer(this)) {
  setObjectName(QStringLiteral("page-tips"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Takes no room but must still be shown: showEvent starts the delay, and coveredOrGone turns a
  // hidden host away.
  setFixedSize(0, 0);
  connect(_timer, &QTimer::timeout, this, [this] { tryShow(); });
  state::follow(this, [this](state::Ref ref) {
    _seen = ref.watch(seenTipsProvider);
    schedule();
  });
}

PageTips::~PageTips() { removeMark(_mark); }

void PageTips::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!_watching) {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) {
      _watching = true;
      connect(navigator, &kit::Navigator::currentChanged, this, [this] { schedule(); });
    }
  }
  schedule();
}

void PageTips::schedule() { _timer->start(); }

// Nothing both when the set is unknown and when all tips of the list are seen.
std::optional<Tip> PageTips::firstUnseen() const {
  for (Tip tip : _tips) {
    if (_seen && !_seen->contains(tip)) return tip;
  }
  return std::nullopt;
}

void PageTips::tryShow() {
  if (_mark || coveredOrGone(this) || !_seen) return;
  const std::optional<Tip> tip = firstUnseen();
  if (!tip) return;
  const std::optional<QRect> target = TipTargets::rectIn(window(), TipTargets::of(*tip));
  // A tip whose target is not found holds back those after it until a later attempt.
  if (!target) return;
  const l10n::Language language = l10n::languageOf(l10n::AppLocalizations::of(this));
  std::optional<QString> text = _textFunction ? _textFunction(language, *tip) : std::nullopt;
  // Reached both without a text function and when the function has no text for this tip.
  if (!text) text = tipText(language, *tip);
  _mark = new CoachMark(window(), text, *tip, *target, [this] {
    removeMark(_mark);
    // The one on screen: the first unseen of the list.
    const std::optional<Tip> shown = firstUnseen();
    state::Container *container = state::Container::of(this);
    // Publishing the new set comes back through state::follow, restarts the delay and so leads to
    // the next tip.
    if (shown && container != nullptr) container->notifier(seenTipsProvider)->markSeen(*shown);
  });
}

}  // namespace brimgorn
