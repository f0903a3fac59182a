#include "core/json/parse.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <utility>

namespace gornbrim::json {
namespace {

// nlohmann's SAX interface. Each call returns false to stop the parse at the first error; the
// floating-point value nlohmann computes for a number is never used, only its text.
class Sax {
 public:
  Sax(Handler &handler, std::size_t max_depth) : _handler(handler), _max_depth(max_depth) {}

  std::optional<DecodeError> &error() { return _error; }

  bool null() { return pass(Event{.kind = Event::Kind::Null}); }
  bool boolean(bool b) { return pass(Event{.kind = Event::Kind::Bool, .boolean = b}); }
  bool number_integer(std::int64_t i) { return pass(Event{.kind = Event::Kind::Integer, .integer = i}); }
  bool number_unsigned(std::uint64_t u) { return pass(Event{.kind = Event::Kind::Unsigned, .unsigned_integer = u}); }
  bool number_float(nlohmann::json::number_float_t, const std::string &text) {
    std::string copy = text;
    return pass(Event{.kind = Event::Kind::Number, .text = &copy});
  }
  bool string(std::string &s) { return pass(Event{.kind = Event::Kind::String, .text = &s}); }
  bool binary(nlohmann::json::binary_t &) {
    _error = DecodeError{DecodeErrorKind::Syntax, "binary value in JSON text"};
    return false;
  }
  bool key(std::string &k) { return pass(Event{.kind = Event::Kind::Key, .text = &k}); }
  bool start_object(std::size_t) { return open(Event::Kind::BeginObject); }
  bool start_array(std::size_t) { return open(Event::Kind::BeginArray); }
  bool end_object() {
    --_depth;
    return pass(Event{.kind = Event::Kind::EndObject});
  }
  bool end_array() {
    --_depth;
    return pass(Event{.kind = Event::Kind::EndArray});
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) {
    _error = DecodeError{DecodeErrorKind::Syntax, e.what()};
    return false;
  }

 private:
  bool open(Event::Kind kind) {
    if (++_depth > _max_depth) {
      _error = DecodeError{DecodeErrorKind::Depth, fmt::format("nested deeper than {} levels", _max_depth)};
      return false;
    }
    return pass(Event{.kind = kind});
  }
  bool pass(Event event) {
    auto taken = _handler.event(event);
    if (!taken) {
      _error = std::move(taken.error());
      return false;
    }
    return true;
  }

  Handler &_handler;
  std::size_t _max_depth;
  std::size_t _depth = 0;
  std::optional<DecodeError> _error;
};

}  // namespace

std::expected<void, DecodeError> parse(std::string_view text, Handler &handler, std::size_t max_depth) {
  // nlohmann skips a byte order mark; a document here is one JSON value and nothing else.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "byte order mark before the value"});
  }
  // nlohmann takes a NUL byte for the end of the input, which would let anything follow it. A
  // JSON text holds none (a string escapes it), so one is refused wherever it stands.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "NUL byte in JSON text"});
  }
  Sax sax(handler, max_depth);
  const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &sax,
                                                nlohmann::json::input_format_t::json, true, false);
  if (auto &error = sax.error()) return std::unexpected(std::move(*error));
  if (!parsed) return std::unexpected(DecodeError{DecodeErrorKind::Syntax, "incomplete value"});
  return {};
}

Event number_event(std::string &text) {
  const char *first = text.data();
  const char *last = first + text.size();
  if (text.find_first_of(".eE") == std::string::npos) {
    if (text.starts_with('-')) {
      std::int64_t value = 0;
      if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) {
        return Event{.kind = Event::Kind::Integer, .integer = value};
      }
    } else {
      std::uint64_t value = 0;
      if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) {
        return Event{.kind = Event::Kind::Unsigned, .unsigned_integer = value};
      }
    }
  }
  return Event{.kind = Event::Kind::Number, .text = &text};
}

}  // namespace gornbrim::json
