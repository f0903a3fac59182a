#include "core/bridge/api/passphrase_rule.h"

#include <string>

#include "core/sync/keys/passphrase_rule.h"

namespace gornbrim::passphrase_rule {

sync::Passphrase typed(bridge::SecretText text) {
  // Passphrase::create wipes this copy, spare capacity included; `text` wipes its own block.
  return sync::Passphrase::create(std::string(text.view()));
}

std::expected<sync::Passphrase, bridge::FfiError> checked(bridge::SecretText text) {
  if (!report(text.view()).acceptable()) {
    return std::unexpected(bridge::FfiError::of(bridge::ErrorCode::invalid, std::string(refused_message)));
  }
  return typed(std::move(text));
}

}  // namespace gornbrim::passphrase_rule
