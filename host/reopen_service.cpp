/*
 * Decides by ownership of one bus name which launch keeps running: claim tries to take it, and
 * when that fails calls Reopen on the holder, where the slot emits reopenRequested.
 */
#include "host/reopen_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace brimgorn::host {
namespace {

const QString kService = QStringLiteral("com.brimgorn.app");
const QString kPath = QStringLiteral("/com/brimgorn/app");
constexpr int kCallTimeoutMs = 5000;

}  // namespace

std::expected<ReopenService::Claim, QString> ReopenService::claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Claim::NoBus;

  // Exported before the name is taken, so a launch that finds the name owned also finds the object
  // to call.
  if (!bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots)) {
    return std::unexpected(QStringLiteral("cannot export the reopen service on the session bus"));
  }
  if (bus.registerService(kService)) return Claim::Owner;
  bus.unregisterObject(kPath);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Reopen"));
  // Blocks for at most 5000 ms; an error reply, a timeout included, gives a failure instead of
  // Forwarded.
  QDBusMessage answer = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (answer.type() == QDBusMessage::ErrorMessage) {
    return std::unexpected(
        QStringLiteral("another Brimgorn is running but did not answer: %1").arg(answer.errorMessage()));
  }
  return Claim::Forwarded;
}

void ReopenService::Reopen() { emit reopenRequested(); }

}  // namespace brimgorn::host
