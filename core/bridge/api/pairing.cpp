#include "core/bridge/api/pairing.h"

#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/account.h"
#include "core/bridge/api/passphrase_rule.h"
#include "core/bridge/api/store_handle.h"
#include "core/sync/protocol/api.h"

namespace gornbrim::api::pairing {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// The one slot of the process, empty until a pairing starts. Never destroyed: pool workers may
// still look it up at exit.
Slot &SIDE() {
  static auto *slot = new Slot(std::nullopt);
  return *slot;
}

FfiError no_pairing() { return FfiError::of(ErrorCode::invalid, "no pairing in progress"); }

// Puts `side` into the slot. What the slot held goes after the lock is let go; its keys are wiped
// then, or at once with `side` when the lock fails.
std::expected<void, FfiError> store_side(Side side) {
  std::optional<Side> replaced;
  auto slot = lock();
  if (!slot) return std::unexpected(slot.error());
  replaced = std::exchange(**slot, std::move(side));
  return {};
}

}  // namespace

std::expected<Slot::Guard, FfiError> lock() {
  auto guard = SIDE().lock();
  if (!guard) return std::unexpected(FfiError::of(ErrorCode::internal, "lock poisoned"));
  return std::move(*guard);
}

std::expected<std::string, FfiError> json(std::span<const std::uint8_t> payload) {
  return account::json(sync::api::PairMessage{.payload = sync::Blob(payload)});
}

std::expected<bridge::PairQrDto, FfiError> pair_new_device_start(std::string device_name,
                                                                 bridge::PlatformDto platform) {
  auto side = sync::NewDeviceSide::start(device_name, account::platform_of(platform));
  if (!side) return std::unexpected(account::sync_err(side.error()));
  auto qr = account::json(side->pair_qr());
  if (!qr) return std::unexpected(qr.error());
  bridge::PairQrDto result{.qr = std::move(*qr), .session = side->pair_qr().session};
  auto stored = store_side(std::make_unique<sync::NewDeviceSide>(std::move(*side)));
  if (!stored) return std::unexpected(stored.error());
  return result;
}

std::expected<bridge::PairProgressDto, FfiError> pair_new_device_receive(std::string poll_json, std::int64_t now_ms) {
  auto page = account::parse<sync::api::MailboxPage>(poll_json);
  if (!page) return std::unexpected(page.error());
  bridge::PairProgressDto progress{.next_after = 0, .code = std::nullopt, .login_request = std::nullopt};
  // A poll that brought nothing says nothing about the pairing, not even whether there is one.
  if (page->empty()) return progress;

  auto slot = lock();
  if (!slot) return std::unexpected(slot.error());
  for (const sync::api::MailboxMessage &message : *page) {
    // Out of the slot for the message; it goes back only when the side continues. Whatever is
    // not put back is dropped here, under the lock, with its keys.
    std::optional<Side> taken = std::exchange(**slot, std::nullopt);
    auto *joining = taken ? std::get_if<std::unique_ptr<sync::NewDeviceSide>>(&*taken) : nullptr;
    if (!joining) return std::unexpected(no_pairing());
    std::unique_ptr<sync::NewDeviceSide> side = std::move(*joining);
    auto step = sync::NewDeviceSide::receive(std::move(*side), message.payload.span(), now_ms);
    if (!step) return std::unexpected(account::sync_err(step.error()));
    progress.next_after = message.seq;

    if (auto *waiting = std::get_if<sync::PairStep::Waiting>(&step->step)) {
      *side = std::move(waiting->side);
      **slot = std::move(side);
      progress.code = std::move(waiting->code);
      continue;
    }

    // The key message: the account's keys wait for the server's answer to the device login, and
    // nothing after this message is read.
    sync::PairingDone &done = std::get<sync::PairStep::Done>(step->step);
    const sync::api::DeviceLoginRequest login{
        .public_key = done.public_key, .timestamp_ms = done.timestamp_ms, .signature = done.signature};
    auto pending = account::set_pending(sync::account::PendingAccount{.email = std::move(done.email),
                                                                      .master_key = std::move(done.master_key),
                                                                      .device_key = std::move(done.device)});
    if (!pending) return std::unexpected(pending.error());
    auto request = account::json(login);
    if (!request) return std::unexpected(request.error());
    progress.login_request = std::move(*request);
    break;
  }
  return progress;
}

std::expected<void, FfiError> pair_cancel() {
  std::optional<Side> cleared;
  auto slot = lock();
  if (!slot) return std::unexpected(slot.error());
  cleared = std::exchange(**slot, std::nullopt);
  return {};
}

std::expected<bridge::PairScanDto, FfiError> pair_scan(std::string qr_text) {
  // Whatever went wrong, the user scanned something that is no pairing code of this system.
  auto scanned = sync::ExistingSide::scan(qr_text);
  if (!scanned) return std::unexpected(FfiError::of(ErrorCode::invalid, "not a pairing code"));
  auto hello = json(scanned->hello);
  if (!hello) return std::unexpected(hello.error());
  const sync::api::PairQr &qr = scanned->side.pair_qr();
  bridge::PairScanDto result{
      .session = qr.session, .hello = std::move(*hello), .code = scanned->side.session().code(), .name = qr.name};
  auto stored = store_side(std::move(scanned->side));
  if (!stored) return std::unexpected(stored.error());
  return result;
}

std::expected<bridge::PairApprovalDto, FfiError> pair_approve(bridge::SecretText passphrase,
                                                              std::string prelogin_json) {
  auto prelogin = account::parse<sync::api::PreloginResponse>(prelogin_json);
  if (!prelogin) return std::unexpected(prelogin.error());
  auto slot = lock();
  if (!slot) return std::unexpected(slot.error());
  const auto *side = **slot ? std::get_if<sync::ExistingSide>(&***slot) : nullptr;
  if (!side) return std::unexpected(no_pairing());
  auto store = api::store();
  if (!store) return std::unexpected(store.error());
  // An existing passphrase is taken as typed: the passphrase rule is for new ones.
  auto approval = side->approve(**store, passphrase_rule::typed(std::move(passphrase)), *prelogin);
  if (!approval) return std::unexpected(account::sync_err(approval.error()));
  auto request = account::json(approval->request);
  if (!request) return std::unexpected(request.error());
  auto key_message = json(approval->key_message);
  if (!key_message) return std::unexpected(key_message.error());
  return bridge::PairApprovalDto{.approve_request = std::move(*request), .key_message = std::move(*key_message)};
}

}  // namespace gornbrim::api::pairing
