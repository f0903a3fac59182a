/*
 * Draws the sync part of the settings page from two sources: the account status that a provider
 * reports and the outcome of the last manual sync, both held in one Parts record. Each change,
 * whether a status read, a theme or language change, or a sync starting or settling, updates Parts
 * or the icons and then goes through render(), which sets texts and visibility. A manual sync ends
 * by invalidating the status provider, so the next read comes back through the same follow
 * callback.
 */
#include "app/src/ui/settings/sync_tiles.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <optional>

#include "app/l10n/texts/settings.h"
#include "app/l10n/texts/sync.h"
#include "app/src/core/providers.h"
#include "app/src/services/sync_failure.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/account_page.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/settings/internal/rows.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::settings {
namespace {

using l10n::SettingsTexts;

// The small turning ring that stands where "Sync now" was while the sync runs.
class BusyRing : public QWidget {
 public:
  // The turn runs from 0 to 360 in one second and loops without end. It only requests repaints;
  // paintEvent reads the angle from the animation itself.
  BusyRing() {
    setObjectName(QStringLiteral("sync-busy"));
    setFixedSize(22, 22);
    _turn.setStartValue(0);
    _turn.setEndValue(360);
    _turn.setDuration(1000);
    _turn.setLoopCount(-1);
    QObject::connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  // May be called again with the same value, as render() does: start() on a running animation does
  // nothing, so the ring does not jump back. A hidden ring stops its timer and causes no repaints.
  void setRunning(bool running) {
    setVisible(running);
    if (running) {
      _turn.start();
    } else {
      _turn.stop();
    }
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::LanternContext::lantern(this).accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles counter-clockwise from three o'clock in sixteenths of a degree.
    // Subtracting the turn makes the ring go clockwise from the top: at 0 it starts at 90 (twelve
    // o'clock), at a turn of 90 it starts at 0 (three o'clock). The 270-degree span leaves a
    // quarter open, which makes the turning visible.
    const int start = 90 - _turn.currentValue().toInt();
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), start * 16, 270 * 16);
  }

 private:
  QVariantAnimation _turn;
};

// A cloud in `ink`, struck through when nothing leaves this device.
QIcon cloud(const QColor &ink, bool struck) {
  return theme::paintedIcon(22, [ink, struck](QPainter &p) {
    QPainterPath shape;
    // With the winding fill the overlapping parts count as inside, so simplified() can merge the
    // three ellipses and the rectangle into one outline. The odd-even default would leave holes
    // where two shapes overlap.
    shape.setFillRule(Qt::WindingFill);
    shape.addEllipse(QRectF(2, 9, 8, 8));
    shape.addEllipse(QRectF(6, 4, 10, 10));
    shape.addEllipse(QRectF(12, 8, 8, 9));
    shape.addRect(QRectF(6, 11, 10, 6));
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape.simplified());
    if (struck) {
      p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, 3), QPointF(19, 20));
    }
  });
}

// What the last "Sync now" gave: its counts, or its failure.
struct SyncResult {
  // Null after a successful sync; when set, text() ignores the counts.
  std::exception_ptr failure;
  qint64 pulled = 0;
  qint64 pushed = 0;
  qint64 rejected = 0;

  // Builds the line at each call from the stored counts or exception, so a kept result follows a
  // language change. Rethrowing is how the type behind the exception_ptr is found: a SyncFailure
  // has its own message, anything else reads as a network problem. With 4, 1 and 2 rejected, a
  // second sentence about the 2 follows the first; with 0 rejected it is left out.
  QString text(const QWidget *view) const {
    const l10n::AppLocalizations &l = l10n::AppLocalizations::of(view);
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const SyncFailure &known) {
        return known.message(l);
      } catch (...) {
        return l10n::SyncTexts::of(l).networkProblem;
      }
    }
    const SettingsTexts &t = SettingsTexts::of(l);
    QString text = t.synced.arg(pulled).arg(pushed);
    if (rejected > 0) text += QLatin1Char(' ') + t.itemsHadErrors(rejected);
    return text;
  }
};

}  // namespace

struct SyncTiles::Parts {
  // Empty until a first status has been read, which render() treats as signed out.
  std::optional<bridge::AccountStatusDto> status;
  // Set from the click until the joined run settles; it blocks a second syncNow() and chooses
  // between button and ring.
  bool syncing = false;
  std::optional<SyncResult> result;

  SettingsRow *turnOn = nullptr;
  SettingsRow *account = nullptr;
  QPushButton *syncButton = nullptr;
  BusyRing *busy = nullptr;
};

