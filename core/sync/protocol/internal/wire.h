// Server messages on the core's typed JSON (core/json/codec.h, which says how a type is read
// and written): each message type is described once, as a table of its keys and members in
// wire::Schema beside the messages, and that one table drives both the compact writer and the
// strict reader. Here too are the scalars of the messages: byte strings in strict base64 (Blob,
// key ids, fixed-size bytes, keys). A text member that is not valid UTF-8 makes the whole write
// fail; no nesting limit applies beyond what the messages' types allow.
//
// A message type joins by a specialisation of Schema (in api.cpp):
//   template <> struct Schema<Tokens> {
//     static constexpr std::tuple fields{field("access_token", &Tokens::access_token), ...};
//   };
// A struct written as a JSON array of fixed length gives `elements` instead of `fields`; a
// tagged object is a std::variant whose Schema gives `tag` and the variant `names`. Pure
// functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/id_json.h"
#include "core/json/codec.h"
#include "core/sync/keys/keys.h"
#include "core/sync/protocol/bytes.h"
#include "core/sync/protocol/wire_error.h"

namespace gornbrim::sync::wire {

template <class T>
struct Schema;

template <class M>
concept MessageSchema = requires {
  Schema<M>::fields;
}
|| requires { Schema<M>::elements; }
|| requires { Schema<M>::tag; };

using json::Codec;
using json::Field;
using json::field;

namespace detail {

DecodeError from_bad_bytes(const BadBytes &bad);
bool read_blob(void *target, json::Event &value, DecodeError &error);
bool read_key_id(void *target, json::Event &value, DecodeError &error);
void write_bytes(json::Writer &w, std::span<const std::uint8_t> bytes);

}  // namespace detail

// The compact JSON text of a message.
template <class T>
std::expected<std::string, EncodeError> encode(const T &value) {
  auto text = json::encode(value);
  if (!text) return std::unexpected(EncodeError::InvalidText);
  return std::move(*text);
}

// A message of type T read from one JSON text.
template <class T>
std::expected<T, DecodeError> decode(std::string_view text) {
  return json::decode<T>(text, json::unlimited_depth);
}

}  // namespace gornbrim::sync::wire

namespace gornbrim::json {

// The JSON library reads the messages' tables where they stand.
template <sync::wire::MessageSchema M>
struct Schema<M> : sync::wire::Schema<M> {};

template <>
struct Codec<sync::Blob> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a base64 string", .read = sync::wire::detail::read_blob};
  static bool write(Writer &w, const sync::Blob &blob) {
    sync::wire::detail::write_bytes(w, blob.bytes);
    return true;
  }
  static std::size_t estimate(const sync::Blob &blob) { return sync::base64::encoded_size(blob.size()) + 2; }
};

template <>
struct Codec<sync::KeyId> {
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar,
                                         .expected = "a base64 string of 16 bytes",
                                         .read = sync::wire::detail::read_key_id};
  static bool write(Writer &w, const sync::KeyId &id) {
    sync::wire::detail::write_bytes(w, id.bytes());
    return true;
  }
  static std::size_t estimate(const sync::KeyId &) { return 26; }
};

// Bytes of a fixed size (salts, public keys, signatures, wrapped keys).
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  static bool read(void *target, Event &value, DecodeError &error) {
    if (value.kind != Event::Kind::String) {
      error = detail::invalid_type(value, "a base64 string");
      return false;
    }
    if (auto done = sync::deserialize_exact(*value.text, *static_cast<std::array<std::uint8_t, N> *>(target)); !done) {
      error = sync::wire::detail::from_bad_bytes(done.error());
      return false;
    }
    return true;
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a base64 string", .read = read};
  static bool write(Writer &w, const std::array<std::uint8_t, N> &bytes) {
    sync::wire::detail::write_bytes(w, bytes);
    return true;
  }
  static std::size_t estimate(const std::array<std::uint8_t, N> &) { return sync::base64::encoded_size(N) + 2; }
};

// A 32-byte key (an auth key): read into a wiping key box, the decoded copy wiped.
template <class K>
requires std::derived_from<K, sync::SecretKey<K>>
struct Codec<K> {
  static bool read(void *target, Event &value, DecodeError &error) {
    if (value.kind != Event::Kind::String) {
      error = detail::invalid_type(value, "a base64 string");
      return false;
    }
    std::array<std::uint8_t, sync::key_size> bytes{};
    if (auto done = sync::deserialize_exact(*value.text, bytes); !done) {
      crypto::wipe(bytes.data(), bytes.size());
      error = sync::wire::detail::from_bad_bytes(done.error());
      return false;
    }
    *static_cast<K *>(target) = K::from_storage(bytes);
    return true;
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a base64 string", .read = read};
  static bool write(Writer &w, const K &key) {
    sync::wire::detail::write_bytes(w, key.bytes());
    return true;
  }
  static std::size_t estimate(const K &) { return sync::base64::encoded_size(sync::key_size) + 2; }
};

}  // namespace gornbrim::json
