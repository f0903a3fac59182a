// The contact exchange's texts as module groups reads them: the card in a scanned or pasted text,
// the answer of the reading device, and (in the .cpp) connect_answered and connect_is_code, which
// need no engine and no store. Kept apart from the engine's functions so that its fuzz target
// builds without the whole API. Pure functions, any thread.
#pragma once

#include <expected>
#include <string_view>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/groups/card.h"

namespace gornbrim::api::groups {

// The first card in `text`, or invalid "not a connection code".
std::expected<connect::Card, bridge::FfiError> card_in(std::string_view text);

// What the device that read `shown` answers with its own card `answer`: the shown card's device,
// key and name, the code over shown then answer, the shown card's session and the answer card's
// text. Invalid "this is your own code" when both cards name one device; internal "could not
// write the card" when the answer cannot be written.
std::expected<bridge::ConnectPeerDto, bridge::FfiError> answer_peer(const connect::Card &shown,
                                                                    const connect::Card &answer);

// Internal "could not write the card".
bridge::FfiError card_unwritten();

}  // namespace gornbrim::api::groups
