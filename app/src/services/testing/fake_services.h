// Every service on fakes, for tests that build screens or the whole root: the sync service's
// requests reach no network (each fails as a network error and is counted) unless the test gives
// it a client, reminders go to a scheduler in memory in the device zone the test names, the lock
// asks a test authenticator, the rest are the real ones on their host channels (no hub unless the
// test gives one: each call then meets a missing handler).
#pragma once

#include <QTimeZone>

#include <memory>
#include <optional>

#include "app/src/services/app_services.h"
#include "app/src/services/http.h"
#include "app/src/services/testing/fake_notification_scheduler.h"
#include "app/src/services/testing/test_authenticator.h"

namespace brimgorn::testing {

// An HTTP client with no network: every request fails as a network error.
class NoNetwork final : public HttpClient {
 public:
  explicit NoNetwork(int &requests) : _requests(requests) {}
  state::Future<HttpResponse> send(HttpRequest) override {
    ++_requests;
    return state::Future<HttpResponse>::failed(
        std::make_exception_ptr(NetworkError(NetworkError::Kind::connection, "no network in this test")));
  }

 private:
  int &_requests;
};

struct FakeServices {
  int requests = 0;                              // the sync service's, all refused
  FakeNotificationScheduler *notices = nullptr;  // made on the reminders' first use
  TestAuthenticator *authenticator = nullptr;    // the lock's
  std::optional<QString> zoneName;               // the device zone; none: the platform's
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>();

  // `http`: the sync service's client (one on a test server); none: no network. `host`: the
  // host's hub, which must outlive the services.
  explicit FakeServices(Clock &clock = Clock::system(), std::unique_ptr<HttpClient> http = nullptr,
                        ChannelMessenger *host = nullptr) {
    services->host = host;
    services->zone = std::make_shared<bootstrap::DeviceZone>([this] {
      return zoneName ? zoneName : std::optional<QString>(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    });
    services->crashReports = std::make_unique<CrashReports>(clock);
    SyncService::Setup sync;
    sync.clock = &clock;
    sync.http = http ? std::move(http) : std::make_unique<NoNetwork>(requests);
    services->sync = std::make_unique<SyncService>(std::move(sync));
    PushService::Setup push;
    push.host = host;
    push.service = services->sync.get();
    services->push = std::make_unique<PushService>(std::move(push));
    services->reminders = std::make_unique<Reminders>(
        [this](Clock &) {
          auto made = std::make_unique<FakeNotificationScheduler>();
          notices = made.get();
          return made;
        },
        clock, services->zone);
    auto owner = std::make_unique<TestAuthenticator>();
    owner->supportedAnswer = false;  // as on Linux: the lock never locks
    authenticator = owner.get();
    services->lock = std::make_unique<AppLock>(std::move(owner), host);
    services->focusPanel = std::make_unique<FocusPanelChannel>(host);
  }
  FakeServices(const FakeServices &) = delete;
  FakeServices &operator=(const FakeServices &) = delete;

  state::Override override() const { return appServicesProvider.overrideWithValue(services); }
  // Their hub as the container's hostMessengerProvider.
  state::Override hostOverride() const { return hostMessengerProvider.overrideWithValue(services->host); }
  state::Override zoneOverride() const { return bootstrap::deviceZoneProvider.overrideWithValue(services->zone); }
};

}  // namespace brimgorn::testing
