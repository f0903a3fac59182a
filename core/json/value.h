// One JSON value held whole, as a document gave it: numbers as written (integers stay integers
// whatever their size), every member of an object in document order, a repeated key kept each
// time. Captured from a text or from part of one (Codec<Value>), replayed as events into any
// reader, and written back compact in document order or with each object's keys sorted. Plain
// value; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"
#include "core/json/parse.h"
#include "core/json/writer.h"

namespace gornbrim::json {

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;             // Number: a JSON number as written; String: the decoded text
  std::vector<Value> elements;  // Array
  std::vector<Member> members;  // Object

  // The first member named `key` of an object, or none.
  const Value *find(std::string_view key) const;

  friend bool operator==(const Value &a, const Value &b);
};

struct Value::Member {
  std::string key;
  Value value;
  friend bool operator==(const Member &, const Member &) = default;
};

// Builds a Value from the events of one value handed to it.
class ValueBuilder : public Handler {
 public:
  explicit ValueBuilder(Value &target) : _target(target) {}
  std::expected<void, DecodeError> event(Event &event) override;
  bool done() const { return _done; }

 private:
  Value &_target;
  std::vector<Value *> _open;  // the containers being filled, innermost last
  bool _done = false;
};

std::expected<Value, DecodeError> capture(std::string_view text, std::size_t max_depth);

// Hands `value` to `handler` as the events a parse of its text would give.
std::expected<void, DecodeError> replay(const Value &value, Handler &handler);

enum class KeyOrder : std::uint8_t { AsRead, Sorted };
// Sorted: each object's members by their keys' bytes, repeated keys in document order. False
// when the writer refused a text that is not UTF-8 (a captured value holds none).
bool write(Writer &w, const Value &value, KeyOrder order);

}  // namespace gornbrim::json
