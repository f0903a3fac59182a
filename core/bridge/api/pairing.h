// The bridge's side of device pairing: one process-wide slot keeps the pairing in progress between
// calls (a device joining an account, or a signed-in device letting one in), the sync module's two
// roles do the cryptography, and the texts the interface layer posts or shows are written here.
// The core makes no network call: the interface layer polls the relay and posts the requests.
//
// Thread-safe. The slot's lock is taken before the pending sign-in slot's (a finished pairing
// hands its keys to the sign-in while it holds the pairing lock), never the other way round.
// Every side the slot lets go (replaced, taken and discarded, cleared, failed) wipes its keys.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/bridge/error.h"
#include "core/common/guarded.h"
#include "core/sync/account/pairing.h"

namespace gornbrim::api::pairing {

// A pairing in progress: this device joining (its side on the heap, so that moving it in and out
// of the slot for each message moves a pointer), or this device letting a new one in.
using Side = std::variant<std::unique_ptr<sync::NewDeviceSide>, sync::ExistingSide>;
using Slot = Guarded<std::optional<Side>>;

// The slot under its lock; internal "lock poisoned" once a holder left by an exception.
std::expected<Slot::Guard, bridge::FfiError> lock();

// The relay message that carries an encoded pairing payload: {"payload": base64 of the bytes},
// compact; internal "could not encode request" when it cannot be written.
std::expected<std::string, bridge::FfiError> json(std::span<const std::uint8_t> payload);

}  // namespace gornbrim::api::pairing
