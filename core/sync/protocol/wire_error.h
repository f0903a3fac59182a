// Why a server message could not be read or written. Plain values, any thread.
#pragma once

#include <string_view>

#include "core/json/error.h"

namespace gornbrim::sync::wire {

// Why a body did not read (the core's JSON reading). Callers report every case alike
// ("malformed server response"); the detail names the key or value, for logs and tests.
using json::DecodeError;
using json::DecodeErrorKind;
using json::message;

// A request that cannot be written: a text member that is not valid UTF-8.
enum class EncodeError { InvalidText };
std::string_view message(EncodeError e);

}  // namespace gornbrim::sync::wire
