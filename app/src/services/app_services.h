// Every service of the interface layer in one owner. The composition root (shell::start) builds
// one AppServices at start-up, before any screen, and puts it in the root container through
// appServicesProvider; screens and services read it there, and a test overrides the provider
// with services of its own (fakes or services on a test server). Nothing else makes services.
//
// The root builds the members in the order listed, none null (push works on the sync service,
// so it comes after it); a test may leave out what the code under test never reaches.
// Event-loop thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/src/core/device_timezone.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/language.h"
#include "app/src/services/app_lock.h"
#include "app/src/services/crash_reports.h"
#include "app/src/services/focus_panel_channel.h"
#include "app/src/services/focus_sound/focus_audio.h"
#include "app/src/services/groups_service.h"
#include "app/src/services/notifications.h"
#include "app/src/services/push.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

struct AppServices {
  // The interface side of the host's hub, which the channel owners below speak through and the
  // root container hands out (hostMessengerProvider); none in a test that gives none, where every
  // host call meets a missing handler.
  ChannelMessenger *host = nullptr;
  // The language the shell resolved, shared by the reminders, the lock and the root container's
  // currentLocaleProvider.
  std::shared_ptr<CurrentLocale> locale = std::make_shared<CurrentLocale>();
  // The device's zone, shared by the reminders and the root container's deviceZoneProvider.
  std::shared_ptr<bootstrap::DeviceZone> zone;
  std::unique_ptr<CrashReports> crashReports;
  std::unique_ptr<SyncService> sync;
  std::unique_ptr<PushService> push;
  std::unique_ptr<Reminders> reminders;
  std::unique_ptr<AppLock> lock;
  std::unique_ptr<FocusPanelChannel> focusPanel;
  // The stand-in of a feature not in this build: always there, nothing to build.
  GroupsService groups;
  // Given to the root container as focusAudioProvider.
  std::shared_ptr<FocusAudio> focusAudio;
};

// The build's default sync server address ("" for none), for the sync service of the root.
QString defaultSyncServer();

// The services of the container. Its own build fails: only the composition root or a test gives
// them.
extern const state::Provider<std::shared_ptr<AppServices>> appServicesProvider;

// One sync run of the signed-in account (the sync run of the container's services);
// pull to refresh reaches the sync through it.
using RunSync = std::function<state::Future<void>()>;
extern const state::Provider<RunSync> syncRunProvider;

}  // namespace brimgorn
