// The world's developer tools as the rest of the world watches them: the switch (off in every
// build: nothing turns it on), the pretend day (in memory only, set only after the core took it),
// the backend through which the tools reach the core, and the world's clocks, which answer the
// pretend day while one is set. Event-loop thread only.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "app/src/core/dates.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

// False, and nothing in the application sets it.
extern const state::Provider<bool> devToolsProvider;

class DevToolsBackend {
 public:
  virtual ~DevToolsBackend() = default;
  virtual state::Future<void> jumpToMistForest() = 0;
  // The id of the region whose gate it opened.
  virtual state::Future<QString> openNextGate() = 0;
  virtual state::Future<QList<bridge::PretendPresetDto>> presets() = 0;
  virtual state::Future<void> pretend(const std::optional<QString> &day, bool carryToday) = 0;
};

class CoreDevToolsBackend final : public DevToolsBackend {
 public:
  state::Future<void> jumpToMistForest() override;
  state::Future<QString> openNextGate() override;
  state::Future<QList<bridge::PretendPresetDto>> presets() override;
  state::Future<void> pretend(const std::optional<QString> &day, bool carryToday) override;
};
extern const state::Provider<std::shared_ptr<DevToolsBackend>> devToolsBackendProvider;

// The day the world pretends is today ("YYYY-MM-DD"); none at every start.
class PretendDayNotifier : public state::Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build(state::Ref) override { return std::nullopt; }
  // Asks the core first; only once it agreed does the day change. A refusal passes on and
  // leaves the day as it was.
  state::Future<void> set(const std::optional<QString> &day, bool carryToday);

 private:
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};
extern const state::NotifierProvider<PretendDayNotifier> pretendDayProvider;

// The pretend day at the hour, minute and second of now (local time, fractions dropped).
QDateTime pretendNow(const QString &day, const dates::Now &now = {});

// The current day as "YYYY-MM-DD", moving at local midnight.
class CurrentDayNotifier : public state::Notifier<QString> {
 public:
  QString build(state::Ref ref) override;
  // Reads the clock again (the midnight timer calls it; so may a wake from sleep).
  void refresh();

 private:
  void arm();
  dates::Now _now;  // the container's clock
  std::unique_ptr<QTimer> _midnight;
};
extern const state::NotifierProvider<CurrentDayNotifier> currentDayProvider;
// The world's clock: the local time now, or pretendNow of the pretend day while one is set.
extern const state::Provider<std::function<QDateTime()>> morningClockProvider;

}  // namespace brimgorn
