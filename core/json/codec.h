// Typed JSON: each type is described once, as a table of its keys and members, and that one
// table drives both the compact writer (writer.h) and the strict reader on the event stream of
// the parser (parse.h).
//
// Writing: keys in table order, every key present (null for an optional member without a
// value).
//
// Reading, with no tree: keys compared exactly, in any order; integers exactly in their width
// (fractions, exponents, strings and values out of range refused); keys the type does not
// define skipped whatever their value, with a depth counter rather than recursion; a key given
// twice, a missing required key or a value of the wrong type fails the whole read; null is a
// value only for an optional member; a tagged object may carry its tag anywhere among its keys
// and is read in one pass. Nothing of a failed read is kept.
//
// A type joins by a specialisation of Schema:
//   template <> struct Schema<Tokens> {
//     static constexpr std::tuple fields{field("access_token", &Tokens::access_token), ...};
//   };
// A member of std::optional type is optional (absent and null are both none); one given by
// `defaulted` keeps its default-made value when the key is missing; every other member is
// required. With `static constexpr bool also_array = true;` the type also reads from an array
// of its values in table order, where missing values at the end take their defaults and more
// values than keys fail. A struct written as a JSON array of fixed length, one element per
// member in order, gives `elements` instead of `fields`:
//   template <> struct Schema<MailboxMessage> {
//     static constexpr std::tuple elements{&MailboxMessage::seq, &MailboxMessage::payload};
//   };
// An array with more or fewer elements fails the read. A tagged object is a std::variant of
// described structs whose Schema gives `tag` and the variant `names` in alternative order; the
// variants' keys must not overlap. A member of type Value takes whatever value stands there,
// whole. Pure functions, any thread.
#pragma once

#include <fmt/format.h>

#include <array>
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

#include "core/json/error.h"
#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace gornbrim::json {

template <class T>
struct Schema;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// One row of a type's table.
template <class M, class T>
struct Field {
  using value_type = T;
  std::string_view key;
  T M::*member;
  bool required = true;
};
// Required unless the member is a std::optional.
template <class M, class T>
constexpr Field<M, T> field(std::string_view key, T M::*member) {
  return {key, member, !detail::is_optional<T>::value};
}
// Missing: the member keeps its default-made value.
template <class M, class T>
constexpr Field<M, T> defaulted(std::string_view key, T M::*member) {
  return {key, member, false};
}

namespace detail {

enum class Shape : std::uint8_t { Scalar, Object, Array, Nullable, Tagged, Tuple, Capture };

// The error for a value of the wrong kind: "invalid type: string, expected u64".
DecodeError invalid_type(const Event &found, std::string_view expected);
DecodeError invalid_type_container(bool object, std::string_view expected);
DecodeError invalid_value(std::string_view found, std::string_view expected);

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
  bool (*read)(void *target, Event &value, DecodeError &error) = nullptr;
  // Object, and each variant of a tagged object; Tuple, its elements in order (no keys).
  const FieldInfo *fields = nullptr;
  std::size_t field_count = 0;
  bool also_array = false;  // Object: an array of the members' values in order reads too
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

struct Frame;

// Reads one value of the type `type` describes into `target` (default-made) from the events
// handed to it; after a failure it takes no more.
class ValueReader : public Handler {
 public:
  ValueReader(const TypeInfo &type, void *target);
  ~ValueReader() override;
  ValueReader(ValueReader &&) noexcept;
  ValueReader &operator=(ValueReader &&) noexcept;

  std::expected<void, DecodeError> event(Event &event) override;
  bool done() const;

 private:
  bool take(Event &event);
  bool value(Event &event);
  bool key(std::string &k);
  bool tag_value(Event &event);
  bool close();
  void finish();
  bool fail(DecodeError e, int opened);

