/*
 * Forwards calls to the api of the process's shared bridge and hands back its futures untouched.
 * On the way the wrappers move optional arguments, which callers give last, to the place the core
 * expects, and fill in the values that callers don't choose. watchChangesStarted goes round the
 * api and opens its stream through a CallHandler of its own.
 */
#include "app/src/bridge/operations.h"

namespace brimgorn::bridge::app {

// parentId moves from last to second place. The position is fixed to the end, which needs no
// anchor.
state::Future<TaskDto> createTask(const QString &listId, const QString &title, const std::optional<QString> &parentId) {
  return CoreBridge::shared().api().createTask(listId, parentId, title,
                                               PositionDto{.kind = PositionKind::end, .anchor = std::nullopt});
}

state::Future<QList<TaskDto>> getTasks(const QString &listId) {
  return CoreBridge::shared().api().getTasks(listId, false);
}

state::Future<void> moveTask(const QString &taskId, const PositionDto &position,
                             const std::optional<QString> &toListId) {
  // toListId goes in the middle; nullopt is passed on as it is, not replaced by a list id.
  return CoreBridge::shared().api().moveTask(taskId, toListId, position);
}

state::Future<void> completeReminded(const QString &taskId, const std::optional<QString> &occurrence,
                                     std::optional<std::int64_t> atMs) {
  return CoreBridge::shared().api().completeReminded(taskId, occurrence, atMs);
}

state::Future<ListDto> createList(const QString &name, const std::optional<QString> &kind) {
  return CoreBridge::shared().api().createList(name, kind);
}

state::Future<QList<ReminderDto>> upcomingRemindersWithHabits(std::int64_t nowMs,
                                                              const QList<HabitReminderTimeDto> &habitTimes) {
  // The limit sits between the two caller arguments, not at the end.
  return CoreBridge::shared().api().upcomingRemindersWithHabits(nowMs, reminder_limit, habitTimes);
}

CallHandler::StartedStream<ChangeDto> watchChangesStarted() {
  // The handler keeps nothing but the library, so one made here calls as the bridge's own does.
  CallHandler calls(CoreBridge::shared().library());
  // The result holds the stream together with the opening call's future, and both outlive the
  // local handler, which is gone on return.
  return calls.startStream<ChangeDto>(fn::watch_changes);
}

}  // namespace brimgorn::bridge::app

namespace brimgorn::bridge::account {

state::Future<QString> prepareLogin(const QString &email, const SecretText &passphrase, const QString &preloginJson) {
  return CoreBridge::shared().api().prepareLogin(email, passphrase, preloginJson, device_name, device_platform);
}

state::Future<QString> prepareRecover(const SecretText &recoveryKey, const QString &wrappedKeysJson,
                                      const SecretText &newPassphrase) {
  // Both secrets have the same type, so the compiler would not notice if they were swapped: the
  // recovery key comes first, the new passphrase third.
  return CoreBridge::shared().api().prepareRecover(recoveryKey, wrappedKeysJson, newPassphrase, device_name,
                                                   device_platform);
}

state::Future<PreparedRegisterDto> prepareRegister(const QString &email, const SecretText &passphrase,
                                                   const QString &otp) {
  return CoreBridge::shared().api().prepareRegister(email, passphrase, otp, device_name, device_platform);
}

}  // namespace brimgorn::bridge::account

namespace brimgorn::bridge::pairing {

state::Future<PairQrDto> pairNewDeviceStart() {
  return CoreBridge::shared().api().pairNewDeviceStart(device_name, device_platform);
}

}  // namespace brimgorn::bridge::pairing

namespace brimgorn::bridge::groups {

state::Future<QList<QByteArray>> groupKeyPackages() {
  return CoreBridge::shared().api().groupKeyPackages(key_package_count);
}

state::Future<ContactDto> saveContact(const QString &name, const QString &device, const QString &key,
                                      const std::optional<QString> &contactId) {
  // contactId moves from last to first. The other three are all QString, so only their order tells
  // name, device and key apart.
  return CoreBridge::shared().api().saveContact(contactId, name, device, key);
}

}  // namespace brimgorn::bridge::groups

namespace brimgorn::bridge::world {

state::Future<FocusGainDto> worldFocusFinishGain(const QString &taskId, const QString &date, std::uint32_t minutes) {
  // The empty braces are the list of simulated days; it goes out as a count of zero, four zero
  // bytes.
  return CoreBridge::shared().api().worldFocusFinishGain(taskId, date, minutes, {});
}

}  // namespace brimgorn::bridge::world

namespace brimgorn::bridge::split {

state::Future<void> setBankAccount(const std::optional<BankAccountDto> &account) {
  // An absent account is sent as the single byte 00; a present one as 01 followed by its fields.
  return CoreBridge::shared().api().setBankAccount(account);
}

}  // namespace brimgorn::bridge::split
