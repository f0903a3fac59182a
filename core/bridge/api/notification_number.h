// The number a reminder's notification carries: the same reminder always gets the same number,
// so the interface can match its schedule against a fresh answer. Two reminders may share one.
#pragma once

#include <cstdint>

#include "core/domain/ids.h"

namespace gornbrim::api {

// 32-bit FNV-1a over the 16 id bytes, then the instant's 8 bytes big-endian (two's complement),
// with the top bit cleared: never negative.
std::int32_t notification_number(const RecordId &id, std::int64_t at_ms);

}  // namespace gornbrim::api
