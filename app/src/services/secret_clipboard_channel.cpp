#include "app/src/services/secret_clipboard_channel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <utility>

#include "app/src/state/coroutine.h"
#include "app/src/state/unhandled.h"

namespace brimgorn {

namespace {

// Empties the plain clipboard while it still holds `secret`: whatever the user copied since stays.
void clearPlainSecret(const QString &secret) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (clipboard->text(QClipboard::Clipboard) == secret) clipboard->setText(QString(), QClipboard::Clipboard);
}

}  // namespace

SecretClipboard::SecretClipboard(ChannelMessenger *host, Clock &clock, QString channel)
    : _channel(host, std::move(channel)), _clock(clock) {}

SecretClipboard::~SecretClipboard() {
  // Without the application there is no clipboard left to hold it.
  if (_plainlyCopied && QGuiApplication::instance()) clearPlainSecret(*_plainlyCopied);
}

state::Future<void> SecretClipboard::copy(QString secret) {
  _clearing.reset();
  const std::weak_ptr<int> life = _life;
  const HostChannel channel = _channel;  // outlives this object, should the page go meanwhile
  state::Future<QVariant> sent = channel.invoke(
      QStringLiteral("copySecret"),
      QVariantMap{{QStringLiteral("text"), secret}, {QStringLiteral("seconds"), qlonglong(kClearAfter.count())}});
  bool plain = false;
  try {
    co_await sent;
  } catch (const HostChannelMissing &) {
    plain = true;
  }
  if (life.expired()) {
    // The page went while the host copied: no timer is left to clear the secret, so clear it now.
    // A plain copy was never made.
    if (!plain) channel.tell(QStringLiteral("clearSecret"));
    co_return;
  }
  // A host copy forgets an earlier plain one, whose clearing would otherwise stand in for its own.
  _plainlyCopied.reset();
  if (plain) {
    QGuiApplication::clipboard()->setText(secret, QClipboard::Clipboard);
    _plainlyCopied = std::move(secret);
  }
  _clearing = _clock.after(kClearAfter, [this] {
    clear().onSettled([](const state::Future<void> &done) {
      if (done.hasError()) state::reportUnhandled({done.error(), "clipboard: the secret was not cleared", {}});
    });
  });
}

state::Future<void> SecretClipboard::clear() {
  if (!_clearing) co_return;
  _clearing.reset();
  if (std::optional<QString> plain = std::exchange(_plainlyCopied, std::nullopt)) {
    clearPlainSecret(*plain);
    co_return;
  }
  state::Future<QVariant> sent = _channel.invoke(QStringLiteral("clearSecret"));
  try {
    co_await sent;
  } catch (const HostChannelError &) {
    // The timer is gone already: no retry.
  }
}

}  // namespace brimgorn