  std::vector<Frame> _frames;
  std::optional<DecodeError> _error;
};

std::expected<void, DecodeError> read(std::string_view text, std::size_t max_depth, const TypeInfo &type, void *target);
std::expected<void, DecodeError> read(const Value &value, const TypeInfo &type, void *target);

// Scalars written as text.
bool read_text(void *target, Event &value, DecodeError &error);
bool read_bool(void *target, Event &value, DecodeError &error);

// An integer of type I, exactly: no fraction, no exponent, within I's range.
template <class I>
bool read_integer(void *target, Event &value, DecodeError &error, std::string_view expected) {
  constexpr auto max = std::numeric_limits<I>::max();
  constexpr auto min = std::numeric_limits<I>::min();
  if (value.kind == Event::Kind::Unsigned) {
    if (value.unsigned_integer <= static_cast<std::uint64_t>(max)) {
      *static_cast<I *>(target) = static_cast<I>(value.unsigned_integer);
      return true;
    }
    error = invalid_value(fmt::format("integer `{}`", value.unsigned_integer), expected);
    return false;
  }
  if (value.kind == Event::Kind::Integer) {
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

template <class M>
concept Described = requires {
  Schema<M>::fields;
};

template <class M>
concept Positional = requires {
  Schema<M>::elements;
};

template <class M>
constexpr bool also_array() {
  if constexpr (requires { Schema<M>::also_array; }) {
    return Schema<M>::also_array;
  } else {
    return false;
  }
}

}  // namespace detail

// How one type is written and read: `info` for the reader, `write`, and `estimate`, about the
// length of the text (never far below it). Specialised below for the scalars, containers and
// described types; a module may add its own scalars (an enumeration, an id).
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a string", .read = detail::read_text};
  static bool write(Writer &w, const std::string &value) { return w.text(value); }
  static std::size_t estimate(const std::string &value) { return value.size() + 2; }
};

template <>
struct Codec<bool> {
  static constexpr detail::TypeInfo info{
      .shape = detail::Shape::Scalar, .expected = "a boolean", .read = detail::read_bool};
  static bool write(Writer &w, bool value) {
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
  static bool read(void *target, Event &value, DecodeError &error) {
    return detail::read_integer<I>(target, value, error, name);
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = name, .read = read};
  static bool write(Writer &w, I value) {
    w.integer(value);
    return true;
  }
  static std::size_t estimate(I) { return 20; }
};

// Whatever value stands there, held whole; written back as it was read.
template <>
struct Codec<Value> {
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Capture, .expected = "any value"};
  static bool write(Writer &w, const Value &value) { return json::write(w, value, KeyOrder::AsRead); }
  static std::size_t estimate(const Value &) { return 64; }
};

template <class T>
struct Codec<std::optional<T>> {
  static void *engage(void *target) { return &static_cast<std::optional<T> *>(target)->emplace(); }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Nullable,
                                         .expected = Codec<T>::info.expected,
                                         .element = &Codec<T>::info,
                                         .append = engage};
  static bool write(Writer &w, const std::optional<T> &value) {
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
  static bool write(Writer &w, const std::vector<T> &values) {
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
                              std::get<I>(Schema<M>::fields).required}...};
  }
  static constexpr std::array<detail::FieldInfo, count> table = make_table(std::make_index_sequence<count>{});
  static_assert(count <= 64, "the reader marks the keys it has seen in 64 bits");

  static constexpr detail::TypeInfo info{.shape = detail::Shape::Object,
                                         .expected = "an object",
                                         .fields = table.data(),
                                         .field_count = count,
                                         .also_array = detail::also_array<M>()};

  // The members after an opening brace (so a tagged object can put its tag first).
  template <std::size_t... I>
  static bool write_members(Writer &w, const M &value, bool first, std::index_sequence<I...>) {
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
  static bool write_members(Writer &w, const M &value, bool first) {
    return write_members(w, value, first, std::make_index_sequence<count>{});
  }
  static bool write(Writer &w, const M &value) {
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
  static bool write_elements(Writer &w, const M &value, std::index_sequence<I...>) {
    bool ok = true;
    [[maybe_unused]] auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if (!ok) return;
      if (J > 0) w.out.push_back(',');
      ok = Codec<member_type<J>>::write(w, value.*std::get<J>(Schema<M>::elements));
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    return ok;
  }
  static bool write(Writer &w, const M &value) {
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
  static bool write(Writer &w, const V &value) {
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

// The compact JSON text of a value; none when a text in it is not UTF-8 (a writer that must
// not fail builds a Writer with replace_invalid and calls Codec<T>::write itself).
template <class T>
std::optional<std::string> encode(const T &value) {
  Writer w;
  // One block, sized ahead: a large push would otherwise grow through several.
  w.out.reserve(Codec<T>::estimate(value));
  if (!Codec<T>::write(w, value)) return std::nullopt;
  return std::move(w.out);
}

// A value of T read from one JSON text.
template <class T>
std::expected<T, DecodeError> decode(std::string_view text, std::size_t max_depth) {
  T value{};
  if (auto done = detail::read(text, max_depth, Codec<T>::info, &value); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return value;
}

// A value of T read from a value held whole (its depth was counted when it was captured).
template <class T>
std::expected<T, DecodeError> decode(const Value &held) {
  T value{};
  if (auto done = detail::read(held, Codec<T>::info, &value); !done) return std::unexpected(std::move(done.error()));
  return value;
}

// A value of T read out of an event stream the caller is handling (a part of a larger
// document): hand it every event from the value's first until done(); a failure ends it.
template <class T>
class Reader : public Handler {
 public:
  Reader() : _value(std::make_unique<T>()), _reader(Codec<T>::info, _value.get()) {}
  std::expected<void, DecodeError> event(Event &event) override { return _reader.event(event); }
  bool done() const { return _reader.done(); }
  // The value once done().
  T take() { return std::move(*_value); }

 private:
  std::unique_ptr<T> _value;  // where the reader's frames point, so a Reader may move
  detail::ValueReader _reader;
};

}  // namespace gornbrim::json
