// What the account screens share: the sync service of a view's container, notices, the words
// for a failure, plain-text labels, the dialogs of their questions, and the strength meter.
// Every text that came from a user or a server is shown as plain text. Event-loop thread only.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>
#include <vector>

#include "app/src/core/passphrase.h"
#include "app/src/state/future.h"

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace brimgorn {
class SyncService;
}

namespace brimgorn::account {

// The sync service of the container `view` lies under (the root's services).
SyncService &syncOf(const QWidget *view);

// A notice on `view`'s window.
void notify(QWidget *view, const QString &text);
// The words for a failure of the sync service, in `view`'s language.
QString failureText(const QWidget *view, std::exception_ptr failure);

// A word-wrapped label that never reads its text as markup.
QLabel *plainLabel(const QString &key, QWidget *parent = nullptr);
// A one-line field; `secret` hides what is typed (no copy, no drag).
QLineEdit *accountField(const QString &key, bool secret, QWidget *parent = nullptr);

// A page bar's look: the title in the large title style, the back chevron in the ink.
void dressBar(QLabel *title, QAbstractButton *back);
// The eye at the end of a passphrase field; crossed while the passphrase is shown.
QIcon eyeIcon(const QColor &ink, bool crossed);
// A button of the account screens (key `key`), 38 high, never a default button.
QPushButton *accountButton(const QString &key, QWidget *parent = nullptr);
// The filled look (accent ground, faded while disabled), in the theme of where the button lies.
void paintFilled(QPushButton *button);

// One button of a question.
struct Choice {
  QString key;
  QString label;
  bool filled = false;
};
// Asks with a modal dialog over `context`'s window ("<key>", "<key>-title", "<key>-text"): the
// index of the button pressed, or none when it was closed otherwise or `context` went. Clicks
// outside never close it; `escapeCloses` false also keeps it open on Escape. Buttons stand in a
// row, or stack upward (the last on top) when the row would not fit.
state::Future<std::optional<int>> ask(QWidget *context, const QString &key, const QString &title, const QString &text,
                                      std::vector<Choice> choices, bool escapeCloses = true);

// The bar and label under a passphrase being chosen: a bar filled to (index + 1) / 4, in the
// error colour below good and the positive colour from good on. Keys "<key>" (the bar),
// "<key>-label".
class StrengthMeter : public QWidget {
  Q_OBJECT

 public:
  explicit StrengthMeter(const QString &key, QWidget *parent = nullptr);
  void setStrength(passphrase::Strength strength);
  passphrase::Strength strength() const { return _strength; }
  // The colour of the bar and its label now.
  QColor ink() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  passphrase::Strength _strength = passphrase::Strength::tooWeak;
  QLabel *_label;
};

}  // namespace brimgorn::account
