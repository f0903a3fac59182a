#include "core/sync/protocol/internal/wire.h"

#include <nlohmann/json.hpp>

#include <array>

#include "core/common/utf8.h"

namespace gornbrim::sync::wire {

std::string_view message(EncodeError e) {
  switch (e) {
    case EncodeError::InvalidText:
      return "could not encode request";
  }
  return "could not encode request";
}

namespace detail {

DecodeError invalid_type(const Scalar &found, std::string_view expected) {
  std::string what;
  switch (found.kind) {
    case Scalar::Kind::Null:
      what = "null";
      break;
    case Scalar::Kind::Bool:
      what = fmt::format("boolean `{}`", found.boolean);
      break;
    case Scalar::Kind::Integer:
      what = fmt::format("integer `{}`", found.integer);
      break;
    case Scalar::Kind::Unsigned:
      what = fmt::format("integer `{}`", found.unsigned_integer);
      break;
    case Scalar::Kind::Float:
      what = fmt::format("floating point `{}`", *found.text);
      break;
    case Scalar::Kind::String:
      what = "string";
      break;
  }
  return {DecodeErrorKind::Type, fmt::format("invalid type: {}, expected {}", what, expected)};
}

DecodeError invalid_type_container(bool object, std::string_view expected) {
  return {DecodeErrorKind::Type, fmt::format("invalid type: {}, expected {}", object ? "map" : "sequence", expected)};
}

DecodeError invalid_value(std::string_view found, std::string_view expected) {
  return {DecodeErrorKind::Value, fmt::format("invalid value: {}, expected {}", found, expected)};
}

DecodeError from_bad_bytes(const BadBytes &bad) {
  return {bad.kind == BytesError::Length ? DecodeErrorKind::Length : DecodeErrorKind::Value, bad.detail};
}

void Writer::key(std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.append("\":");
}

bool Writer::text(std::string_view value) {
  if (!utf8::is_valid(value)) return false;
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
    }
  }
  out.append(value.substr(plain));
  out.push_back('"');
  return true;
}

bool read_text(void *target, Scalar &value, DecodeError &error) {
  if (value.kind != Scalar::Kind::String) {
    error = invalid_type(value, "a string");
    return false;
  }
  *static_cast<std::string *>(target) = std::move(*value.text);
  return true;
}

bool read_bool(void *target, Scalar &value, DecodeError &error) {
  if (value.kind != Scalar::Kind::Bool) {
    error = invalid_type(value, "a boolean");
    return false;
  }
  *static_cast<bool *>(target) = value.boolean;
  return true;
}

bool read_record_id(void *target, Scalar &value, DecodeError &error) {
  if (value.kind != Scalar::Kind::String) {
    error = invalid_type(value, "a UUID string");
    return false;
  }
  auto id = RecordId::from_str(*value.text);
  if (!id) {
    error =
        invalid_value(fmt::format("string \"{}\"", *value.text), fmt::format("a UUID string ({})", id.error().detail));
    return false;
  }
  *static_cast<RecordId *>(target) = *id;
  return true;
}

bool read_blob(void *target, Scalar &value, DecodeError &error) {
  if (value.kind != Scalar::Kind::String) {
    error = invalid_type(value, "a base64 string");
    return false;
  }
  auto size = base64::decoded_size(*value.text);
  if (!size) {
    error = from_bad_bytes(size.error());
    return false;
  }
  auto &bytes = static_cast<Blob *>(target)->bytes;
  bytes.resize(*size);
  if (auto done = base64::decode_into(*value.text, bytes); !done) {
    error = from_bad_bytes(done.error());
    return false;
  }
  return true;
}

bool read_key_id(void *target, Scalar &value, DecodeError &error) {
  if (value.kind != Scalar::Kind::String) {
    error = invalid_type(value, "a base64 string of 16 bytes");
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

void write_record_id(Writer &w, const RecordId &id) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto &bytes = id.bytes();
  w.out.push_back('"');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) w.out.push_back('-');
    w.out.push_back(hex[bytes[i] >> 4]);
    w.out.push_back(hex[bytes[i] & 0x0F]);
  }
  w.out.push_back('"');
}

