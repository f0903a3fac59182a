// The device's time zone: read from the platform in one place (DeviceZone::read) and passed on
// to the core when it changes (DeviceZone::sync). Opening the store gives the core its first zone
// and records it (setGivenToCore). Neither operation fails: a platform that gives no IANA name
// falls back to the last one it gave, else "UTC"; a failed core call is swallowed and tried again
// on the next sync. The root makes one DeviceZone and shares it through deviceZoneProvider (and
// with the reminders); a test makes its own. Event-loop thread only.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {
class AppLifecycle;
}

namespace brimgorn::bootstrap {

class DeviceZone {
 public:
  // A source gives the platform's id as it is, or nothing (or throws) when the platform fails; a
  // setter hands a zone to the core. Empty ones take the platform's (QTimeZone::systemTimeZoneId)
  // and the core's (app::setTimezone).
  using Source = std::function<std::optional<QString>()>;
  using Setter = std::function<state::Future<void>(const QString &zone)>;
  explicit DeviceZone(Source source = {}, Setter setter = {});

  state::Future<QString> read();
  state::Future<void> sync();
  void setGivenToCore(const QString &zone);
  std::optional<QString> givenToCore() const;

 private:
  struct State;
  std::shared_ptr<State> _state;  // shared with the core calls in flight
};

// The container's device zone: the platform's, made once per container.
extern const state::Provider<std::shared_ptr<DeviceZone>> deviceZoneProvider;
// The zone of `container`, or a DeviceZone of the platform's without one.
std::shared_ptr<DeviceZone> deviceZoneIn(state::Container *container);

// The world screens sync when the app comes back to the foreground; so does this, on every
// "resumed", so that a zone changed while the app was away reaches the core whatever is shown.
void syncDeviceTimezoneOnResume(AppLifecycle &lifecycle, std::shared_ptr<DeviceZone> zone);

// An IANA zone name by its form ("Asia/Ho_Chi_Minh", "Etc/GMT+7", "UTC"): ASCII letters, digits,
// '.', '_', '-' and '+' in components joined by '/', starting with a letter. Refuses what Qt may
// report besides ("UTC+07:00", POSIX rules such as "EST5EDT,M3.2.0,M11.1.0", file paths).
bool isIanaZoneName(QStringView name);

}  // namespace brimgorn::bootstrap
