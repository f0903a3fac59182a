// The machinery of server messages: each message type is described once, as a table of its keys
// and members, and that one table drives both the compact writer and the strict reader.
//
// Writing: one JSON value, no whitespace, keys in table order, every key present (null for an
// optional member without a value); strings escape only the quotation mark, the backslash and
// control characters. A text member that is not valid UTF-8 makes the whole write fail.
//
// Reading, on nlohmann's SAX parser with no tree: integers exactly in their width (fractions,
// exponents, strings and values out of range refused); keys the type does not define skipped
// whatever their value, with a depth counter rather than recursion; a key given twice, a missing
// required key or a value of the wrong type fails the whole read; a tagged object may carry its
// tag anywhere among its keys and is read in one pass; only whitespace may follow the value.
// Nothing of a failed read is kept.
//
// A message type joins by a specialisation of Schema (in api.cpp):
//   template <> struct Schema<Tokens> {
//     static constexpr std::tuple fields{field("access_token", &Tokens::access_token), ...};
//   };
// A member of std::optional type is optional when read (absent and null are both none); every
// other member is required. A struct written as a JSON array of fixed length, one element per
// member in order, gives `elements` instead of `fields`:
//   template <> struct Schema<MailboxMessage> {
//     static constexpr std::tuple elements{&MailboxMessage::seq, &MailboxMessage::payload};
//   };
// An array with more or fewer elements fails the read. A tagged object is a std::variant of described structs whose
// Schema gives `tag` and the variant `names` in alternative order; the variants' keys must not overlap. Pure functions,
// any thread.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/ids.h"
#include "core/sync/keys/keys.h"
#include "core/sync/protocol/bytes.h"
#include "core/sync/protocol/wire_error.h"

