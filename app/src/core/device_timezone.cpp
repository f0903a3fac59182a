#include "app/src/core/device_timezone.h"

#include <QTimeZone>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/app_lifecycle.h"

namespace brimgorn::bootstrap {
namespace {

// Event-loop thread only.
struct Zones {
  std::optional<QString> lastKnown;  // the platform's last IANA name
  std::optional<QString> givenToCore;
  ZoneSource source;
  ZoneSetter setter;
};

Zones &zones() {
  static Zones state;
  return state;
}

std::optional<QString> platformZone() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

bool zoneCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'-' || c == u'+';
}

}  // namespace

bool isIanaZoneName(QStringView name) {
  if (name.isEmpty() || name.size() > 255 || !name.front().isLetter() || name.front().unicode() > 0x7f) return false;
  for (QStringView component : name.split(u'/')) {
    if (component.isEmpty() || component == u"." || component == u".." || component.front() == u'-') return false;
    for (QChar c : component) {
      if (!zoneCharacter(c)) return false;
    }
  }
  return true;
}

state::Future<QString> deviceTimezone() {
  Zones &state = zones();
  std::optional<QString> found;
  try {
    found = state.source ? state.source() : platformZone();
  } catch (...) {
    found.reset();
  }
  // An empty id, or a form Qt has beyond the database's names, is a failure too.
  if (found && !isIanaZoneName(*found)) found.reset();
  if (found) {
    state.lastKnown = *found;
    return state::Future<QString>::ready(*found);
  }
  return state::Future<QString>::ready(state.lastKnown.value_or(QStringLiteral("UTC")));
}

state::Future<void> syncDeviceTimezone() {
  return deviceTimezone().then([](const QString &zone) {
    Zones &state = zones();
    if (state.givenToCore == zone) return state::Future<void>::ready();
    state::Future<void> call = state::Future<void>::ready();
    try {
      call = state.setter ? state.setter(zone) : bridge::app::setTimezone(zone);
    } catch (...) {
      return state::Future<void>::ready();
    }
    return call.then([zone] { zones().givenToCore = zone; }).recover([](std::exception_ptr) {});
  });
}

void syncDeviceTimezoneOnResume(AppLifecycle &lifecycle) {
  QObject::connect(&lifecycle, &AppLifecycle::resumed, &lifecycle, [] { syncDeviceTimezone(); });
}

void setZoneGivenToCore(const QString &zone) { zones().givenToCore = zone; }

std::optional<QString> zoneGivenToCore() { return zones().givenToCore; }

void setZoneSource(ZoneSource source) { zones().source = std::move(source); }

void setZoneSetter(ZoneSetter setter) { zones().setter = std::move(setter); }

void forgetZones() {
  zones().lastKnown.reset();
  zones().givenToCore.reset();
}

}  // namespace brimgorn::bootstrap
