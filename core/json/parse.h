// The core's one JSON parser: nlohmann's SAX parser (no tree, no recursion) handing each token
// of one text to a Handler as an Event. Strict RFC 8259: one value with only white space (space,
// tab, line feed, carriage return) around it, no byte order mark, no NUL byte, no comments,
// strings in valid UTF-8, no number that leaves a double's range; and containers nested at most
// `max_depth` deep, counted from the outermost value, so a handler that reads part of a document
// inherits the document's count. Integers come as exact 64-bit values; any other number only as
// written. Pure function, any thread; the handler is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "core/json/error.h"

namespace gornbrim::json {

struct Event {
  enum class Kind : std::uint8_t {
    Null,
    Bool,
    Integer,   // an integer written with a minus sign, within i64 ("-0" is 0)
    Unsigned,  // a non-negative integer within u64
    Number,    // any other number: a fraction, an exponent, or an integer beyond 64 bits
    String,
    Key,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
  };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  // String and Key: the decoded text, which the handler may move from; Number: as written.
  std::string *text = nullptr;

  bool opens() const { return kind == Kind::BeginObject || kind == Kind::BeginArray; }
  bool closes() const { return kind == Kind::EndObject || kind == Kind::EndArray; }
};

// Takes the events of JSON values in document order. An error ends the parse with it.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual std::expected<void, DecodeError> event(Event &event) = 0;
};

inline constexpr std::size_t unlimited_depth = std::numeric_limits<std::size_t>::max();
// The nesting limit of the documents the core stores and exchanges with peers (split bodies,
// group events, backups): deep enough for any of them, shallow enough for recursive walks.
inline constexpr std::size_t document_depth = 127;

std::expected<void, DecodeError> parse(std::string_view text, Handler &handler, std::size_t max_depth);

// The event that a number written as `text` (a JSON number) gives: Integer, Unsigned or Number,
// as the parser classes it.
Event number_event(std::string &text);

}  // namespace gornbrim::json