namespace gornbrim::sync::wire {

template <class T>
struct Schema;

// One row of a message table.
template <class M, class T>
struct Field {
  using value_type = T;
  std::string_view key;
  T M::*member;
};
template <class M, class T>
constexpr Field<M, T> field(std::string_view key, T M::*member) {
  return {key, member};
}

namespace detail {

enum class Shape : std::uint8_t { Scalar, Object, Array, Nullable, Tagged, Tuple };

// One JSON scalar as the parser hands it over.
struct Scalar {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string *text = nullptr;  // String: the value, which a reader may move from; Float: as written
};

// The error for a value of the wrong kind: "invalid type: string \"1.0\", expected u64".
DecodeError invalid_type(const Scalar &found, std::string_view expected);
DecodeError invalid_type_container(bool object, std::string_view expected);
DecodeError invalid_value(std::string_view found, std::string_view expected);
DecodeError from_bad_bytes(const BadBytes &bad);

// The alternatives of a tagged object while it is read: one of each, filled side by side until
// the tag says which one is kept.
struct Alternatives {
  virtual ~Alternatives() = default;
  virtual void *get(std::size_t index) = 0;
};

struct TypeInfo;
struct FieldInfo {
  std::string_view key;
  void *(*locate)(void *object);
  const TypeInfo *type;
  bool required;
};

// How a type is read, as data the reader walks.
struct TypeInfo {
  Shape shape = Shape::Scalar;
  std::string_view expected{};  // for error texts: "u16", "a UUID string", "an object"
  // Scalar: takes one value or refuses it.
  bool (*read)(void *target, Scalar &value, DecodeError &error) = nullptr;
  // Object, and each variant of a tagged object; Tuple, its elements in order (no keys).
  const FieldInfo *fields = nullptr;
  std::size_t field_count = 0;
  // Array: the element, and a new element at the end. Nullable: the inner type, and the value
  // made present.
  const TypeInfo *element = nullptr;
  void *(*append)(void *target) = nullptr;
  // Tagged.
  std::string_view tag{};
  const std::string_view *variant_names = nullptr;
  const TypeInfo *const *variants = nullptr;
  std::size_t variant_count = 0;
  std::unique_ptr<Alternatives> (*alternatives)() = nullptr;
  void (*keep)(void *target, Alternatives &from, std::size_t index) = nullptr;
};

// Reads one JSON text into `target`, an object of the type `type` describes (default-made).
std::expected<void, DecodeError> read(std::string_view text, const TypeInfo &type, void *target);

// The writer's output, and the pieces every value is made of.
struct Writer {
  std::string out;
  void raw(std::string_view text) { out.append(text); }
  void key(std::string_view name);    // the key, quoted, and a colon
  bool text(std::string_view value);  // false when not valid UTF-8
  template <class I>
  void integer(I value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  }
  void bytes(std::span<const std::uint8_t> value) {
    out.push_back('"');
    base64::append(out, value);
    out.push_back('"');
  }
};

// Scalars written as text.
bool read_text(void *target, Scalar &value, DecodeError &error);
bool read_bool(void *target, Scalar &value, DecodeError &error);
bool read_record_id(void *target, Scalar &value, DecodeError &error);
bool read_blob(void *target, Scalar &value, DecodeError &error);
bool read_key_id(void *target, Scalar &value, DecodeError &error);
void write_record_id(Writer &w, const RecordId &id);

// An integer of type I, exactly: no fraction, no exponent, within I's range.
template <class I>
bool read_integer(void *target, Scalar &value, DecodeError &error, std::string_view expected) {
  constexpr auto max = std::numeric_limits<I>::max();
  constexpr auto min = std::numeric_limits<I>::min();
  if (value.kind == Scalar::Kind::Unsigned) {
    if (value.unsigned_integer <= static_cast<std::uint64_t>(max)) {
      *static_cast<I *>(target) = static_cast<I>(value.unsigned_integer);
      return true;
    }
    error = invalid_value(fmt::format("integer `{}`", value.unsigned_integer), expected);
    return false;
  }
  if (value.kind == Scalar::Kind::Integer) {
    if (value.integer >= static_cast<std::int64_t>(min) &&
        (value.integer < 0 || static_cast<std::uint64_t>(value.integer) <= static_cast<std::uint64_t>(max))) {
      *static_cast<I *>(target) = static_cast<I>(value.integer);
      return true;
    }
    error = invalid_value(fmt::format("integer `{}`", value.integer), expected);
    return false;
  }
  error = invalid_type(value, expected);
  return false;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
concept Described = requires {
  Schema<M>::fields;
};

template <class M>
concept Positional = requires {
  Schema<M>::elements;
};

}  // namespace detail

// How one type is written and read: `info` for the reader, `write`, and `estimate`, about the
// length of the text (never far below it). Specialised below for the scalars, containers and
// described messages; a scalar of one module's own (an enumeration) may add its own.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a string", .read = detail::read_text};
  static bool write(detail::Writer &w, const std::string &value) { return w.text(value); }
  static std::size_t estimate(const std::string &value) { return value.size() + 2; }
};

template <>
struct Codec<bool> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a boolean", .read = detail::read_bool};
  static bool write(detail::Writer &w, bool value) {
    w.raw(value ? "true" : "false");
    return true;
  }
  static std::size_t estimate(bool) { return 5; }
};

template <class I>
requires(std::is_same_v<I, std::uint8_t> || std::is_same_v<I, std::uint16_t> || std::is_same_v<I, std::uint32_t> ||
         std::is_same_v<I, std::uint64_t> || std::is_same_v<I, std::int64_t>) struct Codec<I> {
  static constexpr std::string_view name = std::is_same_v<I, std::uint8_t>    ? "u8"
                                           : std::is_same_v<I, std::uint16_t> ? "u16"
                                           : std::is_same_v<I, std::uint32_t> ? "u32"
                                           : std::is_same_v<I, std::uint64_t> ? "u64"
                                                                              : "i64";
  static bool read(void *target, detail::Scalar &value, DecodeError &error) {
    return detail::read_integer<I>(target, value, error, name);
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = name, .read = read};
  static bool write(detail::Writer &w, I value) {
    w.integer(value);
    return true;
  }
  static std::size_t estimate(I) { return 20; }
};

