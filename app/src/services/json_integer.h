// The interface layer's one reading of an integer in any JSON it reads itself, whether from the
// server or from its own stored data.
#pragma once

#include <QJsonValue>
#include <QtGlobal>

#include <optional>

namespace brimgorn {

// A JSON number that is a whole number within qint64 ("5", "5.0", "1.7e12") reads as that integer;
// a fraction, a number out of range, a text, a bool or anything else reads as none.
inline std::optional<qint64> jsonInteger(const QJsonValue &value) {
  if (!value.isDouble()) return std::nullopt;
  // toInteger falls back to its default unless the number is exactly an integer in range.
  const qint64 a = value.toInteger(0);
  if (a != value.toInteger(1)) return std::nullopt;
  return a;
}

}  // namespace brimgorn
