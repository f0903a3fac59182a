// The small toolbox of the splits and groups screens, so that amounts and people look and read
// the same everywhere: an amount label, the input rule of every amount field, the amount dialog,
// each person's colour, display name and round marker, and the day picker of bills and debts.
// Event-loop thread only.
//
// Keys of the amount dialog: "amount-dialog", its "amount-field", "amount-note", "amount-cancel"
// and "amount-save".
#pragma once

#include <QColor>
#include <QDate>
#include <QLabel>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"
#include "app/src/ui/theme/lantern.h"
#include "bridge_client/dto.h"

namespace brimgorn::money {

// One line of an amount: semi-bold, in figures of one width so that amounts in a column line
// up; the theme's small title style and text colour unless given.
class MoneyText : public QLabel {
  Q_OBJECT

 public:
  explicit MoneyText(const QString &text, std::optional<theme::TextStyle> style = std::nullopt,
                     std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

 private:
  void restyle();

  std::optional<theme::TextStyle> _style;
  std::optional<QColor> _color;
};

// The input rule of an amount field: on every edit the field keeps its ASCII digits only, at most
// the first 13 (9,999,999,999,999), grouped in the locale, with the cursor at the end wherever
// the edit happened; no digit left empties it. It never refuses an edit, it rewrites it.
class MoneyInputFormatter : public QValidator {
  Q_OBJECT

 public:
  explicit MoneyInputFormatter(QString localeName, QObject *parent = nullptr);

  // What the field shows for `typed`.
  static QString format(const QString &localeName, const QString &typed);

  State validate(QString &input, int &pos) const override;

 private:
  QString _localeName;
};

// The modal amount dialog: `title`, one amount field (filled with `amount` as its field text,
// all of it selected so that typing replaces it), the note under it when given, "Cancel" and
// "Save". Saving (also Return) gives the field's amount, 0 for an empty field; cancelling, or the
// context going, gives none.
state::Future<std::optional<std::int64_t>> askAmount(QWidget *context, std::int64_t amount, const QString &title,
                                                     const std::optional<QString> &note = std::nullopt);

// A person's colour by their place in the bill's people, wrapping in both directions.
QColor personColor(int index);
// "Me" ("Tôi") for the person who is the user, else the stored name.
QString personName(const l10n::AppLocalizations &l, const bridge::SplitPersonDto &person);

// The round marker of one person: the first character as a reader sees it (one grapheme) of the
// trimmed name in upper case, "?" for a blank name, and " × N" after it for a count above 1 (a
// pill then). Filled with the person's colour; read out as the full name (and " × N").
class PersonDot : public QWidget {
  Q_OBJECT

 public:
  PersonDot(const QString &name, int colorIndex, int count = 1, int size = 28, QWidget *parent = nullptr);

  // What the marker shows for a name and count.
  static QString label(const QString &name, int count);
  // What it is read out as.
  static QString announced(const QString &name, int count);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QFont labelFont() const;

  QString _label;
  QColor _fill;
  int _count;
  int _size;
};

// The date picker of bills and debts, opened at `initial`, offering 1 January five years before
// this year (the container's clock) to 1 January twenty years after. None when dismissed.
state::Future<std::optional<QDate>> pickDay(QWidget *context, const QDate &initial);

}  // namespace brimgorn::money