template <>
struct Codec<RecordId> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a UUID string", .read = detail::read_record_id};
  static bool write(detail::Writer &w, const RecordId &id) {
    detail::write_record_id(w, id);
    return true;
  }
  static std::size_t estimate(const RecordId &) { return 38; }
};

template <>
struct Codec<Blob> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a base64 string", .read = detail::read_blob};
  static bool write(detail::Writer &w, const Blob &blob) {
    w.bytes(blob.bytes);
    return true;
  }
  static std::size_t estimate(const Blob &blob) { return base64::encoded_size(blob.size()) + 2; }
};

template <>
struct Codec<KeyId> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a base64 string of 16 bytes", .read = detail::read_key_id};
  static bool write(detail::Writer &w, const KeyId &id) {
    w.bytes(id.bytes());
    return true;
  }
  static std::size_t estimate(const KeyId &) { return 26; }
};

// Bytes of a fixed size (salts, public keys, signatures, wrapped keys).
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  static bool read(void *target, detail::Scalar &value, DecodeError &error) {
    if (value.kind != detail::Scalar::Kind::String) {
      error = detail::invalid_type(value, "a base64 string");
      return false;
    }
    if (auto done = deserialize_exact(*value.text, *static_cast<std::array<std::uint8_t, N> *>(target)); !done) {
      error = detail::from_bad_bytes(done.error());
      return false;
    }
    return true;
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a base64 string", .read = read};
  static bool write(detail::Writer &w, const std::array<std::uint8_t, N> &bytes) {
    w.bytes(bytes);
    return true;
  }
  static std::size_t estimate(const std::array<std::uint8_t, N> &) { return base64::encoded_size(N) + 2; }
};

// A 32-byte key (an auth key): read into a wiping key box, the decoded copy wiped.
template <class K>
requires std::derived_from<K, SecretKey<K>>
struct Codec<K> {
  static bool read(void *target, detail::Scalar &value, DecodeError &error) {
    if (value.kind != detail::Scalar::Kind::String) {
      error = detail::invalid_type(value, "a base64 string");
      return false;
    }
    std::array<std::uint8_t, key_size> bytes{};
    if (auto done = deserialize_exact(*value.text, bytes); !done) {
      crypto::wipe(bytes.data(), bytes.size());
      error = detail::from_bad_bytes(done.error());
      return false;
    }
    *static_cast<K *>(target) = K::from_storage(bytes);
    return true;
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a base64 string", .read = read};
  static bool write(detail::Writer &w, const K &key) {
    w.bytes(key.bytes());
    return true;
  }
  static std::size_t estimate(const K &) { return base64::encoded_size(key_size) + 2; }
};

template <class T>
struct Codec<std::optional<T>> {
  static void *engage(void *target) { return &static_cast<std::optional<T> *>(target)->emplace(); }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Nullable,
                                         .expected = Codec<T>::info.expected,
                                         .element = &Codec<T>::info,
                                         .append = engage};
  static bool write(detail::Writer &w, const std::optional<T> &value) {
    if (!value) {
      w.raw("null");
      return true;
    }
    return Codec<T>::write(w, *value);
  }
  static std::size_t estimate(const std::optional<T> &value) { return value ? Codec<T>::estimate(*value) : 4; }
};

template <class T>
struct Codec<std::vector<T>> {
  static void *append(void *target) { return &static_cast<std::vector<T> *>(target)->emplace_back(); }
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Array, .expected = "a sequence", .element = &Codec<T>::info, .append = append};
  static bool write(detail::Writer &w, const std::vector<T> &values) {
    w.out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) w.out.push_back(',');
      if (!Codec<T>::write(w, values[i])) return false;
    }
    w.out.push_back(']');
    return true;
  }
  static std::size_t estimate(const std::vector<T> &values) {
    std::size_t total = 2;
    for (const T &value : values) total += Codec<T>::estimate(value) + 1;
    return total;
  }
};

