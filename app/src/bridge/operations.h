// The call wrappers that fix or reorder arguments; every other wrapper is generated
// (bridge_client/api.h). Like those, each throws BridgeStateError before the bridge is started
// and sends nothing then, passes its other arguments unchanged in the core's order, and neither
// retries nor caches. An optional left out is sent as absent.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

#include "app/src/bridge/core_bridge.h"

namespace brimgorn::bridge {

// How many reminders upcomingRemindersWithHabits asks for.
inline constexpr std::uint32_t reminder_limit = 60;
// How many key packages groupKeyPackages asks for.
inline constexpr std::uint32_t key_package_count = 10;

// How this device names itself to the core, and so to the server and the other devices. The
// platform list has no Linux case, and a new one would change what they read: macos is the one
// desktop value it can carry.
inline constexpr char device_name[] = "Linux";
inline constexpr PlatformDto device_platform = PlatformDto::macos;

// True for a section of one day, false for a month (the core sends the month flag).
inline bool isDaySection(const UpcomingSectionDto &section) { return !section.month; }

}  // namespace brimgorn::bridge

namespace brimgorn::bridge::app {

// A new task (a subtask when parentId is given) at the end of its list.
state::Future<TaskDto> createTask(const QString &listId, const QString &title,
                                  const std::optional<QString> &parentId = std::nullopt);
// The open top-level tasks of a list.
state::Future<QList<TaskDto>> getTasks(const QString &listId);
// Without toListId the task stays in its list.
state::Future<void> moveTask(const QString &taskId, const PositionDto &position,
                             const std::optional<QString> &toListId = std::nullopt);
state::Future<void> completeReminded(const QString &taskId, const std::optional<QString> &occurrence,
                                     std::optional<std::int64_t> atMs = std::nullopt);
state::Future<ListDto> createList(const QString &name, const std::optional<QString> &kind = std::nullopt);
// At most reminder_limit reminders.
state::Future<QList<ReminderDto>> upcomingRemindersWithHabits(std::int64_t nowMs,
                                                              const QList<HabitReminderTimeDto> &habitTimes);
// watchChanges, with the call that opened the stream: it settles once the core listens to the
// store, so that a reader that lost an earlier stream knows from when on nothing is missed.
CallHandler::StartedStream<ChangeDto> watchChangesStarted();

}  // namespace brimgorn::bridge::app

// The calls that carry a device identity send device_name and device_platform after the caller's
// arguments. Passphrases and recovery keys stay SecretText, wiped when the caller drops them.
namespace brimgorn::bridge::account {

state::Future<QString> prepareLogin(const QString &email, const SecretText &passphrase, const QString &preloginJson);
state::Future<QString> prepareRecover(const SecretText &recoveryKey, const QString &wrappedKeysJson,
                                      const SecretText &newPassphrase);
state::Future<PreparedRegisterDto> prepareRegister(const QString &email, const SecretText &passphrase,
                                                   const QString &otp);

}  // namespace brimgorn::bridge::account

namespace brimgorn::bridge::pairing {

state::Future<PairQrDto> pairNewDeviceStart();

}  // namespace brimgorn::bridge::pairing

namespace brimgorn::bridge::groups {

// key_package_count packages.
state::Future<QList<QByteArray>> groupKeyPackages();
// A new contact without contactId. A contact known only by name has empty device and key.
state::Future<ContactDto> saveContact(const QString &name, const QString &device, const QString &key,
                                      const std::optional<QString> &contactId = std::nullopt);

}  // namespace brimgorn::bridge::groups

namespace brimgorn::bridge::world {

// Sends no simulated days, so the focus preview never counts pretend ones.
state::Future<FocusGainDto> worldFocusFinishGain(const QString &taskId, const QString &date, std::uint32_t minutes);

}  // namespace brimgorn::bridge::world

namespace brimgorn::bridge::split {

// Without an account the saved one is cleared.
state::Future<void> setBankAccount(const std::optional<BankAccountDto> &account = std::nullopt);

}  // namespace brimgorn::bridge::split
