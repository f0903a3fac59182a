/*
 * Builds the placeholders a view shows when it has no content, is loading or has failed, and the
 * picture they share. Each placeholder creates an Art at a scale that fits its size and hands it
 * to its kit base class. The empty state re-reads the scene's ground whenever it is shown or moved
 * to another parent. The loading and error states fill in their texts through followLook, so those
 * texts change with the page.
 */
#include "app/src/ui/states.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/l10n/texts/states.h"
#include "app/src/state/follow.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::ui {
namespace {

constexpr double kDarkOpacity = 0.45;

// A picture only: screen readers neither read it nor walk into it.
class HiddenAccessible : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface *child(int) const override { return nullptr; }
};

// Qt offers an object's class names to the installed factories one by one. Answering null for
// names other than Art's lets Qt carry on to its usual interfaces.
QAccessibleInterface *artAccessible(const QString &className, QObject *object) {
  if (className == QLatin1String(Art::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new HiddenAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

const theme::TextTheme &textTheme() {
  // Sizes and weights are the same in both palettes; colours come from the view's palette.
  static const theme::TextTheme text = theme::lantern::lanternText(theme::Lantern::light());
  return text;
}

QLabel *titleOf(kit::StatePanel *panel) { return panel->findChild<QLabel *>(QStringLiteral("state-title")); }

}  // namespace

Art::Art(Mood mood, int scale, QWidget *parent) : QWidget(parent), _mood(mood) {
  // A static local is initialised once, so the first Art installs the factory and later ones skip
  // it.
  static const bool accessible = (QAccessible::installFactory(artAccessible), true);
  Q_UNUSED(accessible);
  setObjectName("state-art");
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The gap grows with the picture: 8 pixels at scale 4, beside a 64 pixel campfire.
  row->setSpacing(2 * scale);
  _lamplighter = new Lamplighter(scale, this);
  row->addWidget(_lamplighter, 0, Qt::AlignBottom);
  if (mood == Mood::rest) {
    _campfire = new PixelImage(QStringLiteral("campfire_0"), 16 * scale, 16 * scale, Qt::KeepAspectRatio,
                               Qt::AlignCenter, this);
    row->addWidget(_campfire, 0, Qt::AlignBottom);
  }
  if (mood == Mood::dark) {
    auto *fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(kDarkOpacity);
    // The effect covers the whole widget with its children, so the lamplighter fades although only
    // Art carries it.
    setGraphicsEffect(fade);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Read back from the effect itself; an Art without one is fully opaque.
double Art::opacity() const {
  auto *fade = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
  return fade ? fade->opacity() : 1.0;
}

EmptyState::EmptyState(Mood mood, const QString &title, const QString &message, QAbstractButton *action, bool compact,
                       QWidget *parent)
    : kit::StatePanel(parent), _art(new Art(mood, compact ? 2 : 4)), _compact(compact) {
  setArt(_art);
  setTitle(title);
  setMessage(message);
  setAction(action);
  setCompact(compact);
  // Sizes and weights only, so the title keeps the family and colour of its page.
  titleOf(this)->setFont((compact ? textTheme().titleSmall : textTheme().titleLarge).font());
  findChild<QLabel *>(QStringLiteral("state-message"))->setFont(textTheme().bodyMedium.font());
}

void EmptyState::followGround() { setBottomInset(SceneGround::bottomOf(this)); }

void EmptyState::showEvent(QShowEvent *event) {
  // The inset is set before the base class handles the show, so the panel appears already clear of
  // the ground.
  followGround();
  kit::StatePanel::showEvent(event);
}

bool EmptyState::event(QEvent *event) {
  // A new parent may lie over another scene, or none, so the old inset no longer holds.
  if (event->type() == QEvent::ParentChange) followGround();
  return kit::StatePanel::event(event);
}

LoadingState::LoadingState(bool compact, QWidget *parent)
    : kit::LoadingPanel(parent), _art(new Art(Mood::search, compact ? 2 : 3)) {
  setArt(_art);
  setCompact(compact);
  state::followLook(this, [this] { setLabel(l10n::StatesTexts::of(this).loading); });
}

ErrorState::ErrorState(std::function<void()> retry, QWidget *parent)
    : EmptyState(Mood::dark, QString(), QString(), nullptr, false, parent) {
  // An empty function means no retry, and then no button is made.
  if (retry) {
    auto *button = new QPushButton;
    button->setProperty("variant", "outlined");
    connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    setAction(button);
  }
  state::followLook(this, [this] {
    const l10n::StatesTexts &t = l10n::StatesTexts::of(this);
    setTitle(t.lampOut);
    setMessage(t.notLoaded);
    // Without a retry there is no action to label.
    if (action()) action()->setText(t.tryAgain);
  });
}

}  // namespace brimgorn::ui
