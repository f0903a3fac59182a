// Module split's conversions between the bridge's bill records and the splits domain, shared by
// the nine split functions and the group event builders. Nothing here is validated: a bill is
// checked against the limits only when the store saves it, so the sums of an editor's draft are
// computed whatever it holds. Pure functions, any thread.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/split_body.h"
#include "core/storage/split_store.h"

namespace gornbrim::api::split {

// The body of the bill (version 1); each item's `uncertain` and each debt's `state` dropped.
// Invalid "malformed id" for the first debt whose task id is no id.
std::expected<SplitBody, bridge::FfiError> split_body(const bridge::SplitDto &bill);

// One record per debt, in order; a debt's state is the entry of `states` at its position, open
// past the end (the sums pass none).
std::vector<bridge::SplitDebtDto> debts_to_dto(std::span<const Debt> debts, std::span<const store::DebtState> states);

// The saved bill as the interface sees it: every item certain, the deleted mark not carried.
bridge::SplitDto view_to_dto(const store::SplitView &view);

}  // namespace gornbrim::api::split
