/*
 * Fills the settings window and swaps its content with the app lock. SettingsHome holds one child
 * at a time, a padlock cover or a new SettingsTabs, so locking discards the tab pages and
 * unlocking builds them again. SettingsTabs starts with empty holders and fills them from the page
 * makers once it lies under a container. The channel stands apart from both: it stores a view id
 * and announces its changes.
 */
#include "app/src/ui/desktop/settings_window.h"

#include <QPainter>
#include <QPainterPath>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/l10n/texts/desktop.h"
#include "app/l10n/texts/places.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/placeholder_page.h"

namespace brimgorn::desktop {
namespace {

using l10n::DesktopTexts;
using l10n::PlaceTexts;

struct Tab {
  const char *key;
  l10n::TextRef name;
};
// Row i describes tab i. The holders are added in this order, and the callbacks in SettingsTabs
// look up key and name by the same index, so the tabs must keep the order of this table.
const Tab kTabs[] = {{"general", &DesktopTexts::generalTab},
                     {"appearance", &DesktopTexts::appearanceTab},
                     {"world", &PlaceTexts::world},
                     {"sync", &DesktopTexts::syncTab}};

// What the window shows while the app is locked: a padlock on the window colour.
class LockedCover : public QWidget {
 public:
  explicit LockedCover(QWidget *parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-locked"));
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

void LockedCover::paintEvent(QPaintEvent *) {
  // A padlock, 48 high, in the middle.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::PlaceholderText);
  const QPointF c = QRectF(rect()).center();
  // With the centre at y 100 the body spans 96 to 124 and the shackle's path starts at 76, which
  // makes the 48.
  const QRectF body(c.x() - 18, c.y() - 4, 36, 28);
  QPainterPath shackle;
  shackle.moveTo(c.x() - 11, body.top());
  shackle.lineTo(c.x() - 11, c.y() - 12);
  // The arc's box is centred on the end of the line before it, so the two join without a step. It
  // starts at the left (180) and sweeps -180, clockwise over the top to the right side.
  shackle.arcTo(QRectF(c.x() - 11, c.y() - 24, 22, 24), 180, -180);
  shackle.lineTo(c.x() + 11, body.top());
  p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(shackle);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(body, 5, 5);
  p.setBrush(palette().color(QPalette::Window));
  p.drawEllipse(QPointF(c.x(), body.center().y() - 2), 3.5, 3.5);
}

}  // namespace

const state::Provider<std::shared_ptr<SettingsWindowChannel>> settingsWindowChannelProvider([](state::Ref) {
  return std::make_shared<SettingsWindowChannel>();
});

void SettingsWindowChannel::setViewId(std::optional<int> viewId) {
  // Setting the same id again, or none when there is none, stays silent. The new value is stored
  // before the signal, so a slot that calls viewId() already sees it.
  if (viewId == _viewId) return;
  _viewId = viewId;
  emit changed(viewId);
}

SettingsTabs::SettingsTabs(QWidget *parent) : QWidget(parent), _tabs(new QTabWidget(this)) {
  setObjectName(QStringLiteral("settings-tabs"));
  _tabs->setDocumentMode(true);
  for (const Tab &tab : kTabs) {
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("tab-") + QString::fromLatin1(tab.key));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    _tabs->addTab(holder, QString());
  }
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_tabs);
  // Each tab's page, made once the tabs lie under a container, by its maker; a tab without one
  // shows its stand-in.
  state::follow(
      this,
      [this](state::Ref ref) {
        const PageMakers makers = ref.watch(pageMakersProvider);
        for (int i = 0; i < _tabs->count(); ++i) {
          QWidget *holder = _tabs->widget(i);
          // A filled holder is skipped if this runs again, so a page keeps its state and is not
          // added twice.
          if (!holder->layout()->isEmpty()) continue;
          const QString key = QString::fromLatin1(kTabs[i].key);
          QWidget *page = makers.settingsTab ? makers.settingsTab(key) : nullptr;
          // A maker that returns null for this tab counts the same as no maker at all.
          if (!page) page = new PlaceholderPage(QStringLiteral("settings-") + key, kTabs[i].name);
          holder->layout()->addWidget(page);
        }
      },
      [this] {
        for (int i = 0; i < _tabs->count(); ++i) _tabs->setTabText(i, kTabs[i].name(this));
      });
}

SettingsHome::SettingsHome(AppLocked *lock, QWidget *parent) : QWidget(parent), _lock(lock) {
  setObjectName(QStringLiteral("settings-home"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (lock != nullptr) connect(lock, &AppLocked::changed, this, [this](bool) { follow(); });
  follow();
}

void SettingsHome::follow() {
  const bool locked = _lock && _lock->locked();
  // _locked starts empty and so equals neither true nor false: the constructor's call gets past
  // this test and builds the first content.
  if (_locked == locked) return;
  _locked = locked;
  if (_shown) {
    // deleteLater keeps the old widget alive until control is back in the event loop, so it leaves
    // the layout and is hidden first; otherwise it could still show beside its successor.
    layout()->removeWidget(_shown);
    _shown->hide();
    _shown->deleteLater();
  }
  _shown = locked ? static_cast<QWidget *>(new LockedCover) : new SettingsTabs;
  layout()->addWidget(_shown);
  if (isVisible()) _shown->show();
}

}  // namespace brimgorn::desktop
