/*
 * Finds the device's zone name and passes it to the core when it differs from the one passed last.
 * read() takes only answers that isIanaZoneName accepts and keeps the latest as its fallback;
 * sync() builds on read() and compares with givenToCore. Both work on one shared State.
 */
#include "app/src/core/device_timezone.h"

#include <QTimeZone>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/app_lifecycle.h"

namespace brimgorn::bootstrap {

struct DeviceZone::State {
  Source source;
  Setter setter;
  std::optional<QString> lastKnown;  // the platform's last IANA name
  // Empty at first, so the first sync calls the core unless setGivenToCore came before it.
  std::optional<QString> givenToCore;
};

namespace {

std::optional<QString> platformZone() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

bool zoneCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'-' || c == u'+';
}

}  // namespace

bool isIanaZoneName(QStringView name) {
  // isLetter() accepts letters of every script, so the second test narrows the first character to
  // ASCII.
  if (name.isEmpty() || name.size() > 255 || !name.front().isLetter() || name.front().unicode() > 0x7f) return false;
  for (QStringView component : name.split(u'/')) {
    // split() keeps empty parts, so "Europe//Berlin" and "Europe/" are refused here.
    if (component.isEmpty() || component == u"." || component == u".." || component.front() == u'-') return false;
    for (QChar c : component) {
      if (!zoneCharacter(c)) return false;
    }
  }
  return true;
}

DeviceZone::DeviceZone(Source source, Setter setter)
    : _state(std::make_shared<State>(State{std::move(source), std::move(setter), {}, {}})) {}

state::Future<QString> DeviceZone::read() {
  State &state = *_state;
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

state::Future<void> DeviceZone::sync() {
  // Captures the state, not this, so the DeviceZone may be gone when the continuation runs.
  return read().then([state = _state](const QString &zone) {
    if (state->givenToCore == zone) return state::Future<void>::ready();
    state::Future<void> call = state::Future<void>::ready();
    try {
      call = state->setter ? state->setter(zone) : bridge::app::setTimezone(zone);
    } catch (...) {
      return state::Future<void>::ready();
    }
    // The zone is recorded only once the call has succeeded; after a failure the old record stays,
    // so the next sync sees a difference and calls again.
    return call.then([state, zone] { state->givenToCore = zone; }).recover([](std::exception_ptr) {});
  });
}

void DeviceZone::setGivenToCore(const QString &zone) { _state->givenToCore = zone; }

std::optional<QString> DeviceZone::givenToCore() const { return _state->givenToCore; }

const state::Provider<std::shared_ptr<DeviceZone>> deviceZoneProvider([](state::Ref) {
  return std::make_shared<DeviceZone>();
});

std::shared_ptr<DeviceZone> deviceZoneIn(state::Container *container) {
  return container ? container->read(deviceZoneProvider) : std::make_shared<DeviceZone>();
}

void syncDeviceTimezoneOnResume(AppLifecycle &lifecycle, std::shared_ptr<DeviceZone> zone) {
  QObject::connect(&lifecycle, &AppLifecycle::resumed, &lifecycle, [zone = std::move(zone)] { zone->sync(); });
}

}  // namespace brimgorn::bootstrap
