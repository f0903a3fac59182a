// Record documents come from the database file, the sync server and backups: any bytes.
// Both readers must agree, and whatever they accept must write back and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "core/domain/codec.h"

using namespace gornbrim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto any = codec::decode_any(bytes);
  auto strict = codec::decode_record(bytes);

  const auto *known = any ? std::get_if<codec::Known>(&*any) : nullptr;
  if (strict.has_value() != (known != nullptr)) std::abort();
  if (!any && any.error() != strict.error()) std::abort();
  if (!strict) return 0;
  if (known->record != *strict) std::abort();

  auto written = codec::encode_record(*strict);
  if (!written) std::abort();
  auto back = codec::decode_record(*written);
  if (!back || *back != *strict) std::abort();
  auto again = codec::encode_record(*back);
  if (!again || *again != *written) std::abort();
  return 0;
}
