// A notifier of one device-local preference (QSettings, never synchronised). Its state is the
// fallback at once; the stored value is read on the next turn of the event loop and replaces
// it. set() changes the state first and then writes; a set() made before that read has landed
// wins over what was stored. A value that encodes to nothing (an invalid QVariant) removes the
// key. A failed write is not reported: the state keeps the new value.
// Event-loop thread only.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

#include "app/src/state/provider.h"

namespace brimgorn {

template <class T>
class StoredPreference : public state::Notifier<T> {
 public:
  StoredPreference(QString key, T fallback) : _key(std::move(key)), _fallback(std::move(fallback)) {}

  const QString &key() const { return _key; }
  const T &fallback() const { return _fallback; }

  T build(state::Ref) override {
    if (_known) return *_known;
    std::weak_ptr<int> life = _life;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, life] {
          if (life.expired() || _known) return;
          _known = decode(QSettings().value(_key));
          if (_known) this->setState(*_known);
        },
        Qt::QueuedConnection);
    return _fallback;
  }

  void set(T value) {
    _known = value;
    this->setState(value);
    const QVariant stored = encode(value);
    if (stored.isValid()) {
      QSettings().setValue(_key, stored);
    } else {
      QSettings().remove(_key);
    }
  }

 protected:
  // The value of what is stored under the key; nothing when it is missing or unreadable.
  virtual std::optional<T> decode(const QVariant &stored) const = 0;
  // An invalid QVariant for a value kept as no key at all.
  virtual QVariant encode(const T &value) const = 0;

 private:
  QString _key;
  T _fallback;
  std::optional<T> _known;  // stored or chosen since; a rebuild keeps it
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

}  // namespace brimgorn
