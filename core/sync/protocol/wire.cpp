/*
 * Moves binary values between JSON text and memory: base64 strings are read into blobs and key
 * ids, and bytes are written as quoted base64. The readers take an untyped target and return false
 * with the error filled in, and base64 failures pass through one mapping into decode errors.
 */
#include "core/sync/protocol/internal/wire.h"

namespace gornbrim::sync::wire {

std::string_view message(EncodeError e) {
  switch (e) {
    case EncodeError::InvalidText:
      return "could not encode request";
  }
  return "could not encode request";
}

namespace detail {

DecodeError from_bad_bytes(const BadBytes &bad) {
  return {bad.kind == BytesError::Length ? DecodeErrorKind::Length : DecodeErrorKind::Value, bad.detail};
}

bool read_blob(void *target, json::Event &value, DecodeError &error) {
  if (value.kind != json::Event::Kind::String) {
    error = json::detail::invalid_type(value, "a base64 string");
    return false;
  }
  auto size = base64::decoded_size(*value.text);
  if (!size) {
    error = from_bad_bytes(size.error());
    return false;
  }
  // The size check above fails before the blob is touched; a failure in decode_into leaves it
  // already resized.
  auto &bytes = static_cast<Blob *>(target)->bytes;
  bytes.resize(*size);
  if (auto done = base64::decode_into(*value.text, bytes); !done) {
    error = from_bad_bytes(done.error());
    return false;
  }
  return true;
}

bool read_key_id(void *target, json::Event &value, DecodeError &error) {
  if (value.kind != json::Event::Kind::String) {
    error = json::detail::invalid_type(value, "a base64 string of 16 bytes");
    return false;
  }
  auto id = deserialize_key_id(*value.text);
  if (!id) {
    error = from_bad_bytes(id.error());
    return false;
  }
  *static_cast<KeyId *>(target) = *id;
  return true;
}

// The base64 alphabet has no quote or backslash, so the text needs no JSON escaping.
void write_bytes(json::Writer &w, std::span<const std::uint8_t> bytes) {
  w.out.push_back('"');
  base64::append(w.out, bytes);
  w.out.push_back('"');
}

}  // namespace detail
}  // namespace gornbrim::sync::wire
