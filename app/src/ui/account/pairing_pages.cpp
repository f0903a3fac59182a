#include "app/src/ui/account/pairing_pages.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "app/l10n/texts/pairing.h"
#include "app/l10n/texts/sync.h"
#include "app/src/core/host_channel.h"
#include "app/src/services/app_services.h"
#include "app/src/services/pairing.h"
#include "app/src/services/sync_failure.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/account_page.h"
#include "app/src/ui/account/internal/account_parts.h"
#include "app/src/ui/account/other_account.h"
#include "app/src/ui/account/qr_code.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/lock/secure_page.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {
namespace {

using l10n::PairingTexts;

constexpr std::chrono::seconds kValidity{300};
constexpr int kQrSide = 220;

// The code to compare: large monospaced digits in the accent colour, read out one character at
// a time so that a screen reader does not say one large number.
class CodeLabel : public QLabel {
 public:
  CodeLabel() {
    setObjectName(QStringLiteral("pairing-code"));
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(40);
    mono.setWeight(QFont::DemiBold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    setFont(mono);
  }
  void setCode(const QString &code) {
    setText(pairing_pages::spaced(code));
    QStringList characters;
    for (const QChar c : code) characters << QString(c);
    setAccessibleName(characters.join(QLatin1Char(' ')));
  }
};

// The QR code on its fixed near-white panel, light and dark theme alike, with the quiet zone a
// camera needs between the code and the accent border.
class QrPanel : public QWidget {
 public:
  QrPanel() : _code(new QrCode(kQrSide)) {
    setObjectName(QStringLiteral("pairing-qr-panel"));
    _code->setObjectName(QStringLiteral("pairing-qr"));
    _code->setColors(Qt::black, kPaper);
    auto *pad = new QHBoxLayout(this);
    pad->addWidget(_code);
    setPayload(QString());
  }
  void setPayload(const QString &payload) {
    _code->setText(payload);
    // Four modules at the least; the same margin while empty, so the panel keeps its size.
    const int quiet = std::max(_code->quietZone(), 16);
    layout()->setContentsMargins(kBorder + quiet, kBorder + quiet, kBorder + quiet, kBorder + quiet);
  }
  void setBorder(const QColor &color) {
    _border = color;
    update();
  }
  QrCode *code() const { return _code; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const double half = kBorder / 2.0;
    shape.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 16, 16);
    p.fillPath(shape, kPaper);
    p.setPen(QPen(_border, kBorder));
    p.drawPath(shape);
  }

