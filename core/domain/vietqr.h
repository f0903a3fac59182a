// The payment QR text a Vietnamese banking app scans to prefill a transfer: NAPAS's VietQR
// profile of EMVCo's merchant-presented code (tag, two-digit length, value; a CRC-16 trailer).
// Pure functions on any thread; only the note is changed on its way in, every other text goes
// into the code exactly as given.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/errors.h"

namespace gornbrim::vietqr {

// A BIN of six ASCII digits, else "bank_bin has an invalid format"; then an account number of
// 1 to 19 ASCII letters and digits, else "bank_account has an invalid format".
std::expected<void, ValidationError> validate_account(std::string_view bin, std::string_view account);

// The code's text for a transfer of `amount` đồng (1 … 10^12, else "amount is out of range",
// checked after the account). The note is folded to at most 25 characters of lower-case ASCII
// letters, digits and single spaces; one that folds to nothing leaves the note field out.
std::expected<std::string, ValidationError> payload(std::string_view bin, std::string_view account,
                                                    std::uint64_t amount, std::string_view note);

}  // namespace gornbrim::vietqr