SyncTiles::SyncTiles(QWidget *parent) : QWidget(parent), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("sync-tiles"));
  Parts &p = *_parts;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  p.turnOn = new SettingsRow(QStringLiteral("sync-turn-on"));
  auto *arrow = new QLabel(QStringLiteral("›"));
  arrow->setForegroundRole(QPalette::PlaceholderText);
  p.turnOn->setEnd(arrow);
  p.turnOn->setAction([this] {
    state::Container *container = state::Container::of(this);
    kit::Navigator *navigator = kit::Navigator::of(this);
    if (!container || !navigator) return;
    navigator->push(container->read(accountPageProvider)(this));
  });

  p.account = new SettingsRow(QStringLiteral("sync-status"));
  // An e-mail address is shown as it is; QLabel's default format would guess whether the text is
  // rich text.
  p.account->titleLabel()->setTextFormat(Qt::PlainText);
  p.account->subtitleLabel()->setTextFormat(Qt::PlainText);
  p.syncButton = new QPushButton;
  p.syncButton->setObjectName(QStringLiteral("sync-now"));
  p.syncButton->setCursor(Qt::PointingHandCursor);
  theme::lantern::setOutlined(p.syncButton, true);
  connect(p.syncButton, &QPushButton::clicked, this, [this] { syncNow(); });
  p.account->setEnd(p.syncButton);
  p.busy = new BusyRing;
  // The button and the ring share the end of the row, and render() keeps just one of them visible.
  p.account->setEnd(p.busy);
  p.busy->setRunning(false);

  column->addWidget(new theme::LanternBlock({p.turnOn, p.account}));

  state::follow(
      this,
      [this](state::Ref ref) {
        const state::AsyncValue<bridge::AccountStatusDto> read = ref.watch(providers::accountStatusProvider);
        // A failed read keeps the last status; none read yet shows the signed-out row.
        if (read.hasValue()) _parts->status = read.value();
        render();
      },
      [this] {
        // The icons follow the ink alone.
        const QColor ink = theme::LanternContext::lantern(this).inkSoft;
        _parts->turnOn->setIcon(cloud(ink, true));
        _parts->account->setIcon(cloud(ink, false));
        render();
      });
}

SyncTiles::~SyncTiles() = default;

// Does nothing without a container or while a sync started here is still unsettled. The tiles may
// be destroyed before the run settles, so the callback holds them through a QPointer and checks it
// before touching anything else.
void SyncTiles::syncNow() {
  Parts &p = *_parts;
  state::Container *container = state::Container::of(this);
  if (!container || p.syncing) return;
  SyncService *service = container->read(syncServiceProvider);
  p.syncing = true;
  render();
  QPointer<SyncTiles> self(this);
  // A sync already running is joined, not started again.
  service->run().syncNow().onSettled([self, service](const state::Future<void> &done) {
    if (!self) return;
    // If the run succeeds but has no report, the counts stay at 0.
    SyncResult result;
    if (done.hasError()) {
      result.failure = done.error();
    } else if (const std::optional<SyncReport> &report = service->run().lastReport()) {
      result.pulled = report->pulled;
      result.pushed = report->pushed;
      result.rejected = report->rejected;
    }
    Parts &q = *self->_parts;
    // The flag and the result must both be set before render(), which reads them to bring the
    // button back and write the new line.
    q.syncing = false;
    q.result = result;
    self->render();
    // Every screen reads the status again, also after a failure.
    if (state::Container *c = state::Container::of(self)) c->invalidate(providers::accountStatusProvider);
  });
}

// Safe to repeat at any time, as it derives the rows from Parts and the current language. Signed
// out, it returns before the account row's contents, since that row is hidden.
void SyncTiles::render() {
  Parts &p = *_parts;
  const SettingsTexts &t = SettingsTexts::of(this);
  const bool signedIn = p.status && p.status->signedIn;
  p.turnOn->setTexts(t.turnOnSync, t.turnOnSyncAbout);
  p.turnOn->setVisible(!signedIn);
  p.account->setVisible(signedIn);
  if (!signedIn) return;
  QString line;
  // The result outranks the waiting changes: after a sync, a new local change does not replace its
  // line.
  if (p.result) {
    line = p.result->text(this);
  } else if (p.status->pendingChanges > 0) {
    line = t.changesWaiting(p.status->pendingChanges);
  } else {
    line = t.upToDate;
  }
  p.account->setTexts(p.status->email.value_or(QString()), line);
  p.syncButton->setText(t.syncNow);
  p.syncButton->setVisible(!p.syncing);
  p.busy->setRunning(p.syncing);
}

const state::Provider<AccountPageMaker> accountPageProvider([](state::Ref) -> AccountPageMaker {
  return [](QWidget *) { return new AccountPage; };
});

}  // namespace brimgorn::settings
