/*
 * Registers one handler that sorts calls into two replies, an empty success or not implemented,
 * and keeps no state between calls.
 */
#include "host/login_keychain.h"

#include <QVariantMap>

#include <algorithm>

namespace brimgorn::host::LoginKeychain {
namespace {

bool isMapOfTexts(const QVariant &value) {
  if (value.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap map = value.toMap();
  // The exact type counts, not convertibility: the number 7 could convert to the text "7" but is
  // refused. An empty map passes, so the caller has to look for its keys itself.
  return std::all_of(map.cbegin(), map.cend(), [](const QVariant &v) { return v.typeId() == QMetaType::QString; });
}

}  // namespace

void install(ChannelMessenger &host) {
  host.setMethodHandler(QString::fromLatin1(kChannel),
                        methodTable({{QStringLiteral("delete"), [](const QVariant &arguments, ChannelResult result) {
                                        // A list or an invalid value gives an empty map here, so
                                        // converting before the type check does no harm.
                                        const QVariantMap map = arguments.toMap();
                                        if (!isMapOfTexts(arguments) || !map.contains(QStringLiteral("account")) ||
                                            !map.contains(QStringLiteral("service"))) {
                                          result.notImplemented();
                                          return;
                                        }
                                        result.success();
                                      }}}));
}

}  // namespace brimgorn::host::LoginKeychain