namespace {

constexpr std::size_t max_variants = 4;

DecodeError missing(std::string_view key) { return {DecodeErrorKind::Missing, fmt::format("missing field `{}`", key)}; }
DecodeError duplicate(std::string_view key) {
  return {DecodeErrorKind::Duplicate, fmt::format("duplicate field `{}`", key)};
}

// An array read as a tuple with `found` elements (at least), not the type's count.
DecodeError tuple_length(const TypeInfo &type, std::size_t found) {
  return {DecodeErrorKind::Length,
          fmt::format("invalid length {}, expected an array of {} elements", found, type.field_count)};
}

std::optional<std::size_t> find_field(const TypeInfo &type, std::string_view key) {
  for (std::size_t i = 0; i < type.field_count; ++i) {
    if (type.fields[i].key == key) return i;
  }
  return std::nullopt;
}

// The first required key of `type` not in `seen`.
std::optional<std::string_view> first_missing(const TypeInfo &type, std::uint64_t seen) {
  for (std::size_t i = 0; i < type.field_count; ++i) {
    if (type.fields[i].required && (seen & (std::uint64_t{1} << i)) == 0) return type.fields[i].key;
  }
  return std::nullopt;
}

// A tagged object being read. Until its tag has been read, each key is read into the one variant
// that defines it, speculatively: a failure there only rules that variant out (the key would be
// skipped under any other), and the tag decides at the end.
struct TaggedState {
  std::unique_ptr<Alternatives> alternatives;
  std::array<std::uint64_t, max_variants> seen{};
  std::array<std::optional<DecodeError>, max_variants> ruled_out;
  std::optional<std::size_t> chosen;
  bool tag_seen = false;
  bool speculating = false;  // the value being read belongs to a variant not chosen yet
  std::size_t reading = 0;   // that variant
};

enum class State : std::uint8_t {
  Value,   // waits for its value's first event
  Object,  // inside an object: a key or its end
  Array,   // inside an array: an element or its end
  Skip,    // passes one value over; `depth` counts the containers it has open
  Tag,     // the tag value of the tagged object below it
};

struct Frame {
  const TypeInfo *type = nullptr;
  void *target = nullptr;
  State state = State::Value;
  std::uint32_t depth = 0;
  std::uint64_t seen = 0;  // Object: the keys read, one bit each; Tuple: the elements read
  std::unique_ptr<TaggedState> tagged{};
};

enum class Event : std::uint8_t { Scalar, OpenObject, OpenArray };

// nlohmann's SAX interface. Each call returns false to stop the parse at the first fatal error.
class Reader {
 public:
  Reader(const TypeInfo &type, void *target) {
    _frames.reserve(8);
    _frames.push_back(Frame{.type = &type, .target = target});
  }

  std::optional<DecodeError> &error() { return _error; }
  bool complete() const { return _frames.empty(); }

  bool null() {
    Scalar v{.kind = Scalar::Kind::Null};
    return value(Event::Scalar, v);
  }
  bool boolean(bool b) {
    Scalar v{.kind = Scalar::Kind::Bool, .boolean = b};
    return value(Event::Scalar, v);
  }
  bool number_integer(std::int64_t i) {
    Scalar v{.kind = Scalar::Kind::Integer, .integer = i};
    return value(Event::Scalar, v);
  }
  bool number_unsigned(std::uint64_t u) {
    Scalar v{.kind = Scalar::Kind::Unsigned, .unsigned_integer = u};
    return value(Event::Scalar, v);
  }
  bool number_float(double, const std::string &text) {
    std::string copy = text;
    Scalar v{.kind = Scalar::Kind::Float, .text = &copy};
    return value(Event::Scalar, v);
  }
  bool string(std::string &s) {
    Scalar v{.kind = Scalar::Kind::String, .text = &s};
    return value(Event::Scalar, v);
  }
  bool binary(nlohmann::json::binary_t &) {
    _error = DecodeError{DecodeErrorKind::Syntax, "binary value in JSON text"};
    return false;
  }
  bool start_object(std::size_t) {
    Scalar none;
    return value(Event::OpenObject, none);
  }
  bool start_array(std::size_t) {
    Scalar none;
    return value(Event::OpenArray, none);
  }
  bool key(std::string &k);
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) {
    _error = DecodeError{DecodeErrorKind::Syntax, e.what()};
    return false;
  }

 private:
  bool value(Event event, Scalar &v);
  bool tag_value(Event event, Scalar &v);
  bool close();
  void finish();
  bool fail(DecodeError e, int opened);

