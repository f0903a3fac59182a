// The device's time zone: read from the platform in one place (deviceTimezone) and passed on to
// the core when it changes (syncDeviceTimezone). Opening the store gives the core its first zone
// and records it (setZoneGivenToCore). Neither operation fails: a platform that gives no IANA
// name falls back to the last one it gave, else "UTC"; a failed core call is swallowed and tried
// again on the next sync. Event-loop thread only; both remembered names are process-wide.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

#include "app/src/state/future.h"

namespace brimgorn {
class AppLifecycle;
}

namespace brimgorn::bootstrap {

state::Future<QString> deviceTimezone();
state::Future<void> syncDeviceTimezone();
// The world screens sync when the app comes back to the foreground; so does this, on every
// "resumed", so that a zone changed while the app was away reaches the core whatever is shown.
void syncDeviceTimezoneOnResume(AppLifecycle &lifecycle);

void setZoneGivenToCore(const QString &zone);
std::optional<QString> zoneGivenToCore();

// An IANA zone name by its form ("Asia/Ho_Chi_Minh", "Etc/GMT+7", "UTC"): ASCII letters, digits,
// '.', '_', '-' and '+' in components joined by '/', starting with a letter. Refuses what Qt may
// report besides ("UTC+07:00", POSIX rules such as "EST5EDT,M3.2.0,M11.1.0", file paths).
bool isIanaZoneName(QStringView name);

// Seams for tests; an empty function restores the platform's (QTimeZone::systemTimeZoneId) or
// the core's (app::setTimezone). A source gives the platform's id as it is, or nothing (or
// throws) when the platform fails.
using ZoneSource = std::function<std::optional<QString>()>;
using ZoneSetter = std::function<state::Future<void>(const QString &zone)>;
void setZoneSource(ZoneSource source);
void setZoneSetter(ZoneSetter setter);
// Forgets both remembered names, as at process start.
void forgetZones();

}  // namespace brimgorn::bootstrap
