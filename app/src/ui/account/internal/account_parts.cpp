/*
 * Builds the small widgets and helpers the account screens are made of, with ask() as the largest
 * piece. ask() assembles a QuestionDialog from plainLabel, accountButton and paintFilled, opens it
 * and hands back a future that the dialog's end resolves. Colours and words are looked up from a
 * widget's place in the tree, so a widget has to be parented before it is dressed. StrengthMeter
 * follows theme and language changes by itself, while dressBar and paintFilled set the look once
 * and must be called again when it changes.
 */
#include "app/src/ui/account/internal/account_parts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/account.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/sync_failure.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::account {

namespace {

// A question that only its buttons answer; Escape too when allowed.
class QuestionDialog : public QDialog {
 public:
  QuestionDialog(QWidget *parent, bool escapeCloses) : QDialog(parent), _escapeCloses(escapeCloses) {}

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    // QDialog turns Escape into a reject, so the key is swallowed here before the base class sees
    // it.
    if (!_escapeCloses && event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent *event) override {
    // The window's own close button arrives here; ignoring the event leaves the dialog open, and a
    // button still ends it through done().
    if (!_escapeCloses) {
      event->ignore();
      return;
    }
    QDialog::closeEvent(event);
  }

 private:
  bool _escapeCloses;
};

constexpr int kDialogWidth = 440;

}  // namespace

// The container is found from the view's place, so call this once the view lies under one; before
// that it throws std::logic_error.
SyncService &syncOf(const QWidget *view) {
  state::Container *container = state::Container::of(view);
  if (!container) throw std::logic_error("an account screen outside any container");
  return *container->read(syncServiceProvider);
}

void notify(QWidget *view, const QString &text) { kit::NoticeHost::of(view)->show(text); }

QString failureText(const QWidget *view, std::exception_ptr failure) {
  return failureMessage(l10n::AppLocalizations::of(view), std::move(failure));
}

