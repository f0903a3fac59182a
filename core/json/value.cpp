/*
 * Turns JSON events into a Value tree, and a tree back into events or compact text. capture lets
 * the parser drive a ValueBuilder, whose stack of open containers decides where each event lands.
 * replay walks a tree the other way and hands a Handler the same kind of stream, so a builder fed
 * by replay rebuilds an equal value. write needs no events and recurses over the tree straight
 * into a Writer.
 */
#include "core/json/value.h"

#include <algorithm>

namespace gornbrim::json {

const Value *Value::find(std::string_view key) const {
  for (const Member &m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Equality is of form, not of meaning: the order of members counts and numbers compare by their
// text, so 1.50 differs from 1.5.
bool operator==(const Value &a, const Value &b) {
  return a.kind == b.kind && a.boolean == b.boolean && a.text == b.text && a.elements == b.elements &&
         a.members == b.members;
}

std::expected<void, DecodeError> ValueBuilder::event(Event &event) {
  Value *slot = nullptr;
  if (_open.empty()) {
    slot = &_target;
  } else if (Value &parent = *_open.back(); parent.kind == Value::Kind::Array) {
    // The append may move the parent's earlier elements, but these are already closed and only the
    // innermost container grows, so no pointer in _open is left dangling. A closing event gets no
    // slot.
    if (!event.closes()) slot = &parent.elements.emplace_back();
  } else if (event.kind == Event::Kind::Key) {
    // The member starts with a Null value, which the next event fills through members.back(). The
    // key's text is moved out of the event.
    parent.members.push_back(Value::Member{.key = std::move(*event.text), .value = {}});
    return {};
  } else if (!event.closes()) {
    slot = &parent.members.back().value;
  }
  switch (event.kind) {
    case Event::Kind::EndObject:
    case Event::Kind::EndArray:
      _open.pop_back();
      _done = _open.empty();
      return {};
    case Event::Kind::BeginObject:
      slot->kind = Value::Kind::Object;
      _open.push_back(slot);
      return {};
    case Event::Kind::BeginArray:
      slot->kind = Value::Kind::Array;
      _open.push_back(slot);
      return {};
    case Event::Kind::Null:
      slot->kind = Value::Kind::Null;
      break;
    case Event::Kind::Bool:
      slot->kind = Value::Kind::Bool;
      slot->boolean = event.boolean;
      break;
    case Event::Kind::Integer:
      slot->kind = Value::Kind::Number;
      // An integer event carries no spelling, so its text is made anew in decimal: -0 read as the
      // integer 0 is stored as "0".
      slot->text = std::to_string(event.integer);
      break;
    case Event::Kind::Unsigned:
      slot->kind = Value::Kind::Number;
      slot->text = std::to_string(event.unsigned_integer);
      break;
    case Event::Kind::Number:
      slot->kind = Value::Kind::Number;
      slot->text = std::move(*event.text);
      break;
    case Event::Kind::String:
      slot->kind = Value::Kind::String;
      slot->text = std::move(*event.text);
      break;
    // Only a key at the top level or directly in an array gets here; one inside an object returned
    // above.
    case Event::Kind::Key:
      return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "key outside an object"});
  }
  // A scalar completes the whole value only when no container is open; inside one, the closing
  // event does that.
  _done = _open.empty();
  return {};
}

std::expected<Value, DecodeError> capture(std::string_view text, std::size_t max_depth) {
  Value value;
  ValueBuilder builder(value);
  if (auto parsed = parse(text, builder, max_depth); !parsed) return std::unexpected(std::move(parsed.error()));
  return value;
}

namespace {

// Recursion is bounded by the depth of a captured value; a value built by hand is the caller's.
std::expected<void, DecodeError> replay_one(const Value &value, Handler &handler) {
  // A handler may move the text out of an event, as ValueBuilder does, so it gets this copy and
  // the const tree stays whole. The copy is filled again for each key and outlives the call that
  // uses it.
  std::string copy;
  Event event;
  switch (value.kind) {
    case Value::Kind::Null:
      event.kind = Event::Kind::Null;
      return handler.event(event);
    case Value::Kind::Bool:
      event = Event{.kind = Event::Kind::Bool, .boolean = value.boolean};
      return handler.event(event);
    case Value::Kind::Number:
      copy = value.text;
      event = number_event(copy);
      return handler.event(event);
    case Value::Kind::String:
      copy = value.text;
      event = Event{.kind = Event::Kind::String, .text = &copy};
      return handler.event(event);
    case Value::Kind::Array: {
      event.kind = Event::Kind::BeginArray;
      if (auto done = handler.event(event); !done) return done;
      for (const Value &element : value.elements) {
        if (auto done = replay_one(element, handler); !done) return done;
      }
      Event end{.kind = Event::Kind::EndArray};
      return handler.event(end);
    }
    case Value::Kind::Object: {
      event.kind = Event::Kind::BeginObject;
      if (auto done = handler.event(event); !done) return done;
      for (const Value::Member &m : value.members) {
        copy = m.key;
        Event key{.kind = Event::Kind::Key, .text = &copy};
        if (auto done = handler.event(key); !done) return done;
        if (auto done = replay_one(m.value, handler); !done) return done;
      }
      Event end{.kind = Event::Kind::EndObject};
      return handler.event(end);
    }
  }
  return {};
}

}  // namespace

std::expected<void, DecodeError> replay(const Value &value, Handler &handler) { return replay_one(value, handler); }

// A false return leaves what was written so far in w.out: an array whose second string is refused
// ends as ["a", with no closing bracket, so the caller must discard the output.
bool write(Writer &w, const Value &value, KeyOrder order) {
  switch (value.kind) {
    case Value::Kind::Null:
      w.raw("null");
      return true;
    case Value::Kind::Bool:
      w.raw(value.boolean ? "true" : "false");
      return true;
    case Value::Kind::Number:
      w.raw(value.text);
      return true;
    case Value::Kind::String:
      return w.text(value.text);
    case Value::Kind::Array:
      w.out.push_back('[');
      for (std::size_t i = 0; i < value.elements.size(); ++i) {
        if (i > 0) w.out.push_back(',');
        if (!write(w, value.elements[i], order)) return false;
      }
      w.out.push_back(']');
      return true;
    case Value::Kind::Object: {
      std::vector<const Value::Member *> members;
      members.reserve(value.members.size());
      for (const Value::Member &m : value.members) members.push_back(&m);
      if (order == KeyOrder::Sorted) {
        // Sorting pointers leaves the value in document order. Stability keeps repeated keys in
        // that order too: b:1, a:2, b:3 is written as a:2, b:1, b:3.
        std::ranges::stable_sort(members, {}, [](const Value::Member *m) -> const std::string & { return m->key; });
      }
      w.out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) w.out.push_back(',');
        if (!w.text(members[i]->key)) return false;
        w.out.push_back(':');
        if (!write(w, members[i]->value, order)) return false;
      }
      w.out.push_back('}');
      return true;
    }
  }
  return true;
}

}  // namespace gornbrim::json