 private:
  static constexpr int kBorder = 3;
  static inline const QColor kPaper{0xF5, 0xF7, 0xFF};
  QrCode *_code;
  QColor _border;
};

QLabel *line(const char *key) {
  QLabel *label = account::plainLabel(QString::fromLatin1(key));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

namespace pairing_pages {

QString spaced(const QString &code) {
  if (code.size() != 6) return code;
  return code.left(3) + QLatin1Char(' ') + code.right(3);
}

}  // namespace pairing_pages

struct PairShowCodePage::Parts {
  std::shared_ptr<Pairing> pairing;
  Clock *clock = nullptr;
  pairing_pages::PairingEnd end;

  std::optional<QString> payload;
  std::optional<QString> code;
  bool expired = false;
  bool failed = false;
  bool done = false;
  bool polling = false;
  // The 300 s since the last start have passed; the next tick ends the code.
  bool pastValidity = false;
  int starts = 0;
  Timer tick;
  Timer validity;
  int redraws = 0;

  QToolButton *back = nullptr;
  QLabel *title = nullptr;
  QLabel *message = nullptr;
  QrPanel *panel = nullptr;
  QLabel *waiting = nullptr;
  CodeLabel *codeLabel = nullptr;
  QLabel *confirm = nullptr;
  QPushButton *newCode = nullptr;
  SecureScreenNote *note = nullptr;

  void stopTimers() {
    tick.cancel();
    validity.cancel();
  }
};

PairShowCodePage::PairShowCodePage(std::chrono::milliseconds interval, QWidget *parent)
    : QWidget(parent), _interval(interval), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("pairing-page"));
  Parts &p = *_parts;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("pairing"));
  p.back = bar.back;
  p.title = bar.title;

  // One centred column, no wider than a line reads well.
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(24, 16, 24, 24);
  column->addLayout(middle, 1);
  auto *content = new QWidget;
  content->setMaximumWidth(440);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  middle->addStretch(1);
  middle->addWidget(content, 100);
  middle->addStretch(1);
  auto *body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(16);
  p.message = line("pairing-message");
  p.panel = new QrPanel;
  p.waiting = line("pairing-waiting");
  p.codeLabel = new CodeLabel;
  p.confirm = line("pairing-confirm");
  p.newCode = new QPushButton;
  p.newCode->setObjectName(QStringLiteral("pairing-new-code"));
  p.newCode->setCursor(Qt::PointingHandCursor);
  p.newCode->setMinimumHeight(40);
  connect(p.newCode, &QPushButton::clicked, this, [this] { start(); });
  p.note = new SecureScreenNote;
  body->addStretch(1);
  body->addWidget(p.message);
  body->addWidget(p.panel, 0, Qt::AlignHCenter);
  body->addWidget(p.codeLabel);
  body->addWidget(p.waiting);
  body->addWidget(p.confirm);
  body->addWidget(p.newCode, 0, Qt::AlignHCenter);
  body->addWidget(p.note);
  body->addStretch(1);

  state::follow(
      this,
      [this](state::Ref ref) {
        Parts &q = *_parts;
        if (q.pairing) return;
        q.pairing = ref.read(pairingProvider);
        q.clock = ref.read(syncClockProvider);
        q.end = ref.read(pairing_pages::pairingEndProvider);
        start();
      },
      [this] { render(); });
}

PairShowCodePage::~PairShowCodePage() {
  Parts &p = *_parts;
  p.stopTimers();
  // Leaving the page gives the pairing up; nobody waits for the server to hear it.
  if (p.pairing && !p.done) (void)p.pairing->cancel();
}

void PairShowCodePage::start() {
  Parts &p = *_parts;
  p.stopTimers();
  p.payload.reset();
  p.code.reset();
  p.expired = false;
  p.failed = false;
  p.pastValidity = false;
  render();
  const int started = ++p.starts;
  QPointer<PairShowCodePage> page(this);
  p.pairing->start().onSettled([page, started](const state::Future<QString> &done) {
    if (!page || page->_parts->starts != started) return;
    Parts &q = *page->_parts;
    if (done.hasError()) {
      q.failed = true;
      page->render();
      return;
    }
    // A timer on the service's clock, not a wall-clock deadline: setting the clock back must not
    // let a code outlive its 300 seconds.
    q.validity = q.clock->after(kValidity, [page] {
      if (page) page->_parts->pastValidity = true;
    });
    q.payload = done.get();
    page->render();
    page->tickLater();
  });
}

void PairShowCodePage::tickLater() {
  _parts->tick = _parts->clock->after(_interval, [this] {
    // The timer goes with the page, so it never fires after it.
    tickLater();
    poll();
  });
}

