/*
 * Builds the screen for a store that did not open and runs its two attempts. Trying again goes
 * straight to run, erasing first through a sheet that must be answered with yes. While an attempt
 * runs, _busy blocks a second one and keeps both buttons disabled. A result that still failed goes
 * to setResult, which stores it and chooses the buttons before retranslate writes the texts; a
 * change of language enters at retranslate alone and works from the stored result.
 */
#include "app/src/ui/shell/open_failure_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/texts/shell.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::shell {
namespace {

using bootstrap::OpenFailure;
using bootstrap::OpenResult;

using l10n::ShellTexts;

// Only fonts are taken from this, so one copy built from the light lantern serves both themes.
const theme::TextTheme &textTheme() {
  static const theme::TextTheme text = theme::lantern::lanternText(theme::Lantern::light());
  return text;
}

// Makes a label without text; retranslate fills it in, and does so again on each change of
// language or result.
QLabel *paragraph(const QString &key, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A closed padlock in the lantern's glow.
class LockIcon : public QWidget {
 public:
  explicit LockIcon(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("open-failure-lock"));
    setFixedSize(56, 56);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // The glow and the window colour are read on each paint, so a repaint after a theme change gives
  // the right colours.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = theme::LanternContext::lantern(this).glow;
    QPen shackle(colour, 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(17, 27);
    arc.lineTo(17, 18);
    // Starts at the left of the circle (180 degrees) and sweeps clockwise by 180, so over the top
    // to the right side. The circle spans x 17 to 39 with its middle at y 18, which is where the
    // two straight legs meet it.
    arc.arcTo(QRectF(17, 7, 22, 22), 180, -180);
    arc.lineTo(39, 27);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Drawn after the shackle: the legs end at y 27 and the body begins at y 25, so it covers
    // their round ends.
    p.drawRoundedRect(QRectF(10, 25, 36, 26), 5, 5);
    // The keyhole is painted in the window colour, so it looks cut through the body.
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(QPointF(28, 36), 3.5, 3.5);
    p.drawRect(QRectF(26.5, 37, 3, 7));
  }
};

// The content of the sheet that asks before anything is erased.
QWidget *confirmation(QWidget *screen) {
  // Made without a parent, for the caller to hand to the sheet. Its texts are set once, in the
  // screen's language at this moment.
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("erase-confirm"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 8, 24, 8);
  column->setSpacing(12);
  const ShellTexts &t = ShellTexts::of(screen);
  auto *title = new QLabel(t.confirmEraseTitle, content);
  title->setObjectName(QStringLiteral("erase-confirm-title"));
  title->setWordWrap(true);
  title->setFont(textTheme().titleMedium.font(title->font()));
  auto *body = new QLabel(t.confirmEraseText, content);
  body->setObjectName(QStringLiteral("erase-confirm-text"));
  body->setWordWrap(true);
  body->setForegroundRole(QPalette::PlaceholderText);
  auto *cancel = new QPushButton(t.cancel, content);
  cancel->setObjectName(QStringLiteral("erase-confirm-cancel"));
  cancel->setFlat(true);
  auto *erase = new QPushButton(t.erase, content);
  erase->setObjectName(QStringLiteral("erase-confirm-erase"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(erase);
  column->addWidget(title);
  column->addWidget(body);
  column->addSpacing(4);
  column->addLayout(buttons);
  return content;
}

}  // namespace

OpenFailureScreen::OpenFailureScreen(OpenResult result, Attempt retry, Attempt erase, QWidget *parent)
    : QWidget(parent),
      _result(result),
      _retry(retry ? std::move(retry) : Attempt([] { return bootstrap::openDatabase(); })),
      _erase(erase ? std::move(erase) : Attempt([] { return bootstrap::eraseAndReopen(); })) {
  setObjectName(QStringLiteral("open-failure"));
  auto *column = new QWidget(this);
  column->setMaximumWidth(520);
  auto *layout = new QVBoxLayout(column);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(16);
  _title = paragraph(QStringLiteral("open-failure-title"), column);
  _title->setFont(textTheme().titleLarge.font(_title->font()));
  _text = paragraph(QStringLiteral("open-failure-text"), column);
  _text->setForegroundRole(QPalette::PlaceholderText);
  _eraseButton = new QPushButton(column);
  _eraseButton->setObjectName(QStringLiteral("open-failure-erase"));
  _retryButton = new QPushButton(column);
  _retryButton->setObjectName(QStringLiteral("open-failure-retry"));
  layout->addWidget(new LockIcon(column), 0, Qt::AlignHCenter);
  layout->addSpacing(4);
  layout->addWidget(_title);
  layout->addWidget(_text);
  layout->addSpacing(8);
  layout->addWidget(_eraseButton, 0, Qt::AlignHCenter);
  layout->addWidget(_retryButton, 0, Qt::AlignHCenter);

  // As wide as the window allows up to its maximum, so that the texts wrap at that width.
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *row = new QHBoxLayout;
  row->addStretch(0);
  // The column alone has a stretch factor, so it takes the width until its maximum of 520; beyond
  // that the two side stretches share the rest and centre it. A window 800 wide leaves about 140
  // on each side.
  row->addWidget(column, 1);
  row->addStretch(0);
  auto *outer = new QVBoxLayout(this);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);

  connect(_eraseButton, &QPushButton::clicked, this, &OpenFailureScreen::confirmErase);
  connect(_retryButton, &QPushButton::clicked, this, [this] { run(_retry); });
  // Has to come after the labels and buttons are made, because it writes to all of them.
  setResult(result);
  state::followLook(this, [this] { retranslate(); });
}

namespace {

// Erasing is offered only where there is data to erase and a keyring that answers: with none
// running, or one that stays locked, nothing could be erased, and trying again is the way on.
bool offersErase(const OpenResult &result) {
  using bootstrap::KeyringTrouble;
  // A bad key item with data present still passes, since that keyring did answer; without data the
  // first condition already says no.
  return result.dataExists && result.keyring != KeyringTrouble::missing && result.keyring != KeyringTrouble::refused;
}

}  // namespace

void OpenFailureScreen::setResult(OpenResult result) {
  _result = result;
  const bool erase = offersErase(result);
  _eraseButton->setVisible(erase);
  // With erasing offered, Try again steps back to a flat button; alone, it is the main one.
  _retryButton->setFlat(erase);
  retranslate();
}

void OpenFailureScreen::retranslate() {
  using bootstrap::KeyringTrouble;
  const ShellTexts &t = ShellTexts::of(this);
  const bool hasData = _result.dataExists;
  // Checked before the keyring, so an unreadable store gets this text whatever the keyring field
  // says. That field still counts for whether erasing is offered.
  if (_result.failure == OpenFailure::unreadable) {
    _title->setText(t.unreadableTitle);
    _text->setText(t.unreadableText);
  } else {
    switch (_result.keyring) {
      case KeyringTrouble::missing:
        _title->setText(t.keyringMissingTitle);
        _text->setText(t.noKeyringText);
        break;
      case KeyringTrouble::refused:
        _title->setText(t.keyringRefusedTitle);
        _text->setText(t.keyringRefusedText);
        break;
      case KeyringTrouble::badItem:
        _title->setText(t.keyringBadItemTitle);
        _text->setText(hasData ? t.keyringBadItemText : t.keyringBadItemNoDataText);
        break;
      case KeyringTrouble::none:
        _title->setText(hasData ? t.otherTitle : t.setUpTitle);
        _text->setText(hasData ? t.otherText : t.setUpText);
        break;
    }
  }
  _eraseButton->setText(t.eraseAndStartOver);
  _retryButton->setText(t.tryAgain);
  // One line whenever what the user reads changes, as the home page says which page it shows.
  const QString shown = QStringLiteral("%1\" with %2")
                            .arg(_title->text(), offersErase(_result) ? QStringLiteral("Erase and Try again")
                                                                      : QStringLiteral("Try again only"));
  // Keeps repeated calls with nothing new out of the log. Only the title and the buttons are
  // compared: a missing keyring with and without data reads the same and gives one line, while a
  // change of language gives another.
  if (shown != _shown) {
    _shown = shown;
    qInfo("brimgorn: the open-failure screen shows \"%s", qUtf8Printable(shown));
  }
}

void OpenFailureScreen::confirmErase() {
  // The sheet must not open over a running attempt, since its answer would then be dropped by run.
  if (_busy) return;
  QWidget *content = confirmation(this);
  auto *cancel = content->findChild<QPushButton *>(QStringLiteral("erase-confirm-cancel"));
  auto *erase = content->findChild<QPushButton *>(QStringLiteral("erase-confirm-erase"));
  kit::BottomSheet *sheet = kit::BottomSheet::open(this, content);
  connect(cancel, &QPushButton::clicked, sheet, &kit::BottomSheet::dismiss);
  connect(erase, &QPushButton::clicked, sheet, [sheet] { sheet->finish(true); });
  connect(sheet, &kit::BottomSheet::answered, this, [this](const QVariant &answer) {
    // Only a true answer erases. An empty QVariant turns into false, so a sheet closed without a
    // value leaves the data alone.
    if (answer.toBool()) run(_erase);
  });
  // Nothing is lost by a stray Enter.
  cancel->setFocus(Qt::OtherFocusReason);
}

void OpenFailureScreen::run(const Attempt &attempt) {
  if (_busy) return;
  // Comes before the start. Set afterwards, it could overwrite the reset made by an attempt that
  // had already settled, and the buttons would stay disabled.
  setBusy(true);
  // The screen may be deleted while the attempt runs; the pointer then becomes null and the
  // callback does nothing.
  QPointer<OpenFailureScreen> self(this);
  auto start = [&attempt] {
    // An attempt that throws before it returns a future is turned into a failed one, so both kinds
    // of failure end in the same branch below.
    try {
      return attempt();
    } catch (...) {
      return state::Future<OpenResult>::failed(std::current_exception());
    }
  };
  start().onSettled([self](const state::Future<OpenResult> &done) {
    if (!self) return;
    // Reset before anything is reported, so a receiver of settled finds the screen ready for
    // another attempt.
    self->setBusy(false);
    if (done.hasError()) {
      try {
        std::rethrow_exception(done.error());
      } catch (const std::exception &e) {
        qWarning("brimgorn: the attempt failed and changed nothing shown: %s", e.what());
      } catch (...) {
        qWarning("brimgorn: the attempt failed and changed nothing shown");
      }
      return;
    }
    const OpenResult result = done.get();
    // An opened result is passed on but not stored, so result() keeps the last failure and the
    // texts stay as they were.
    if (!result.opened()) self->setResult(result);
    emit self->settled(result);
  });
}

// Touches only whether the buttons can be pressed; whether the erase button shows at all is up to
// setResult.
void OpenFailureScreen::setBusy(bool busy) {
  _busy = busy;
  _eraseButton->setEnabled(!busy);
  _retryButton->setEnabled(!busy);
}

}  // namespace brimgorn::shell