  std::vector<Frame> _frames;
  std::optional<DecodeError> _error;
};

bool Reader::value(Event event, Scalar &v) {
  for (;;) {
    Frame &f = _frames.back();
    switch (f.state) {
      case State::Array: {
        if (f.type->shape == Shape::Tuple) {
          if (f.seen == f.type->field_count)
            return fail(tuple_length(*f.type, f.seen + 1), event == Event::Scalar ? 0 : 1);
          const FieldInfo &element = f.type->fields[f.seen++];
          _frames.push_back(Frame{.type = element.type, .target = element.locate(f.target)});
          continue;
        }
        Frame element{.type = f.type->element, .target = f.type->append(f.target)};
        _frames.push_back(std::move(element));
        continue;
      }
      case State::Skip:
        if (event != Event::Scalar) {
          ++f.depth;
        } else if (f.depth == 0) {
          finish();
        }
        return true;
      case State::Tag:
        return tag_value(event, v);
      case State::Object:  // the parser always gives a key first
        _error = DecodeError{DecodeErrorKind::Syntax, "value without a key"};
        return false;
      case State::Value:
        break;
    }
    const TypeInfo &type = *f.type;
    switch (type.shape) {
      case Shape::Nullable:
        if (event == Event::Scalar && v.kind == Scalar::Kind::Null) {
          finish();
          return true;
        }
        f.target = type.append(f.target);
        f.type = type.element;
        continue;
      case Shape::Scalar: {
        if (event != Event::Scalar) return fail(invalid_type_container(event == Event::OpenObject, type.expected), 1);
        DecodeError e;
        if (!type.read(f.target, v, e)) return fail(std::move(e), 0);
        finish();
        return true;
      }
      case Shape::Object:
      case Shape::Tagged:
        if (event != Event::OpenObject) {
          if (event == Event::Scalar) return fail(invalid_type(v, type.expected), 0);
          return fail(invalid_type_container(false, type.expected), 1);
        }
        f.state = State::Object;
        if (type.shape == Shape::Tagged) {
          f.tagged = std::make_unique<TaggedState>();
          f.tagged->alternatives = type.alternatives();
        }
        return true;
      case Shape::Array:
      case Shape::Tuple:
        if (event != Event::OpenArray) {
          if (event == Event::Scalar) return fail(invalid_type(v, type.expected), 0);
          return fail(invalid_type_container(true, type.expected), 1);
        }
        f.state = State::Array;
        return true;
    }
    return true;
  }
}

bool Reader::key(std::string &k) {
  Frame &f = _frames.back();
  if (f.state == State::Skip) return true;
  if (f.state != State::Object) {
    _error = DecodeError{DecodeErrorKind::Syntax, "key outside an object"};
    return false;
  }
  const TypeInfo &type = *f.type;
  if (!f.tagged) {
    auto index = find_field(type, k);
    if (!index) {
      _frames.push_back(Frame{.state = State::Skip});
      return true;
    }
    const std::uint64_t bit = std::uint64_t{1} << *index;
    if (f.seen & bit) return fail(duplicate(k), 0);
    f.seen |= bit;
    const FieldInfo &field = type.fields[*index];
    _frames.push_back(Frame{.type = field.type, .target = field.locate(f.target)});
    return true;
  }

  TaggedState &t = *f.tagged;
  if (k == type.tag) {
    if (t.tag_seen) return fail(duplicate(k), 0);
    t.tag_seen = true;
    _frames.push_back(Frame{.type = &type, .state = State::Tag});
    return true;
  }
  std::size_t variant = 0;
  std::optional<std::size_t> index;
  for (; variant < type.variant_count && !index; ++variant) index = find_field(*type.variants[variant], k);
  --variant;
  if (!index || (t.chosen && *t.chosen != variant) || t.ruled_out[variant]) {
    _frames.push_back(Frame{.state = State::Skip});
    return true;
  }
  const std::uint64_t bit = std::uint64_t{1} << *index;
  if (t.seen[variant] & bit) {
    if (t.chosen) return fail(duplicate(k), 0);
    t.ruled_out[variant] = duplicate(k);
    _frames.push_back(Frame{.state = State::Skip});
    return true;
  }
  t.seen[variant] |= bit;
  t.speculating = !t.chosen;
  t.reading = variant;
  const FieldInfo &field = type.variants[variant]->fields[*index];
  void *target = field.locate(t.alternatives->get(variant));
  _frames.push_back(Frame{.type = field.type, .target = target});
  return true;
}