QLabel *plainLabel(const QString &key, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(key);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QLineEdit *accountField(const QString &key, bool secret, QWidget *parent) {
  auto *field = new QLineEdit(parent);
  field->setObjectName(key);
  field->setMinimumHeight(34);
  if (secret) {
    field->setEchoMode(QLineEdit::Password);
    field->setDragEnabled(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
  }
  return field;
}

void dressBar(QLabel *title, QAbstractButton *back) {
  const theme::Theme &look = theme::of(title);
  title->setFont(look.text.titleLarge.font(title->font()));
  const QColor ink = look.lantern.ink;
  back->setAccessibleName(l10n::AccountTexts::of(back).back);
  back->setIcon(theme::backIcon(ink));
}

// Drawn on a 22 by 22 grid. A quadratic curve reaches only halfway to its control point, so the
// lids peak at y 6.5 and 15.5, and the pupil, spanning 8 to 14, fits between them.
QIcon eyeIcon(const QColor &ink, bool crossed) {
  return theme::paintedIcon(22, [ink, crossed](QPainter &p) {
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath lids;
    lids.moveTo(2, 11);
    lids.quadTo(11, 2, 20, 11);
    lids.quadTo(11, 20, 2, 11);
    p.drawPath(lids);
    p.drawEllipse(QPointF(11, 11), 3, 3);
    if (crossed) p.drawLine(QPointF(4, 18), QPointF(18, 4));
  });
}

QPushButton *accountButton(const QString &key, QWidget *parent) {
  auto *button = new QPushButton(parent);
  button->setObjectName(key);
  // Inside a QDialog push buttons are auto-default, which would let Enter press one while the
  // focus is elsewhere.
  button->setAutoDefault(false);
  button->setMinimumHeight(38);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void paintFilled(QPushButton *button) {
  const theme::Lantern &l = theme::of(button).lantern;
  const QString faded =
      QStringLiteral("rgba(%1, %2, %3, 45%)").arg(l.accent.red()).arg(l.accent.green()).arg(l.accent.blue());
  // The radius of 19 is half of accountButton's minimum height of 38, which gives fully round ends
  // at that height.
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: 19px; "
                                       "padding: 0 20px; } QPushButton:disabled { background-color: %3; color: %2; }")
                            .arg(l.accent.name(), l.onAccent.name(), faded));
}

state::Future<std::optional<int>> ask(QWidget *context, const QString &key, const QString &title, const QString &text,
                                      std::vector<Choice> choices, bool escapeCloses) {
  auto *dialog = new QuestionDialog(context->window(), escapeCloses);
  dialog->setObjectName(key);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The window's theme and language, which a window does not take from its parent by itself.
  dialog->setAttribute(Qt::WA_WindowPropagation);
  dialog->setModal(true);
  dialog->setWindowTitle(title);
  dialog->setFixedWidth(kDialogWidth);
  auto *column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(14);
  QLabel *heading = plainLabel(key + QStringLiteral("-title"));
  heading->setText(title);
  QFont strong;
  strong.setPointSizeF(heading->font().pointSizeF() * 1.25);
  strong.setWeight(QFont::DemiBold);
  heading->setFont(strong);
  column->addWidget(heading);
  QLabel *body = plainLabel(key + QStringLiteral("-text"));
  body->setText(text);
  column->addWidget(body);

  std::vector<QPushButton *> buttons;
  int width = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    QPushButton *button = accountButton(choices[i].key, dialog);
    button->setText(choices[i].label);
    button->setFlat(!choices[i].filled);
    if (choices[i].filled) paintFilled(button);
    // Results are shifted by one because 0 is QDialog's Rejected: the second button ends with 2,
    // which becomes index 1 below.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(int(i) + 1); });
    // The style sheet's padding counts: measure the button as it will be drawn.
    button->ensurePolished();
    width += button->sizeHint().width() + 8;
    buttons.push_back(button);
  }
  // The side margins of 24 each leave 392. Each button counted 8 for spacing, one gap more than
  // the row really has: widths of 180 and 196 give exactly 392 and stay in a row, one pixel more
  // stacks them.
  const int room = kDialogWidth - 48;
  if (width <= room) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton *button : buttons) row->addWidget(button);
    column->addLayout(row);
  } else {
    // Stacked, the last (the answer the question leads to) on top.
    for (auto at = buttons.rbegin(); at != buttons.rend(); ++at) column->addWidget(*at);
  }

  state::Promise<std::optional<int>> answer;
  // The dialog belongs to the window, not to `context`, so it can outlive the widget that asked;
  // an answer given after that counts as none.
  QPointer<QWidget> guard(context);
  QObject::connect(dialog, &QDialog::finished, dialog, [answer, guard, dialog](int result) {
    answer.resolve(guard && result > 0 ? std::optional<int>(result - 1) : std::nullopt);
    dialog->hide();
    // Deletion waits for the event loop, so the name is cleared now to keep a lookup by key from
    // finding the finished dialog.
    dialog->setObjectName(QString());
    dialog->deleteLater();
  });
  // Covers a dialog destroyed without finishing, for instance along with its window, so the caller
  // is not left waiting. It also runs after a normal finish, when the answer has already been
  // resolved.
  QObject::connect(dialog, &QObject::destroyed, [answer] { answer.resolve(std::nullopt); });
  dialog->open();
  return answer.future();
}

StrengthMeter::StrengthMeter(const QString &key, QWidget *parent) : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  // The top margin of 10 keeps the label clear of the bar, which paintEvent draws from y 2 to 8.
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(4);
  setObjectName(key);
  // Must be set before followLook is given a callback that uses it.
  _label = plainLabel(key + QStringLiteral("-label"), this);
  column->addWidget(_label);
  state::followLook(this, [this] { retranslate(); });
}

void StrengthMeter::setStrength(passphrase::Strength strength) {
  _strength = strength;
  retranslate();
  // The bar is painted by hand, so it needs its own repaint; retranslate only touches the label.
  update();
}

QColor StrengthMeter::ink() const {
  const theme::Theme &t = theme::of(this);
  // Relies on the enumerators being declared from weakest to strongest.
  return _strength < passphrase::Strength::good ? t.colors.error : t.lantern.done;
}

void StrengthMeter::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _label->setText(l10n::AccountTexts::of(l).strength.arg(passphrase::strengthLabel(l, _strength)));
  theme::setInk(_label, ink(), {QPalette::WindowText}, theme::Ink::own);
}

void StrengthMeter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 2, width(), 6);
  QColor back = theme::of(this).lantern.line;
  back.setAlphaF(0.35F);
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(track, 3, 3);
  QRectF fill = track;
  // The enumerator's value counts from 0, so even the lowest shows a quarter: value 2 on a 200
  // wide track fills 200 * 3 / 4 = 150.
  fill.setWidth(track.width() * (static_cast<int>(_strength) + 1) / 4.0);
  p.setBrush(ink());
  p.drawRoundedRect(fill, 3, 3);
}

}  // namespace brimgorn::account
