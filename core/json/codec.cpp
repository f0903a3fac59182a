/*
 * Reads JSON events into C++ objects with an explicit stack of frames instead of recursion. Each
 * event goes through take to key, close or value; these push a frame for a value that begins, and
 * finish pops it once whole, so the parent receives the next event. The type tables say where a
 * value is stored and what it must look like. A mismatch goes to fail, which ends the read or,
 * while a tagged object's tag is unknown, gives up one variant only. The first error that ends a
 * read stays in _error and blocks later events. Both read functions drive this same reader, from
 * text or from a held Value.
 */
#include "core/json/codec.h"

namespace gornbrim::json::detail {

// Numbers and booleans are quoted in the message, while a string is named only by its kind. For
// example, 300 where a boolean belongs gives "invalid type: integer `300`, expected a boolean".
DecodeError invalid_type(const Event &found, std::string_view expected) {
  std::string what;
  switch (found.kind) {
    case Event::Kind::Null:
      what = "null";
      break;
    case Event::Kind::Bool:
      what = fmt::format("boolean `{}`", found.boolean);
      break;
    case Event::Kind::Integer:
      what = fmt::format("integer `{}`", found.integer);
      break;
    case Event::Kind::Unsigned:
      what = fmt::format("integer `{}`", found.unsigned_integer);
      break;
    case Event::Kind::Number:
      what = fmt::format("floating point `{}`", *found.text);
      break;
    case Event::Kind::String:
      what = "string";
      break;
    case Event::Kind::BeginObject:
      what = "map";
      break;
    case Event::Kind::BeginArray:
      what = "sequence";
      break;
    case Event::Kind::Key:
    case Event::Kind::EndObject:
    case Event::Kind::EndArray:
      what = "end of value";
      break;
  }
  return {DecodeErrorKind::Type, fmt::format("invalid type: {}, expected {}", what, expected)};
}

DecodeError invalid_type_container(bool object, std::string_view expected) {
  return {DecodeErrorKind::Type, fmt::format("invalid type: {}, expected {}", object ? "map" : "sequence", expected)};
}

// For a value of the right kind that is out of range. The caller formats `found` itself: 256 read
// as a u8 gives "invalid value: integer `256`, expected u8".
DecodeError invalid_value(std::string_view found, std::string_view expected) {
  return {DecodeErrorKind::Value, fmt::format("invalid value: {}, expected {}", found, expected)};
}

// Moves the string out of the event, so the event's text must not be used after a successful read.
// The kind is checked first because the text is dereferenced.
bool read_text(void *target, Event &value, DecodeError &error) {
  if (value.kind != Event::Kind::String) {
    error = invalid_type(value, "a string");
    return false;
  }
  *static_cast<std::string *>(target) = std::move(*value.text);
  return true;
}

bool read_bool(void *target, Event &value, DecodeError &error) {
  if (value.kind != Event::Kind::Bool) {
    error = invalid_type(value, "a boolean");
    return false;
  }
  *static_cast<bool *>(target) = value.boolean;
  return true;
}

namespace {

// Sizes the arrays in TaggedState. It must not be smaller than the limit of four that
// Codec<std::variant> asserts, or a variant index would run past them.
constexpr std::size_t max_variants = 4;

DecodeError missing(std::string_view key) { return {DecodeErrorKind::Missing, fmt::format("missing field `{}`", key)}; }
DecodeError duplicate(std::string_view key) {
  return {DecodeErrorKind::Duplicate, fmt::format("duplicate field `{}`", key)};
}

// An array read as a tuple with `found` elements (at least), not the type's count.
DecodeError tuple_length(const TypeInfo &type, std::size_t found) {
  // An array that is too long is refused at its first extra element, so `found` is then one more
  // than the count: five elements for a type of three report length 4.
  return {DecodeErrorKind::Length,
          fmt::format("invalid length {}, expected an array of {} elements", found, type.field_count)};
}
// An object's values given as an array, more of them than the type has keys.
DecodeError too_many_values(const TypeInfo &type) {
  return {DecodeErrorKind::Length,
          fmt::format("invalid length, expected an array of at most {} elements", type.field_count)};
}

// The index returned is also the key's bit number in the `seen` masks.
std::optional<std::size_t> find_field(const TypeInfo &type, std::string_view key) {
  for (std::size_t i = 0; i < type.field_count; ++i) {
    if (type.fields[i].key == key) return i;
  }
  return std::nullopt;
}

// The first required key of `type` not in `seen`.
std::optional<std::string_view> first_missing(const TypeInfo &type, std::uint64_t seen) {
  // The shift is defined only for indexes below 64, which Codec asserts for described types.
  for (std::size_t i = 0; i < type.field_count; ++i) {
    if (type.fields[i].required && (seen & (std::uint64_t{1} << i)) == 0) return type.fields[i].key;
  }
  return std::nullopt;
}

// The first required key at or after position `given` (an object read from an array).
std::optional<std::string_view> first_missing_after(const TypeInfo &type, std::size_t given) {
  for (std::size_t i = given; i < type.field_count; ++i) {
    if (type.fields[i].required) return type.fields[i].key;
  }
  return std::nullopt;
}

}  // namespace

// A tagged object being read. Until its tag has been read, each key is read into the one variant
// that defines it, speculatively: a failure there only rules that variant out (the key would be
// skipped under any other), and the tag decides at the end.
struct TaggedState {
  // Each variant has its own default-made object here, so a half-read one cannot disturb another.
  std::unique_ptr<Alternatives> alternatives;
  std::array<std::uint64_t, max_variants> seen{};
  // The error to report if the tag turns out to name that variant. It stays the first one, because
  // later keys of a ruled-out variant are skipped.
  std::array<std::optional<DecodeError>, max_variants> ruled_out;
  std::optional<std::size_t> chosen;
  // Set when the tag's key arrives, before its value is known, so that a second tag is caught as a
  // duplicate.
  bool tag_seen = false;
  bool speculating = false;  // the value being read belongs to a variant not chosen yet
  std::size_t reading = 0;   // that variant
};

enum class State : std::uint8_t {
  Value,    // waits for its value's first event
  Object,   // inside an object: a key or its end
  Array,    // inside an array: an element or its end
  Skip,     // passes one value over; `depth` counts the containers it has open
  Tag,      // the tag value of the tagged object below it
  Capture,  // hands every event to `capture` until its value is whole
};

// One value in progress. A frame starts in Value and moves to Object, Array or Capture on its
// first event, while Skip and Tag frames are pushed in that state.
struct Frame {
  // Null in a Skip frame, so the state must be looked at before the type.
  const TypeInfo *type = nullptr;
  void *target = nullptr;
  State state = State::Value;
  std::uint32_t depth = 0;
  std::uint64_t seen = 0;  // Object: the keys read, one bit each; Array of a Tuple or Object: the elements read
  std::unique_ptr<TaggedState> tagged{};
  std::unique_ptr<ValueBuilder> capture{};
};

// Keeps pointers to both arguments, which must outlive the reader even if it is moved.
ValueReader::ValueReader(const TypeInfo &type, void *target) {
  _frames.reserve(8);
  _frames.push_back(Frame{.type = &type, .target = target});
}
// Defined here because Frame is incomplete in the header, and destroying or moving the vector
// needs the full type.
ValueReader::~ValueReader() = default;
ValueReader::ValueReader(ValueReader &&) noexcept = default;
ValueReader &ValueReader::operator=(ValueReader &&) noexcept = default;

// An extra event after a whole value sets _error, so done() turns false again even though the
// stack is empty.
bool ValueReader::done() const { return _frames.empty() && !_error; }

// Dereferencing _error relies on a rule: whatever makes take return false has set it first.
std::expected<void, DecodeError> ValueReader::event(Event &event) {
  if (!_error && _frames.empty()) _error = DecodeError{DecodeErrorKind::Syntax, "a value after the value"};
  if (_error || !take(event)) return std::unexpected(*_error);
  return {};
}

bool ValueReader::take(Event &event) {
  Frame &f = _frames.back();
  // Comes before the switch on the kind, because a captured value needs its keys and container
  // ends too.
  if (f.state == State::Capture) {
    if (auto fed = f.capture->event(event); !fed) {
      _error = std::move(fed.error());
      return false;
    }
    if (f.capture->done()) finish();
    return true;
  }
  switch (event.kind) {
    case Event::Kind::Key:
      return key(*event.text);
    case Event::Kind::EndObject:
    case Event::Kind::EndArray:
      return close();
    default:
      return value(event);
  }
}

// One event can pass through several frames' rules, hence the loop. For the 7 in [7] read into a
// vector of optional integers, the Array frame pushes an element frame, Nullable turns that frame
// into the inner type, and Scalar stores the number and pops it.
bool ValueReader::value(Event &v) {
  const bool scalar = !v.opens();
  const int opened = scalar ? 0 : 1;
  for (;;) {
    Frame &f = _frames.back();
    switch (f.state) {
      case State::Array: {
        if (f.type->shape == Shape::Tuple || f.type->shape == Shape::Object) {
          // Checked before the element is located, since fields[field_count] would lie past the
          // table.
          if (f.seen == f.type->field_count) {
            return fail(f.type->shape == Shape::Tuple ? tuple_length(*f.type, f.seen + 1) : too_many_values(*f.type),
                        opened);
          }
          const FieldInfo &element = f.type->fields[f.seen++];
          _frames.push_back(Frame{.type = element.type, .target = element.locate(f.target)});
          continue;
        }
        // Appending may move the vector's earlier elements. That is harmless, because the previous
        // element's frame has been popped and nothing on the stack points into them.
        Frame element{.type = f.type->element, .target = f.type->append(f.target)};
        _frames.push_back(std::move(element));
        continue;
      }
      case State::Skip:
        // At depth 0 a scalar is the whole skipped value; deeper, it is only part of an open
        // container, whose end close() counts.
        if (!scalar) {
          ++f.depth;
        } else if (f.depth == 0) {
          finish();
        }
        return true;
      case State::Tag:
        return tag_value(v);
      case State::Object:  // the parser always gives a key first
        _error = DecodeError{DecodeErrorKind::Syntax, "value without a key"};
        return false;
      case State::Capture:  // take() hands it every event
      case State::Value:
        break;
    }
    const TypeInfo &type = *f.type;
    switch (type.shape) {
      case Shape::Nullable:
        // Null leaves the optional as it was made, empty. Otherwise the value is made present and
        // the same frame is reused for the inner type, so no second pop is needed.
        if (v.kind == Event::Kind::Null) {
          finish();
          return true;
        }
        f.target = type.append(f.target);
        f.type = type.element;
        continue;
      case Shape::Scalar: {
        if (!scalar) return fail(invalid_type_container(v.kind == Event::Kind::BeginObject, type.expected), 1);
        DecodeError e;
        if (!type.read(f.target, v, e)) return fail(std::move(e), 0);
        finish();
        return true;
      }
      case Shape::Capture:
        f.state = State::Capture;
        f.capture = std::make_unique<ValueBuilder>(*static_cast<Value *>(f.target));
        // The opening event belongs to the captured value, so it goes round again through the
        // Capture branch. A scalar completes the capture at once.
        return take(v);
      case Shape::Object:
      case Shape::Tagged:
        // From here `seen` counts elements instead of marking keys, and close() reads it that way.
        if (v.kind == Event::Kind::BeginArray && type.also_array) {
          f.state = State::Array;
          return true;
        }
        if (v.kind != Event::Kind::BeginObject) return fail(invalid_type(v, type.expected), opened);
        f.state = State::Object;
        if (type.shape == Shape::Tagged) {
          f.tagged = std::make_unique<TaggedState>();
          f.tagged->alternatives = type.alternatives();
        }
        return true;
      case Shape::Array:
      case Shape::Tuple:
        if (v.kind != Event::Kind::BeginArray) return fail(invalid_type(v, type.expected), opened);
        f.state = State::Array;
        return true;
    }
    return true;
  }
}

bool ValueReader::key(std::string &k) {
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
      // The skip frame takes the value that follows, so an unknown key's contents are never
      // checked against a type.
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
  // The loop's increment runs once more after a match, so `variant` ends one too high and is
  // stepped back below. A match in variant 0 leaves it at 1. With no match, `index` is empty and
  // is tested before `variant` is used.
  for (; variant < type.variant_count && !index; ++variant) index = find_field(*type.variants[variant], k);
  --variant;
  if (!index || (t.chosen && *t.chosen != variant) || t.ruled_out[variant]) {
    _frames.push_back(Frame{.state = State::Skip});
    return true;
  }
  const std::uint64_t bit = std::uint64_t{1} << *index;
  // Before the tag, a repeated key counts only against its own variant: with "a" a key of the
  // first variant, {"a":1,"a":2} can still be read if the tag then names the second. Once the tag
  // is known, the repeat fails straight away.
  if (t.seen[variant] & bit) {
    if (t.chosen) return fail(duplicate(k), 0);
    t.ruled_out[variant] = duplicate(k);
    _frames.push_back(Frame{.state = State::Skip});
    return true;
  }
  t.seen[variant] |= bit;
  // Must be set before the value's frame is pushed, because fail looks for this flag and `reading`
  // to decide which variant takes the blame.
  t.speculating = !t.chosen;
  t.reading = variant;
  const FieldInfo &field = type.variants[variant]->fields[*index];
  void *target = field.locate(t.alternatives->get(variant));
  _frames.push_back(Frame{.type = field.type, .target = target});
  return true;
}

// Matches the tag's text against the variant names exactly. An unknown name fails with a list of
// the accepted ones, such as "`a`, `b` or `c`".
bool ValueReader::tag_value(Event &v) {
  const TypeInfo &type = *_frames.back().type;
  if (v.opens()) return fail(invalid_type_container(v.kind == Event::Kind::BeginObject, "variant identifier"), 1);
  if (v.kind != Event::Kind::String) return fail(invalid_type(v, "variant identifier"), 0);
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
  // Pops the Tag frame first, so that the tagged object is on top for the lookup and for a failure
  // raised here.
  finish();
  TaggedState &t = *_frames.back().tagged;
  t.chosen = chosen;
  if (t.ruled_out[*chosen]) return fail(std::move(*t.ruled_out[*chosen]), 0);
  return true;
}

// Handles the end of an object or array, where missing parts can first be noticed. These failures
// pass -1 because the container that just ended still has its frame on the stack.
bool ValueReader::close() {
  Frame &f = _frames.back();
  switch (f.state) {
    case State::Skip:
      if (--f.depth == 0) finish();
      return true;
    case State::Array:
      if (f.type->shape == Shape::Tuple && f.seen != f.type->field_count) {
        return fail(tuple_length(*f.type, f.seen), -1);
      }
      // Values missing at the end are allowed if their fields are not required; only the first
      // required one is reported.
      if (f.type->shape == Shape::Object) {
        if (auto key = first_missing_after(*f.type, f.seen)) return fail(missing(*key), -1);
      }
      finish();
      return true;
    case State::Object:
      break;
    case State::Value:
    case State::Tag:
    case State::Capture:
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
  // The chosen variant moves into the target only now that it is complete. This must come before
  // finish, which destroys the frame that owns the alternatives.
  type.keep(f.target, *t.alternatives, chosen);
  finish();
  return true;
}

// Clearing the flag ends the trial of one variant with its value. Left set, it would make fail
// charge a bad tag value to the variant read before it, instead of ending the read.
void ValueReader::finish() {
  _frames.pop_back();
  if (!_frames.empty() && _frames.back().tagged) _frames.back().tagged->speculating = false;
}

// `opened` is +1 when the failing event opened a container no frame holds, −1 when it closed the
// top frame's container, else 0. Inside a speculative variant the failure rules that variant out
// and the rest of the value is skipped; anywhere else it ends the read.
bool ValueReader::fail(DecodeError e, int opened) {
  std::optional<std::size_t> barrier;
  // Starts below the top frame and stops at the innermost trial, so a nested tagged object gives
  // up its own variant before an outer one is affected.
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
  // Counts the containers whose ends are still to come. If "x" fails inside [1,"x"], the Array
  // frame counts 1 and the scalar 0, so one end must be skipped. If an object fails at its own
  // closing brace, its frame's 1 and the -1 cancel out.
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
  // With nothing left open, the failing event was the last of the value, and a skip frame would
  // wrongly swallow the next one.
  if (open > 0) _frames.push_back(Frame{.state = State::Skip, .depth = static_cast<std::uint32_t>(open)});
  return true;
}

// Values are stored as they are read, so after a failure the target may be partly filled and must
// be discarded, as decode does.
std::expected<void, DecodeError> read(std::string_view text, std::size_t max_depth, const TypeInfo &type,
                                      void *target) {
  ValueReader reader(type, target);
  if (auto parsed = parse(text, reader, max_depth); !parsed) return parsed;
  // Events can stop without an error while a frame still waits, so success needs done() as well.
  if (!reader.done()) return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "incomplete value"});
  return {};
}

// Replays the held value as events, so it meets the same type checks as text does.
std::expected<void, DecodeError> read(const Value &value, const TypeInfo &type, void *target) {
  ValueReader reader(type, target);
  if (auto replayed = replay(value, reader); !replayed) return replayed;
  if (!reader.done()) return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "incomplete value"});
  return {};
}

}  // namespace gornbrim::json::detail