bool Reader::tag_value(Event event, Scalar &v) {
  const TypeInfo &type = *_frames.back().type;
  if (event != Event::Scalar) return fail(invalid_type_container(event == Event::OpenObject, "variant identifier"), 1);
  if (v.kind != Scalar::Kind::String) return fail(invalid_type(v, "variant identifier"), 0);
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < type.variant_count && !chosen; ++i) {
    if (type.variant_names[i] == *v.text) chosen = i;
  }
  if (!chosen) {
    std::string expected;
    for (std::size_t i = 0; i < type.variant_count; ++i) {
      if (i > 0) expected += i + 1 == type.variant_count ? " or " : ", ";
      expected += fmt::format("`{}`", type.variant_names[i]);
    }
    return fail({DecodeErrorKind::Variant, fmt::format("unknown variant `{}`, expected {}", *v.text, expected)}, 0);
  }
  finish();
  TaggedState &t = *_frames.back().tagged;
  t.chosen = chosen;
  if (t.ruled_out[*chosen]) return fail(std::move(*t.ruled_out[*chosen]), 0);
  return true;
}

bool Reader::close() {
  Frame &f = _frames.back();
  switch (f.state) {
    case State::Skip:
      if (--f.depth == 0) finish();
      return true;
    case State::Array:
      if (f.type->shape == Shape::Tuple && f.seen != f.type->field_count) {
        return fail(tuple_length(*f.type, f.seen), -1);
      }
      finish();
      return true;
    case State::Object:
      break;
    case State::Value:
    case State::Tag:
      _error = DecodeError{DecodeErrorKind::Syntax, "unbalanced container"};
      return false;
  }
  const TypeInfo &type = *f.type;
  if (!f.tagged) {
    if (auto key = first_missing(type, f.seen)) return fail(missing(*key), -1);
    finish();
    return true;
  }
  TaggedState &t = *f.tagged;
  if (!t.tag_seen || !t.chosen) return fail(missing(type.tag), -1);
  const std::size_t chosen = *t.chosen;
  if (t.ruled_out[chosen]) return fail(std::move(*t.ruled_out[chosen]), -1);
  if (auto key = first_missing(*type.variants[chosen], t.seen[chosen])) return fail(missing(*key), -1);
  type.keep(f.target, *t.alternatives, chosen);
  finish();
  return true;
}

void Reader::finish() {
  _frames.pop_back();
  if (!_frames.empty() && _frames.back().tagged) _frames.back().tagged->speculating = false;
}

// `opened` is +1 when the failing event opened a container no frame holds, −1 when it closed the
// top frame's container, else 0. Inside a speculative variant the failure rules that variant out
// and the rest of the value is skipped; anywhere else it ends the read.
bool Reader::fail(DecodeError e, int opened) {
  std::optional<std::size_t> barrier;
  for (std::size_t i = _frames.size() - 1; i-- > 0;) {
    if (_frames[i].tagged && _frames[i].tagged->speculating) {
      barrier = i;
      break;
    }
  }
  if (!barrier) {
    _error = std::move(e);
    return false;
  }
  std::int64_t open = opened;
  for (std::size_t i = *barrier + 1; i < _frames.size(); ++i) {
    const Frame &f = _frames[i];
    if (f.state == State::Object || f.state == State::Array) ++open;
    if (f.state == State::Skip) open += f.depth;
  }
  TaggedState &t = *_frames[*barrier].tagged;
  t.ruled_out[t.reading] = std::move(e);
  t.speculating = false;
  _frames.resize(*barrier + 1);
  if (open > 0) _frames.push_back(Frame{.state = State::Skip, .depth = static_cast<std::uint32_t>(open)});
  return true;
}

}  // namespace

std::expected<void, DecodeError> read(std::string_view text, const TypeInfo &type, void *target) {
  // nlohmann skips a byte order mark; a body is one JSON value and nothing else.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "byte order mark before the value"});
  }
  Reader reader(type, target);
  const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader,
                                                nlohmann::json::input_format_t::json, true, false);
  if (auto &error = reader.error()) return std::unexpected(std::move(*error));
  if (!parsed || !reader.complete()) return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "incomplete value"});
  return {};
}

}  // namespace detail
}  // namespace gornbrim::sync::wire