template <detail::Described M>
struct Codec<M> {
  using Fields = std::remove_cvref_t<decltype(Schema<M>::fields)>;
  static constexpr std::size_t count = std::tuple_size_v<Fields>;

  template <std::size_t I>
  static void *locate(void *object) {
    return &(static_cast<M *>(object)->*(std::get<I>(Schema<M>::fields).member));
  }
  template <std::size_t I>
  using member_type = typename std::tuple_element_t<I, Fields>::value_type;

  template <std::size_t... I>
  static constexpr std::array<detail::FieldInfo, count> make_table(std::index_sequence<I...>) {
    return {detail::FieldInfo{std::get<I>(Schema<M>::fields).key, &locate<I>, &Codec<member_type<I>>::info,
                              !detail::is_optional<member_type<I>>::value}...};
  }
  static constexpr std::array<detail::FieldInfo, count> table = make_table(std::make_index_sequence<count>{});
  static_assert(count <= 64, "the reader marks the keys it has seen in 64 bits");

  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Object, .expected = "an object", .fields = table.data(), .field_count = count};

  // The members after an opening brace (so a tagged object can put its tag first).
  template <std::size_t... I>
  static bool write_members(detail::Writer &w, const M &value, bool first, std::index_sequence<I...>) {
    bool ok = true;
    [[maybe_unused]] auto one = [&](const auto &f) {
      if (!ok) return;
      if (!first) w.out.push_back(',');
      first = false;
      w.key(f.key);
      ok = Codec<typename std::remove_cvref_t<decltype(f)>::value_type>::write(w, value.*(f.member));
    };
    (one(std::get<I>(Schema<M>::fields)), ...);
    return ok;
  }
  static bool write_members(detail::Writer &w, const M &value, bool first) {
    return write_members(w, value, first, std::make_index_sequence<count>{});
  }
  static bool write(detail::Writer &w, const M &value) {
    w.out.push_back('{');
    if (!write_members(w, value, true)) return false;
    w.out.push_back('}');
    return true;
  }
  static std::size_t estimate(const M &value) {
    return std::apply(
        [&](const auto &...f) {
          return (std::size_t{2} + ... +
                  (f.key.size() + 4 +
                   Codec<typename std::remove_cvref_t<decltype(f)>::value_type>::estimate(value.*(f.member))));
        },
        Schema<M>::fields);
  }
};

template <detail::Positional M>
struct Codec<M> {
  using Elements = std::remove_cvref_t<decltype(Schema<M>::elements)>;
  static constexpr std::size_t count = std::tuple_size_v<Elements>;

  template <std::size_t I>
  static void *locate(void *object) {
    return &(static_cast<M *>(object)->*std::get<I>(Schema<M>::elements));
  }
  template <std::size_t I>
  using member_type = std::remove_cvref_t<decltype(std::declval<M &>().*std::get<I>(Schema<M>::elements))>;

  template <std::size_t... I>
  static constexpr std::array<detail::FieldInfo, count> make_table(std::index_sequence<I...>) {
    return {detail::FieldInfo{{}, &locate<I>, &Codec<member_type<I>>::info, true}...};
  }
  static constexpr std::array<detail::FieldInfo, count> table = make_table(std::make_index_sequence<count>{});

  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Tuple, .expected = "a sequence", .fields = table.data(), .field_count = count};

  template <std::size_t... I>
  static bool write_elements(detail::Writer &w, const M &value, std::index_sequence<I...>) {
    bool ok = true;
    [[maybe_unused]] auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if (!ok) return;
      if (J > 0) w.out.push_back(',');
      ok = Codec<member_type<J>>::write(w, value.*std::get<J>(Schema<M>::elements));
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    return ok;
  }
  static bool write(detail::Writer &w, const M &value) {
    w.out.push_back('[');
    if (!write_elements(w, value, std::make_index_sequence<count>{})) return false;
    w.out.push_back(']');
    return true;
  }
  template <std::size_t... I>
  static std::size_t estimate(const M &value, std::index_sequence<I...>) {
    return (std::size_t{2} + ... + (Codec<member_type<I>>::estimate(value.*std::get<I>(Schema<M>::elements)) + 1));
  }
  static std::size_t estimate(const M &value) { return estimate(value, std::make_index_sequence<count>{}); }
};