void PairShowCodePage::poll() {
  Parts &p = *_parts;
  // A slow answer skips ticks rather than overlapping them.
  if (p.polling) return;
  QPointer<PairShowCodePage> page(this);
  if (p.pastValidity) {
    p.stopTimers();
    // The core forgets the pairing before the page says the code has expired.
    p.pairing->cancel().onSettled([page](const state::Future<void> &) {
      if (!page) return;
      Parts &q = *page->_parts;
      q.expired = true;
      page->render();
    });
    return;
  }
  p.polling = true;
  p.pairing->poll().onSettled([page](const state::Future<PairStatus> &answer) {
    if (!page) return;
    Parts &q = *page->_parts;
    // Every answer that ends the pairing stops the ticks first, so no poll follows those.
    q.polling = false;
    if (answer.hasValue()) {
      const PairStatus &status = answer.get();
      if (status.done) {
        q.stopTimers();
        q.done = true;
        (void)q.end.afterSignIn(page);
        return;
      }
      // A poll without a code keeps what is shown.
      if (status.code && status.code != q.code) {
        q.code = status.code;
        page->render();
      }
      return;
    }
    try {
      std::rethrow_exception(answer.error());
    } catch (const OtherAccountData &) {
      q.stopTimers();
      const std::exception_ptr error = answer.error();
      // The guard asks about the other account's data and carries out the answer; it reads the
      // same failure from an action that gives it again.
      q.end.signInGuarded(page, [error] { return state::Future<void>::failed(error); })
          .onSettled([page](const state::Future<bool> &guarded) {
            if (!page) return;
            Parts &r = *page->_parts;
            if (guarded.hasValue() && guarded.get()) {
              r.done = true;
              (void)r.end.afterSignIn(page);
              return;
            }
            // Cancelled, or the chosen step failed: this pairing cannot finish.
            r.failed = true;
            page->render();
          });
      return;
    } catch (const PairingFailure &) {
      q.stopTimers();
      q.failed = true;
      page->render();
    } catch (...) {
      // No network, a refused request: the next tick asks again.
    }
  });
}

int PairShowCodePage::redraws() const { return _parts->redraws; }

void PairShowCodePage::render() {
  Parts &p = *_parts;
  ++p.redraws;
  const PairingTexts &t = PairingTexts::of(this);
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  p.title->setText(t.title);
  account::dressBar(p.title, p.back);
  p.back->setToolTip(t.back);
  const bool ended = p.failed || p.expired;
  const bool codeShown = !ended && p.code.has_value();
  const bool qrShown = !ended && !codeShown;
  if (p.failed) {
    p.message->setText(l10n::SyncTexts::of(l10n::AppLocalizations::of(this)).pairingFailed);
  } else if (p.expired) {
    p.message->setText(t.expired);
  } else if (codeShown) {
    p.message->setText(t.checkCode);
  } else {
    p.message->setText(t.scanThis);
  }
  p.newCode->setText(t.newCode);
  p.newCode->setVisible(ended);
  p.panel->setVisible(qrShown);
  p.panel->setPayload(p.payload.value_or(QString()));
  p.panel->setBorder(l.accent);
  p.panel->setAccessibleName(t.qrName);
  p.waiting->setText(t.waiting);
  p.waiting->setVisible(qrShown);
  p.note->setVisible(qrShown && SecureScreenNote::kShown);
  p.codeLabel->setVisible(codeShown);
  if (p.code) p.codeLabel->setCode(*p.code);
  p.confirm->setText(t.confirmThere);
  p.confirm->setVisible(codeShown);
  theme::setInk(p.waiting, l.inkSoft);
  theme::setInk(p.confirm, l.inkSoft);
  theme::setInk(p.codeLabel, l.accent);
}

namespace pairing_pages {

const state::Provider<PairingEnd> pairingEndProvider([](state::Ref) {
  PairingEnd end;
  end.afterSignIn = [](QWidget *context) {
    state::Container *container = state::Container::of(context);
    return container ? account_page::afterSignIn(context, *container) : state::Future<void>::ready();
  };
  end.signInGuarded = [](QWidget *context, std::function<state::Future<void>()> action) {
    return other_account::signInGuarded(context, std::move(action));
  };
  return end;
});

QWidget *pairingScreen(ChannelMessenger *host) {
  return new SecureScreen(host, new PairShowCodePage(std::chrono::seconds(2)));
}

}  // namespace pairing_pages
}  // namespace brimgorn
