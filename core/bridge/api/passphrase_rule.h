// Passphrases as the account functions take them from the bridge: one being chosen must pass the
// rule (core/sync/passphrase_rule.h) first; one that already exists is taken as typed. Either
// way the typed text is wiped when the call lets go of it. Pure functions, any thread.
#pragma once

#include <expected>

#include "core/bridge/error.h"
#include "core/bridge/wire.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::passphrase_rule {

// The text as a Passphrase when the rule accepts it; otherwise invalid "passphrase needs 7
// characters and a special character", the refused text wiped over its whole block.
std::expected<sync::Passphrase, bridge::FfiError> checked(bridge::SecretText text);

// An existing passphrase (sign-in, confirmation, revocation, re-keying): never measured.
sync::Passphrase typed(bridge::SecretText text);

}  // namespace gornbrim::passphrase_rule
