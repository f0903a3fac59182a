// A JSON object written with its keys in a given order (QJsonObject sorts them), for the texts
// whose key order is part of their format.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <initializer_list>

namespace brimgorn {

// One value as JSON text: a one-element array is the smallest document that holds any value.
inline QString jsonValueText(const QJsonValue &value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The keys of `order` that `object` holds, in that order; other keys are left out.
inline QString orderedJsonText(const QJsonObject &object, std::initializer_list<const char *> order) {
  QString text = QStringLiteral("{");
  for (const char *key : order) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) continue;
    if (text.size() > 1) text += u',';
    text += jsonValueText(QString::fromLatin1(key)) + u':' + jsonValueText(value);
  }
  return text + u'}';
}

}  // namespace brimgorn