template <class... A>
struct Codec<std::variant<A...>> {
  using V = std::variant<A...>;
  static constexpr std::size_t count = sizeof...(A);

  struct Held final : detail::Alternatives {
    std::tuple<A...> values;
    void *get(std::size_t index) override { return get_at(index, std::make_index_sequence<count>{}); }
    template <std::size_t... I>
    void *get_at(std::size_t index, std::index_sequence<I...>) {
      void *found = nullptr;
      ((index == I ? (found = &std::get<I>(values), 0) : 0), ...);
      return found;
    }
  };
  static std::unique_ptr<detail::Alternatives> alternatives() { return std::make_unique<Held>(); }
  template <std::size_t... I>
  static void keep_at(V &target, Held &from, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? (target.template emplace<I>(std::move(std::get<I>(from.values))), 0) : 0), ...);
  }
  static void keep(void *target, detail::Alternatives &from, std::size_t index) {
    keep_at(*static_cast<V *>(target), static_cast<Held &>(from), index, std::make_index_sequence<count>{});
  }

  static constexpr std::array<const detail::TypeInfo *, count> variant_types{&Codec<A>::info...};
  static constexpr bool keys_apart() {
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = a + 1; b < count; ++b) {
        for (std::size_t i = 0; i < variant_types[a]->field_count; ++i) {
          for (std::size_t j = 0; j < variant_types[b]->field_count; ++j) {
            if (variant_types[a]->fields[i].key == variant_types[b]->fields[j].key) return false;
          }
        }
      }
      for (std::size_t i = 0; i < variant_types[a]->field_count; ++i) {
        if (variant_types[a]->fields[i].key == Schema<V>::tag) return false;
      }
    }
    return true;
  }
  static_assert(keys_apart(), "a key belongs to one variant only, and never is the tag");
  static_assert(count == Schema<V>::names.size());
  static_assert(count <= 4, "the reader follows at most four variants side by side");

  static constexpr detail::TypeInfo info{.shape = detail::Shape::Tagged,
                                         .expected = "an object",
                                         .tag = Schema<V>::tag,
                                         .variant_names = Schema<V>::names.data(),
                                         .variants = variant_types.data(),
                                         .variant_count = count,
                                         .alternatives = alternatives,
                                         .keep = keep};

  // The tag first, then the variant's keys in table order.
  static bool write(detail::Writer &w, const V &value) {
    return std::visit(
        [&]<class T>(const T &alternative) {
          w.out.push_back('{');
          w.key(Schema<V>::tag);
          w.text(Schema<V>::names[value.index()]);
          if (!Codec<T>::write_members(w, alternative, false)) return false;
          w.out.push_back('}');
          return true;
        },
        value);
  }
  static std::size_t estimate(const V &value) {
    return std::visit(
        [&]<class T>(const T &alternative) {
          return Schema<V>::tag.size() + Schema<V>::names[value.index()].size() + 6 + Codec<T>::estimate(alternative);
        },
        value);
  }
};

// The compact JSON text of a value.
template <class T>
std::expected<std::string, EncodeError> encode(const T &value) {
  detail::Writer w;
  // One block, sized ahead: a large push would otherwise grow through several.
  w.out.reserve(Codec<T>::estimate(value));
  if (!Codec<T>::write(w, value)) return std::unexpected(EncodeError::InvalidText);
  return std::move(w.out);
}

// A value of T read from one JSON text.
template <class T>
std::expected<T, DecodeError> decode(std::string_view text) {
  T value{};
  if (auto done = detail::read(text, Codec<T>::info, &value); !done) return std::unexpected(std::move(done.error()));
  return value;
}

}  // namespace gornbrim::sync::wire
